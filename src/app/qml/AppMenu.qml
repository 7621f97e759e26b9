import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// A menu of the menu bar: its items show their shortcuts, and it is as wide as its widest item
// with its shortcut, in whatever language.
//
// Only the title is made with the window. The items are made the first time the menu opens (by
// the mouse, F10, its Alt+letter or a screen reader's press), in `actions`' order with a separator
// before each index in `separatorsBefore`, from ShortcutMenuItem.qml and AppMenuSeparator.qml, which
// are loaded then too. The actions themselves are made with the window, so their shortcuts work
// before the menu was ever opened.
Menu {
    id: menu
    // In the program's appearance, as the menu bar.
    palette.window: TamblePalette.surface
    palette.windowText: TamblePalette.textPrimary
    palette.base: TamblePalette.surface
    palette.text: TamblePalette.textPrimary
    palette.button: TamblePalette.surface
    palette.buttonText: TamblePalette.textPrimary
    palette.highlight: TamblePalette.accentFill
    palette.highlightedText: TamblePalette.onAccent
    palette.mid: TamblePalette.hairline
    palette.dark: TamblePalette.controlBorder
    palette.light: TamblePalette.surface
    padding: 1
    // The menu's commands, in order.
    property list<Action> actions
    // The indices of `actions` a separator comes before.
    property var separatorsBefore: []
    // The menu bar's title of this menu, for the closing below.
    property Item barItem: null
    property bool itemsMade: false

    // Before the menu is placed and shown, so it opens at its full size with its first item ready
    // for the keyboard.
    onAboutToShow: {
        if (itemsMade)
            return
        itemsMade = true
        delegate = Qt.createComponent("ShortcutMenuItem.qml")
        const separator = Qt.createComponent("AppMenuSeparator.qml")
        for (let i = 0; i < actions.length; ++i) {
            if (separatorsBefore.indexOf(i) >= 0)
                addItem(separator.createObject(menu))
            addAction(actions[i])
        }
    }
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
