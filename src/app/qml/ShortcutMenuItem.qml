import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item that shows its action's key sequence at its right edge, as desktop menus do.
MenuItem {
    id: item

    // Read again when the language changes: the key names are in the interface's language.
    readonly property string shortcutText: action ? (localizedRoot.languageCode, menuCommands.shortcutText(action.shortcut)) : ""

    contentItem: RowLayout {
        spacing: 24
        Label {
            Layout.fillWidth: true
            text: item.text
            elide: Text.ElideRight
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            opacity: item.enabled ? 1 : 0.5
        }
        Label {
            objectName: "menu.shortcut"
            visible: text !== ""
            text: item.shortcutText
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
            opacity: item.enabled ? 0.7 : 0.35
        }
    }
}
