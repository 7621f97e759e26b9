import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The main window: the menu bar with every command, the main window's view once the interface is
// installed (before, only the window's background), and the quit confirmation.
//
// The window, its menu bar and the controls of its first screen are built on the templates, drawn
// as the control style draws them: loading the style itself (its module, its helpers and their
// plug-ins) was a tenth of the start. It is loaded with the first view that uses it.
T.ApplicationWindow {
    id: root
    objectName: "main"
    width: 480
    height: 696
    minimumWidth: mainWindowController.minimumSize.width
    minimumHeight: mainWindowController.minimumSize.height
    visible: false
    title: qsTrId("main.window.title") + (content.windowSubtitle !== "" ? " \u2014 " + content.windowSubtitle : "")
    color: TamblePalette.windowBackground

    onClosing: (close) => {
        close.accepted = false
        shell.mainWindowClosed()
    }

    // The window came to the front, or lost its focus, with no control holding it: its view knows
    // where the keyboard goes.
    function restoreKeyboardFocus(from) {
        return content.restoreKeyboardFocus(from)
    }

    // The menu titles with a mnemonic each (Alt+letter opens the menu): the first letter of the
    // title no earlier menu took, else a letter of its own in brackets, as scripts without Latin
    // letters write it.
    readonly property var menuTitles: {
        const titles = [qsTrId("menu.bar.file"), qsTrId("menu.bar.edit"), qsTrId("menu.bar.view"), qsTrId("menu.bar.help")]
        const fallbacks = ["F", "E", "V", "H"]
        const taken = []
        const result = []
        for (let i = 0; i < titles.length; ++i) {
            const title = titles[i]
            let at = -1
            for (let c = 0; c < title.length && at < 0; ++c) {
                const letter = title[c].toLowerCase()
                if (letter >= "a" && letter <= "z" && taken.indexOf(letter) < 0)
                    at = c
            }
            if (at >= 0) {
                taken.push(title[at].toLowerCase())
                result.push(title.slice(0, at) + "&" + title.slice(at))
            } else {
                taken.push(fallbacks[i].toLowerCase())
                result.push(title + " (&" + fallbacks[i] + ")")
            }
        }
        return result
    }

    // Ctrl+Q quits from any of the program's windows (the presets, the settings, the onboarding, a
    // dialog), not only this one; unsaved preset edits and a running batch are asked about first.
    Shortcut {
        objectName: "quit.shortcut"
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: shell.requestQuit()
    }

    // F10 opens the first menu of the menu bar, as on other desktops.
    Shortcut {
        objectName: "menu.bar.open"
        sequence: "F10"
        onActivated: {
            const first = menuBarView.itemAt(0)
            if (first && !first.menu.visible)
                first.triggered()
        }
    }

    menuBar: T.MenuBar {
        id: menuBarView
        objectName: "menuBar"
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                contentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding)
        contentItem: Row {
            spacing: menuBarView.spacing
            Repeater {
                model: menuBarView.contentModel
            }
        }
        // In the program's appearance, dark included, not the desktop's.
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
        // A compact bar, as desktop menu bars are, with a hairline below.
        background: Rectangle {
            implicitHeight: 20
            color: menuBarView.palette.window
            Rectangle {
                y: parent.height - height
                width: parent.width
                height: 1
                color: menuBarView.palette.mid
            }
        }
        // A screen reader speaks the title without its mnemonic's marker.
        delegate: T.MenuBarItem {
            id: barItem
            Accessible.name: text.replace(/&(.)/g, "$1")
            Component.onCompleted: if (menu) menu.barItem = barItem
            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     implicitContentHeight + topPadding + bottomPadding)
            spacing: 6
            padding: 6
            leftPadding: 12
            rightPadding: 16
            // The title with its mnemonic's letter underlined, as the style's label draws it.
            contentItem: Text {
                text: {
                    const escaped = (part) => part.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                    const at = barItem.text.indexOf("&")
                    if (at < 0 || at + 1 >= barItem.text.length)
                        return escaped(barItem.text)
                    return escaped(barItem.text.slice(0, at)) + "<u>" + escaped(barItem.text[at + 1]) + "</u>"
                           + escaped(barItem.text.slice(at + 2))
                }
                textFormat: Text.StyledText
                font: barItem.font
                color: barItem.palette.buttonText
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 20
                implicitHeight: 20
                color: barItem.palette.mid
                visible: barItem.down || barItem.highlighted
            }
        }
        AppMenu {
            objectName: "menu.bar.file"
            title: root.menuTitles[0]
            separatorsBefore: [2, 4]
            actions: [
                T.Action {
                    objectName: "menu.add_files"
                    text: qsTrId("menu.add_files")
                    shortcut: "Ctrl+O"
                    onTriggered: if (appDelegate.ready) openDialog.present(true)
                },
                T.Action {
                    objectName: "menu.add_folder"
                    text: qsTrId("menu.add_folder")
                    shortcut: "Shift+Ctrl+O"
                    onTriggered: if (appDelegate.ready) folderDialog.present(true)
                },
                T.Action {
                    objectName: "menu.settings"
                    text: qsTrId("menu.settings")
                    shortcut: "Ctrl+,"
                    enabled: menuCommands.settingsAvailable
                    onTriggered: menuCommands.openSettings("")
                },
                T.Action {
                    objectName: "menu.presets"
                    text: qsTrId("menu.presets")
                    shortcut: "Shift+Ctrl+P"
                    enabled: menuCommands.presetsAvailable
                    onTriggered: if (appDelegate.ready) menuCommands.showPresets()
                },
                // Ctrl+Q is the program's own key, taken in every window (below): the item shows it.
                T.Action {
                    objectName: "menu.quit"
                    readonly property int pressEffect: PressEffect.Quits
                    readonly property int shownShortcut: StandardKey.Quit
                    text: qsTrId("menu.quit")
                    onTriggered: shell.requestQuit()
                }
            ]
        }
        AppMenu {
            objectName: "menu.bar.edit"
            title: root.menuTitles[1]
            separatorsBefore: [1, 2]
            actions: [
                T.Action {
                    objectName: "menu.undo"
                    readonly property int pressEffect: PressEffect.Discards
                    text: qsTrId("menu.undo")
                    shortcut: "Ctrl+Z"
                    enabled: menuCommands.undoEnabled
                    onTriggered: menuCommands.undo()
                },
                // Ctrl+V itself is the window's own key (a focused text field keeps its paste): the
                // item shows it without taking it.
                T.Action {
                    objectName: "menu.paste"
                    readonly property string shownShortcut: "Ctrl+V"
                    text: qsTrId("menu.paste")
                    enabled: appDelegate.ready
                    onTriggered: mainWindowController.paste()
                },
                T.Action {
                    objectName: "menu.clear_queue"
                    readonly property int pressEffect: PressEffect.Clears
                    text: qsTrId("menu.clear_queue")
                    shortcut: "Ctrl+Backspace"
                    enabled: menuCommands.clearQueueEnabled
                    onTriggered: menuCommands.clearQueue()
                }
            ]
        }
        AppMenu {
            objectName: "menu.bar.view"
            title: root.menuTitles[2]
            actions: [
                T.Action {
                    objectName: "menu.history"
                    text: qsTrId("menu.history")
                    shortcut: "Ctrl+Y"
                    enabled: menuCommands.historyAvailable
                    onTriggered: menuCommands.showHistory()
                }
            ]
        }
        AppMenu {
            objectName: "menu.bar.help"
            title: root.menuTitles[3]
            actions: [
                T.Action {
                    objectName: "menu.help"
                    text: qsTrId("menu.help")
                    enabled: menuCommands.settingsAvailable
                    onTriggered: menuCommands.openSettings("about")
                },
                T.Action {
                    objectName: "menu.about"
                    text: qsTrId("menu.about")
                    enabled: menuCommands.settingsAvailable
                    onTriggered: menuCommands.openSettings("about")
                }
            ]
        }
    }

    // Linux's file dialogs choose files or a folder, never both at once: Add Files… and Add Folder….
    // No type filter: every file is shown, and one the program cannot take arrives as a skipped row
    // that says why, rather than being hidden.
    FileChooser {
        id: openDialog
        objectName: "main.panel"
        property bool presentsMainWindow: false
        function present(alsoPresent) {
            presentsMainWindow = alsoPresent
            open()
        }
        mode: FileChooser.OpenFiles
        title: qsTrId("main.panel.message")
        acceptLabel: qsTrId("main.panel.prompt")
        onAccepted: OpenPanel.take(queueModel, selectedFiles, presentsMainWindow)
    }
    FileChooser {
        id: folderDialog
        objectName: "main.panel.folder"
        property bool presentsMainWindow: false
        function present(alsoPresent) {
            presentsMainWindow = alsoPresent
            open()
        }
        mode: FileChooser.OpenFolder
        title: qsTrId("main.panel.folder_message")
        acceptLabel: qsTrId("main.panel.prompt")
        onAccepted: OpenPanel.take(queueModel, [selectedFolder], presentsMainWindow)
    }

    MainWindowView {
        id: content
        anchors.fill: parent
        visible: uiState.isInstalled
        enabled: uiState.isInstalled
        queue: queueModel
        controller: mainWindowController
        typing: textEditingWatch.isEditing
        onChooseFiles: if (appDelegate.ready) openDialog.present(false)
        onChooseFolder: if (appDelegate.ready) folderDialog.present(false)
        onPresetsRequested: if (appDelegate.ready) menuCommands.showPresets()
        onSettingsRequested: menuCommands.openSettings("")
        onQuitRequested: shell.requestQuit()
    }

    // A quit that waits for a preset save still on its way to the file says so until the file has
    // answered (or the wait is over): the program does not seem to have let the quit go. Made only then
    // (QuitSaving.qml), not for the window's first frame.
    Loader {
        id: quitSavingSlot
        anchors.fill: parent
        active: presetsWindowPresenter.quitWaitsForSaves
        onActiveChanged: if (active && !item) setSource("QuitSaving.qml", {slot: quitSavingSlot})
        Component.onCompleted: if (active) setSource("QuitSaving.qml", {slot: quitSavingSlot})
    }

    // The question is made the first time it is asked, not with the window, which neither makes nor
    // loads it (QuitQuestion.qml) for its first frame; once made it stays.
    Loader {
        id: quitDialogSlot
        anchors.fill: parent
        readonly property bool wanted: shell.quitConfirmationVisible
        function make() {
            if (wanted && !item)
                setSource("QuitQuestion.qml", {slot: quitDialogSlot})
        }
        onWantedChanged: make()
        Component.onCompleted: make()
    }
}
