import QtQuick
import QtQuick.Controls

// A menu of the menu bar: its items show their shortcuts, and it is as wide as its widest item
// with its shortcut, in whatever language.
Menu {
    id: menu
    delegate: ShortcutMenuItem {}
    // The menu bar's title of this menu, for the closing below.
    property Item barItem: null
    onAboutToHide: if (barItem) menuCommands.releaseMenuBarItem(barItem)
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(implicitWidth, Math.ceil(widest) + leftPadding + rightPadding)
    }
}
