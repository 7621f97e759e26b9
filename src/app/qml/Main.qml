import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The main window: the menu bar with every command, the main window's view once the interface is
// installed (before, only the window's background), and the quit confirmation.
ApplicationWindow {
    id: root
    objectName: "main"
    width: 480
    height: 696
    minimumWidth: mainWindowController.hasWork ? 780 : 480
    minimumHeight: mainWindowController.hasWork ? 388 : 360
    visible: false
    title: qsTrId("main.window.title") + (content.windowSubtitle !== "" ? " \u2014 " + content.windowSubtitle : "")
    color: TamblePalette.windowBackground

    onClosing: (close) => {
        close.accepted = false
        shell.mainWindowClosed()
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "menu.bar.file"
            delegate: ShortcutMenuItem {}
            title: qsTrId("menu.bar.file")
            Action {
                objectName: "menu.add_files"
                text: qsTrId("menu.add_files")
                shortcut: "Ctrl+O"
                onTriggered: if (appDelegate.ready) openDialog.present(true)
            }
            Action {
                objectName: "menu.add_folder"
                text: qsTrId("menu.add_folder")
                shortcut: "Shift+Ctrl+O"
                onTriggered: if (appDelegate.ready) folderDialog.present(true)
            }
            MenuSeparator {}
            Action {
                objectName: "menu.settings"
                text: qsTrId("menu.settings")
                shortcut: "Ctrl+,"
                enabled: menuCommands.settingsAvailable
                onTriggered: menuCommands.openSettings("")
            }
            Action {
                objectName: "menu.presets"
                text: qsTrId("menu.presets")
                shortcut: "Shift+Ctrl+P"
                enabled: menuCommands.presetsAvailable
                onTriggered: if (appDelegate.ready) menuCommands.showPresets()
            }
            MenuSeparator {}
            Action {
                objectName: "menu.quit"
                text: qsTrId("menu.quit")
                shortcut: StandardKey.Quit
                onTriggered: shell.requestQuit()
            }
        }
        Menu {
            objectName: "menu.bar.edit"
            delegate: ShortcutMenuItem {}
            title: qsTrId("menu.bar.edit")
            Action {
                objectName: "menu.undo"
                text: qsTrId("menu.undo")
                shortcut: "Ctrl+Z"
                enabled: menuCommands.undoEnabled
                onTriggered: menuCommands.undo()
            }
            MenuSeparator {}
            // Ctrl+V itself is the window's own key (a focused text field keeps its paste).
            Action {
                objectName: "menu.paste"
                text: qsTrId("menu.paste")
                enabled: appDelegate.ready
                onTriggered: mainWindowController.paste()
            }
            MenuSeparator {}
            Action {
                objectName: "menu.clear_queue"
                text: qsTrId("menu.clear_queue")
                shortcut: "Ctrl+Backspace"
                enabled: menuCommands.clearQueueEnabled
                onTriggered: menuCommands.clearQueue()
            }
        }
        Menu {
            objectName: "menu.bar.view"
            delegate: ShortcutMenuItem {}
            title: qsTrId("menu.bar.view")
            Action {
                objectName: "menu.history"
                text: qsTrId("menu.history")
                shortcut: "Ctrl+Y"
                enabled: menuCommands.historyAvailable
                onTriggered: menuCommands.showHistory()
            }
        }
        Menu {
            objectName: "menu.bar.help"
            delegate: ShortcutMenuItem {}
            title: qsTrId("menu.bar.help")
            Action {
                objectName: "menu.help"
                text: qsTrId("menu.help")
                enabled: menuCommands.settingsAvailable
                onTriggered: menuCommands.openSettings("about")
            }
            Action {
                objectName: "menu.about"
                text: qsTrId("menu.about")
                enabled: menuCommands.settingsAvailable
                onTriggered: menuCommands.openSettings("about")
            }
        }
    }

    // Linux's file dialogs choose files or a folder, never both at once: Add Files… and Add Folder….
    FileDialog {
        id: openDialog
        objectName: "main.panel"
        property bool presentsMainWindow: false
        function present(alsoPresent) {
            presentsMainWindow = alsoPresent
            open()
        }
        fileMode: FileDialog.OpenFiles
        title: qsTrId("main.panel.message")
        acceptLabel: qsTrId("main.panel.prompt")
        onAccepted: OpenPanel.take(queueModel, selectedFiles, presentsMainWindow)
    }
    FolderDialog {
        id: folderDialog
        objectName: "main.panel.folder"
        property bool presentsMainWindow: false
        function present(alsoPresent) {
            presentsMainWindow = alsoPresent
            open()
        }
        title: qsTrId("main.panel.message")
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
        permissions: permissionsModel
        typing: textEditingWatch.isEditing
        onChooseFiles: if (appDelegate.ready) openDialog.present(false)
        onChooseFolder: if (appDelegate.ready) folderDialog.present(false)
        onPresetsRequested: if (appDelegate.ready) menuCommands.showPresets()
        onSettingsRequested: menuCommands.openSettings("")
        onQuitRequested: shell.requestQuit()
    }

    Dialog {
        id: quitDialog
        objectName: "quit.running"
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: shell.quitConfirmationVisible
        title: qsTrId("quit.running.title")
        onRejected: if (shell.quitConfirmationVisible) shell.answerQuitConfirmation(false)

        Label {
            width: 360
            wrapMode: Text.WordWrap
            text: qsTrId("quit.running.message")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "quit.running.continue"
                text: qsTrId("quit.running.continue")
                onClicked: shell.answerQuitConfirmation(false)
            }
            Button {
                objectName: "quit.running.stop"
                text: qsTrId("quit.running.stop")
                onClicked: shell.answerQuitConfirmation(true)
            }
        }
    }
}
