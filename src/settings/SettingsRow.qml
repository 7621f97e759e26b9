import QtQuick
import QtQuick.Layouts
import Tamble.UI

// One row of a settings card: a glyph, a title with an optional wrapping detail, and a control at
// its natural width. Padded 12 by 8, at least 40 high.
Item {
    id: row

    property string symbol: ""
    property string title: ""
    property string detail: ""
    default property alias control: holder.data
    // The most a control can take and still leave the title its one line: a control that can
    // shrink (a dropdown eliding its choice) keeps to it in a narrow window.
    readonly property real controlRoom: Math.max(0, width - 44 - titleText.implicitWidth - 12 - 12)

    Layout.fillWidth: true
    implicitHeight: Math.max(40, Math.max(texts.implicitHeight, holder.implicitHeight) + 16)

    Glyph {
        x: 12
        width: 20
        anchors.verticalCenter: parent.verticalCenter
        name: row.symbol
        font: Typography.body
        color: TamblePalette.textSecondary
        Accessible.ignored: true
    }
    Column {
        id: texts
        x: 44
        width: Math.max(0, holder.x - 12 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            id: titleText
            objectName: "title"
            width: parent.width
            text: row.title
            font: Typography.body
            color: TamblePalette.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "detail"
            width: parent.width
            visible: row.detail !== ""
            text: row.detail
            font: Typography.detail
            color: TamblePalette.textSecondary
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: holder
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
