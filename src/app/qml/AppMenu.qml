import QtQuick
import QtQuick.Controls
import Tamble.UI

// A menu of the menu bar: its items show their shortcuts, and it is as wide as its widest item
// with its shortcut, in whatever language.
Menu {
    id: menu
    delegate: ShortcutMenuItem {}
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
