import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// One preset of the presets window's list: its symbol, name, unsaved-changes dot, one-line
// summary, the Finder-menu limit message when it applies, the mark that makes it the default of
// its kind, the Finder-menu switch, and a menu to duplicate or delete it.
Item {
    id: row

    // The list model's roles. A delegate must not declare them again: its own properties of the
    // same names would shadow these, and the row would draw empty values.
    required property QtObject preset
    required property string name
    required property string symbolName
    required property bool showsInFinderMenu
    property string summary: ""
    property bool isSelected: false
    property bool isDefault: false
    // False for a preset the store will not take as a default; `defaultUnavailable` says why.
    property bool canBeDefault: true
    property bool hasUnsavedChanges: false
    property bool limitReached: false
    property string limitText: ""
    // What the default mark does: the kind's default ("Default for images").
    property string defaultHelp: ""
    readonly property string defaultUnavailable: canBeDefault ? "" : qsTrId("settings.presets.default_unavailable")

    signal selectRequested()
    signal makeDefaultRequested()
    signal toggleMenuRequested()
    signal duplicateRequested()
    signal deleteRequested()

    // The row's menu, also for the keyboard: the list is one Tab stop, and its row controls are
    // reached through this menu (Space or the Menu key on the list).
    function openMenu() {
        rowMenu.open()
    }

    objectName: "settings.presets.row"
    implicitHeight: Math.max(36, content.implicitHeight + 8)
    // The list's current row while the list has the keyboard.
    FocusRing {
        target: row
        outset: -1
        radius: 10
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.selected: isSelected

    // The row's bed: the selection's soft accent, or the hover fill.
    Rectangle {
        objectName: "bed"
        anchors.fill: parent
        radius: 10
        color: row.isSelected ? Qt.rgba(TamblePalette.accentSoft.r, TamblePalette.accentSoft.g, TamblePalette.accentSoft.b,
                                        hover.hovered ? 0.82 : 1)
               : hover.hovered ? TamblePalette.hoverFill : "transparent"
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        objectName: "selectionMark"
        visible: row.isSelected
        width: 3
        height: 16
        radius: 1.5
        color: TamblePalette.accent
        anchors.verticalCenter: parent.verticalCenter
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.selectRequested() }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 12

        Rectangle {
            implicitWidth: 32
            implicitHeight: 32
            radius: 8
            color: row.isSelected ? TamblePalette.accentFill : TamblePalette.inset
            Accessible.ignored: true
            Glyph {
                objectName: "symbol"
                anchors.centerIn: parent
                name: row.symbolName
                font: Typography.body
                color: row.isSelected ? TamblePalette.onAccent : TamblePalette.accent
            }
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            // All the room the controls leave, whatever the texts' own widths: the name is then
            // shortened only where the room is smaller than it.
            Layout.preferredWidth: 0

            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Text {
                    objectName: "name"
                    text: row.name
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // As wide as the name, less where the row is narrower: a long name is
                    // elided, never pushes the row's switches past its edge.
                    Layout.minimumWidth: 0
                }
                Rectangle {
                    objectName: "settings.presets.unsavedDot"
                    visible: row.hasUnsavedChanges
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: TamblePalette.accent
                    Accessible.name: qsTrId("preset.editor.unsaved")
                    HoverHandler { id: dotHover }
                    ToolTip.visible: dotHover.hovered
                    ToolTip.text: qsTrId("preset.editor.unsaved")
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                objectName: "summary"
                text: row.summary
                font: Typography.detail
                color: TamblePalette.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Text {
                objectName: "limit"
                visible: row.limitReached
                text: row.limitText
                font: Typography.detail
                color: TamblePalette.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        // The hover is the frame's, so a mark that cannot be used still tells why.
        Item {
            implicitWidth: 64
            implicitHeight: 28
            HoverHandler { id: markHover }
            ToolTip.visible: markHover.hovered && ToolTip.text !== ""
            ToolTip.text: row.defaultUnavailable || row.defaultHelp
            ToolTip.delay: 600

            // A radio button, checked on the default: what a screen reader says of it. The default's
            // own mark stays enabled, so it reads as chosen rather than unavailable; a click on it
            // changes nothing, as the store keeps the default.
            RadioButton {
                id: defaultMark
                objectName: "settings.presets.defaultMark"
                anchors.fill: parent
                enabled: row.isDefault || row.canBeDefault
                // Each row's mark stands alone: the store moves the default, not a button group.
                autoExclusive: false
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                activeFocusOnTab: false
                padding: 0
                spacing: 0
                // Named by what it makes of which preset, as the menu switch beside it is; a mark that
                // cannot be used says why.
                Accessible.name: row.defaultHelp + ", " + row.name
                Accessible.description: row.defaultUnavailable
                // The store decides: the mark shows the stored default, whatever the click set.
                StoredCheck {
                    button: defaultMark
                    stored: row.isDefault
                    onRequested: (on) => { if (on) row.makeDefaultRequested() }
                }
                indicator: null
                contentItem: Item {
                    Glyph {
                        anchors.centerIn: parent
                        name: row.isDefault ? "largecircle.fill.circle" : "circle"
                        font: Typography.largeGlyph
                        color: row.isDefault ? TamblePalette.accent : TamblePalette.controlBorder
                        opacity: defaultMark.enabled || row.isDefault ? 1 : 0.4
                    }
                }
                background: Item {}
                FocusRing { target: defaultMark; radius: 8 }
                // Nothing to choose on the default's own mark: a click there is a click on its row,
                // as it was while the mark let the row have it.
                onClicked: if (row.isDefault) row.selectRequested()
                HoverPointingHandCursor { enabled: !row.isDefault }
            }
        }

        Item {
            implicitWidth: 64
            implicitHeight: finderToggle.implicitHeight
            TambleSwitch {
                id: finderToggle
                accessibilityID: "settings.presets.finderToggle"
                Accessible.name: qsTrId("settings.presets.column_finder") + ", " + row.name
                Accessible.description: qsTrId("settings.presets.menu_toggle_help")
                anchors.centerIn: parent
                focusPolicy: Qt.NoFocus
                activeFocusOnTab: false
                // The store decides: the switch shows the stored flag again, whatever it was set to.
                stored: row.showsInFinderMenu
                ToolTip.visible: hovered
                ToolTip.text: qsTrId("settings.presets.menu_toggle_help")
                ToolTip.delay: 600
                onRequested: row.toggleMenuRequested()
            }
        }

        GlyphButton {
            objectName: "settings.presets.rowMenu"
            systemImage: "ellipsis.circle"
            side: 28
            glyphFont: Typography.largeGlyph
            help: qsTrId("settings.presets.row_menu")
            focusPolicy: Qt.NoFocus
            activeFocusOnTab: false
            onClicked: rowMenu.open()

            TambleMenu {
                id: rowMenu
                objectName: "settings.presets.rowMenu.menu"
                y: parent.height
                MenuItem {
                    id: defaultItem
                    objectName: "settings.presets.rowMenu.default"
                    text: row.defaultHelp
                    checkable: true
                    enabled: !row.isDefault && row.canBeDefault
                    StoredCheck {
                        button: defaultItem
                        stored: row.isDefault
                        onRequested: (on) => { if (on) row.makeDefaultRequested() }
                    }
                }
                MenuItem {
                    id: finderItem
                    objectName: "settings.presets.rowMenu.finder"
                    text: qsTrId("settings.presets.menu_toggle_help")
                    checkable: true
                    StoredCheck {
                        button: finderItem
                        stored: row.showsInFinderMenu
                        onRequested: row.toggleMenuRequested()
                    }
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "settings.presets.duplicate"
                    text: qsTrId("settings.presets.duplicate")
                    onTriggered: row.duplicateRequested()
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "settings.presets.delete"
                    readonly property int pressEffect: PressEffect.Removes
                    text: qsTrId("settings.presets.delete")
                    onTriggered: row.deleteRequested()
                }
            }
        }
    }
}
