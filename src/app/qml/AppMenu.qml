import QtQuick
import QtQuick.Templates as T
import Tamble.UI

// A menu of the menu bar: its items show their shortcuts, and it is as wide as its widest item
// with its shortcut, in whatever language.
//
// Only the title is made with the window. The items are made the first time the menu opens (by
// the mouse, F10, its Alt+letter or a screen reader's press), in `actions`' order with a separator
// before each index in `separatorsBefore`, from ShortcutMenuItem.qml and AppMenuSeparator.qml, which
// are loaded then too. The actions themselves are made with the window, so their shortcuts work
// before the menu was ever opened.
//
// Built on the templates with the control style's look (its frame, list and scroll indicator), so
// that the window's first frame loads no style: the style comes with the items.
T.Menu {
    id: menu
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    overlap: 1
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
    property list<T.Action> actions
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
    // A menu reached by the keyboard (F10, Left and Right along the bar, its Alt+letter, a screen
    // reader's press) opens with its first usable item highlighted, so that Return runs it; one the
    // pointer opened is left for the pointer.
    onOpened: {
        if (currentIndex >= 0 || (barItem && barItem.hovered))
            return
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            // Separators have no highlight.
            if (item && item.enabled && item.highlighted !== undefined) {
                currentIndex = i
                return
            }
        }
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height
                                   : false
        clip: true
        currentIndex: menu.currentIndex
        T.ScrollIndicator.vertical: T.ScrollIndicator {
            id: indicator
            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     implicitContentHeight + topPadding + bottomPadding)
            padding: 2
            contentItem: Rectangle {
                implicitWidth: 2
                implicitHeight: 2
                color: indicator.palette.mid
                visible: indicator.size < 1.0
                opacity: 0.0
                states: State {
                    name: "Active"
                    when: indicator.active
                    PropertyChanges { indicator.contentItem.opacity: 0.75 }
                }
                transitions: Transition {
                    from: "Active"
                    SequentialAnimation {
                        PauseAnimation { duration: 450 }
                        NumberAnimation { target: indicator.contentItem; duration: 200; property: "opacity"; to: 0.0 }
                    }
                }
            }
        }
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: menu.palette.window
        border.color: menu.palette.dark
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(menu.palette.shadow.r, menu.palette.shadow.g, menu.palette.shadow.b, 0.5)
    }
    T.Overlay.modeless: Rectangle {
        color: Qt.rgba(menu.palette.shadow.r, menu.palette.shadow.g, menu.palette.shadow.b, 0.12)
    }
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
