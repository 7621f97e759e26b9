import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The program's pop-up chooser: a field-like trigger showing the current choice and, on a click,
// a menu of the options grouped in sections; choosing one writes `selection`.
// A section is {title (optional), options: [{value, title, symbol (optional)}]}.
Item {
    id: control

    property var selection
    property var sections: []
    // Replaces the selected option's title and symbol on the trigger.
    property string title: ""
    property string symbol: ""
    property bool showsSymbol: true
    // A fixed width of the trigger; 0 lets it fill what it is offered, at least `minWidth`.
    property real fixedWidth: 0
    property real minWidth: 132
    property string accessibilityID: ""
    // A view appended at the end of the menu, after a divider.
    property Component extra: null

    readonly property bool hovered: hover.hovered
    readonly property bool showsPointingHand: hovered && enabled
    readonly property var selectedOption: {
        for (const section of sections) {
            for (const option of section.options) {
                if (option.value === selection)
                    return option
            }
        }
        return null
    }
    readonly property string triggerTitle: title !== "" ? title : selectedOption ? selectedOption.title : ""
    readonly property string triggerSymbol: !showsSymbol ? "" : symbol !== "" ? symbol
                                            : selectedOption && selectedOption.symbol ? selectedOption.symbol : ""
    // The menu's rows: section headers, options and dividers, in order.
    readonly property var entries: {
        const rows = []
        for (let s = 0; s < sections.length; ++s) {
            const section = sections[s]
            const titled = section.title !== undefined && section.title !== ""
            if (titled)
                rows.push({kind: "header", title: section.title})
            for (let o = 0; o < section.options.length; ++o)
                rows.push({kind: "option", option: section.options[o], id: s + "." + o})
            if (!titled && s < sections.length - 1)
                rows.push({kind: "divider"})
        }
        return rows
    }

    objectName: accessibilityID
    implicitWidth: fixedWidth > 0 ? fixedWidth : Math.max(minWidth, trigger.implicitWidth)
    implicitHeight: 32
    Layout.fillWidth: fixedWidth <= 0
    Layout.minimumWidth: fixedWidth > 0 ? fixedWidth : minWidth
    Layout.maximumWidth: fixedWidth > 0 ? fixedWidth : Number.POSITIVE_INFINITY
    Accessible.role: Accessible.ComboBox
    Accessible.name: triggerTitle

    function choose(value) {
        selection = value
        menu.close()
    }

    Rectangle {
        id: trigger
        objectName: "trigger"
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 16
        radius: 10
        color: TamblePalette.fieldBackground
        border.width: 1
        border.color: control.hovered ? TamblePalette.controlBorderHover : TamblePalette.controlBorder
        Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Glyph {
                objectName: "symbolSlot"
                visible: control.triggerSymbol !== ""
                name: control.triggerSymbol
                font: Typography.body
                color: TamblePalette.accent
                Layout.preferredWidth: 16
                Layout.rightMargin: 4
                Accessible.ignored: true
            }
            Text {
                objectName: "title"
                text: control.triggerTitle
                font: Typography.body
                color: TamblePalette.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Layout.rightMargin: 4
            }
            Glyph {
                name: "chevron.up.chevron.down"
                font.family: Typography.detail.family
                font.pointSize: Typography.detail.pointSize
                font.weight: Font.DemiBold
                color: TamblePalette.textTertiary
            }
        }

        TapHandler {
            onTapped: menu.opened ? menu.close() : menu.open()
        }
        HoverHandler {
            id: hover
            cursorShape: control.showsPointingHand ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    Popup {
        id: menu
        objectName: "menu"
        y: control.height + 2
        width: Math.max(control.width, 160)
        padding: 4
        background: Rectangle {
            radius: 10
            color: TamblePalette.surface
            border.width: 1
            border.color: TamblePalette.controlBorder
        }

        Column {
            id: list
            width: parent.width

            Repeater {
                model: control.entries
                delegate: Item {
                    id: entry
                    required property var modelData
                    readonly property bool isOption: modelData.kind === "option"
                    readonly property bool checked: isOption && modelData.option.value === control.selection
                    objectName: isOption ? control.accessibilityID + ".option." + modelData.id
                                         : modelData.kind
                    width: list.width
                    implicitWidth: entryRow.implicitWidth + 16
                    height: modelData.kind === "divider" ? 9 : 28

                    Rectangle {
                        visible: entry.modelData.kind === "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: TamblePalette.hairline
                    }
                    Rectangle {
                        visible: entry.isOption && optionHover.hovered
                        anchors.fill: parent
                        radius: 6
                        color: TamblePalette.hoverFill
                    }
                    Row {
                        id: entryRow
                        visible: entry.modelData.kind !== "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 6
                        Glyph {
                            objectName: "mark"
                            visible: entry.isOption
                            width: 14
                            name: entry.checked ? "checkmark"
                                  : entry.isOption && entry.modelData.option.symbol ? entry.modelData.option.symbol : ""
                            font: Typography.body
                            color: entry.checked ? TamblePalette.accent : TamblePalette.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: entry.isOption ? entry.modelData.option.title : (entry.modelData.title || "")
                            font: entry.isOption ? Typography.body : Typography.eyebrow
                            color: entry.isOption ? TamblePalette.textPrimary : TamblePalette.textTertiary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    HoverHandler {
                        id: optionHover
                        enabled: entry.isOption
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        enabled: entry.isOption
                        onTapped: control.choose(entry.modelData.option.value)
                    }
                    Accessible.role: entry.isOption ? Accessible.MenuItem : Accessible.StaticText
                    Accessible.name: entry.isOption ? entry.modelData.option.title : (entry.modelData.title || "")
                    Accessible.checked: entry.checked
                }
            }

            Loader {
                active: control.extra !== null
                visible: active
                width: parent.width
                sourceComponent: Column {
                    width: list.width
                    Item {
                        width: parent.width
                        height: 9
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: TamblePalette.hairline
                        }
                    }
                    Loader { sourceComponent: control.extra }
                }
            }
        }
    }
}
