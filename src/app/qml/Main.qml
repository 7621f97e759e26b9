import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The main window until its real content exists: the menu bar with every command, a drop target
// and the quit confirmation.
ApplicationWindow {
    id: root
    objectName: "main"
    width: 1380
    height: 810
    minimumWidth: 480
    minimumHeight: 388
    visible: false
    title: qsTrId("main.window.title") + dockTile.titleSuffix
    color: palette.window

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
                onTriggered: if (appDelegate.ready) openDialog.open()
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

    FileDialog {
        id: openDialog
        objectName: "main.panel"
        fileMode: FileDialog.OpenFiles
        title: qsTrId("main.panel.message")
        acceptLabel: qsTrId("main.panel.prompt")
        onAccepted: menuCommands.addFiles(selectedFiles)
    }

    DropArea {
        objectName: "main.drop"
        anchors.fill: parent
        enabled: uiState.isInstalled
        onDropped: (drop) => {
            if (drop.hasUrls) {
                menuCommands.addFiles(drop.urls)
                drop.acceptProposedAction()
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        visible: uiState.isInstalled

        Label {
            objectName: "main.placeholder.title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 22
            font.weight: Font.DemiBold
            text: qsTrId("main.placeholder.title")
        }
        Label {
            objectName: "main.placeholder.status"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: queueModel.phaseName === "running"
                  ? localizedRoot.fill(qsTrId("main.placeholder.running %lld %lld"),
                                       [queueModel.completedJobs, queueModel.totalJobs])
                  : queueModel.isEmpty ? qsTrId("main.placeholder.empty")
                                       : localizedRoot.fill(qsTrId("main.placeholder.queued %lld"), [queueModel.jobCount])
        }
        Button {
            objectName: "main.placeholder.add"
            Layout.alignment: Qt.AlignHCenter
            text: qsTrId("menu.add_files")
            onClicked: openDialog.open()
        }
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
