import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// A menu item that shows its action's key sequence at its right edge, as desktop menus do. It asks
// for the width its text and shortcut need (the menu takes its widest item's).
MenuItem {
    id: item

    // Read again when the language changes: the key names are in the interface's language. An
    // action whose key another part of the window handles names it in `shownShortcut`.
    readonly property string shortcutText: action ? (localizedRoot.languageCode,
                                                     menuCommands.shortcutText(action.shownShortcut !== undefined
                                                                               ? action.shownShortcut : action.shortcut))
                                                  : ""
    // Whole pixels each, as the row lays them out, and one to spare for the text's rounding.
    readonly property real neededWidth: Math.ceil(title.implicitWidth) + 1
                                        + (shortcut.visible ? row.spacing + Math.ceil(shortcut.implicitWidth) : 0)
                                        + leftPadding + rightPadding

    // Its action's, as the action says what it does.
    readonly property int pressEffect: action && action.pressEffect !== undefined ? action.pressEffect : PressEffect.None

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, neededWidth)
    // A compact row, as desktop menus have, in the highlight colour while the pointer or the keys
    // are on it.
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        color: item.palette.highlight
        visible: item.down || item.highlighted
    }

    contentItem: RowLayout {
        id: row
        spacing: 24
        Label {
            id: title
            Layout.fillWidth: true
            text: item.text
            elide: Text.ElideRight
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            opacity: item.enabled ? 1 : 0.5
        }
        Label {
            id: shortcut
            objectName: "menu.shortcut"
            visible: text !== ""
            text: item.shortcutText
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            opacity: item.enabled ? 0.7 : 0.35
        }
    }
}
