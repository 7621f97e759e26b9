import QtQuick
import QtQuick.Layouts
import Tamble.UI

// One section of the recipe editor in the look the screen chose: a card of its own, a section
// with a hairline under it, or a row with a label column and a hairline above it.
Item {
    id: card

    // Localisation key of the section's title; empty for none.
    property string title: ""
    property string symbol: ""
    // The look, taken from the nearest item above that declares `editorSectionStyle`.
    property int sectionStyle: {
        card.parent
        for (let item = card.parent; item; item = item.parent) {
            if (item.editorSectionStyle !== undefined)
                return item.editorSectionStyle
        }
        return EditorSectionStyle.Card
    }
    default property alias content: column.data

    readonly property bool isRow: sectionStyle === EditorSectionStyle.Row
    readonly property real padLeft: sectionStyle === EditorSectionStyle.Card ? 12 : isRow ? 16 : 0
    readonly property real padRight: padLeft
    readonly property real padTop: sectionStyle === EditorSectionStyle.Section ? 0 : 12
    readonly property real padBottom: 12

    implicitWidth: column.x + column.implicitWidth + padRight
    implicitHeight: Math.max(column.y + column.implicitHeight,
                             rowLabel.visible ? rowLabel.y + rowLabel.height : 0) + padBottom
    Layout.fillWidth: true

    Rectangle {
        objectName: "cardChrome"
        visible: card.sectionStyle === EditorSectionStyle.Card
        anchors.fill: parent
        radius: 14
        color: TamblePalette.surface
        border.width: 1
        border.color: TamblePalette.hairline
    }

    Rectangle {
        objectName: "hairline"
        visible: card.sectionStyle !== EditorSectionStyle.Card
        width: parent.width
        height: 1
        y: card.isRow ? 0 : parent.height - 1
        color: TamblePalette.hairline
    }

    EditorHeading {
        id: heading
        objectName: "heading"
        visible: !card.isRow && card.title !== ""
        title: card.title
        symbol: card.symbol
        x: card.padLeft
        y: card.padTop
    }

    EditorRowLabel {
        id: rowLabel
        objectName: "rowLabel"
        visible: card.isRow && card.title !== ""
        title: card.title
        symbol: card.symbol
        x: card.padLeft
        y: card.padTop
    }

    ColumnLayout {
        id: column
        objectName: "content"
        spacing: 8
        x: card.padLeft + (rowLabel.visible ? rowLabel.width + 24 : 0)
        y: card.padTop + (heading.visible ? heading.height + 8 : 0)
        width: card.width - x - card.padRight
    }
}
