import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The folder panel and the narrower-folder alert of the permissions model, shown in the window
// that hosts this item. Put it at the window's content root.
Item {
    id: prompts

    property var permissions
    property string homeName: ""

    anchors.fill: parent

    function parentFolder(url) {
        const text = url.toString().replace(/\/+$/, "")
        const cut = text.lastIndexOf("/")
        return cut > "file://".length ? text.slice(0, cut) : "file:///"
    }

    Connections {
        target: prompts.permissions
        function onFolderPanelRequested(initialFolder) {
            // Every window hosts these prompts over one shared model: only the window the request
            // came from answers it. A second panel would stay open behind the first, and its
            // buttons would answer for a folder the user never saw.
            if (!prompts.Window.active)
                return
            // Opened on the folder's parent with the folder itself selected: a folder panel chooses
            // a folder from a list, and only this one counts.
            panel.currentFolder = prompts.parentFolder(initialFolder)
            panel.selectedFolder = initialFolder
            panel.open()
        }
        function onNarrowFolderAlertRequested(homeName) {
            if (!prompts.Window.active)
                return
            prompts.homeName = homeName
            alertSlot.active = true
            alertSlot.item.open()
        }
    }

    FileChooser {
        id: panel
        mode: FileChooser.OpenFolder
        objectName: "permissions.fileAccess.panel"
        title: qsTrId("permissions.fileAccess.panel.message")
        acceptLabel: qsTrId("permissions.fileAccess.panel.prompt")
        onAccepted: prompts.permissions.folderChosen(selectedFolder)
        onRejected: prompts.permissions.folderPanelCancelled()
    }

    // The alert is made the first time it is needed, not with the window that hosts it.
    Loader {
        id: alertSlot
        anchors.fill: parent
        active: false
        sourceComponent: Component {
            Dialog {
                id: alert
                objectName: "permissions.fileAccess.narrow"
                anchors.centerIn: parent
                parent: alertSlot
                modal: true
                closePolicy: Popup.CloseOnEscape
                title: qsTrId("permissions.fileAccess.narrow.title")
                // The content's width fixed, not taken from the wrapping text's, which a new language
                // changes while it is laid out.
                contentWidth: 340
                onRejected: prompts.permissions.narrowFolderAnswered(false)

                Label {
                    width: 340
                    wrapMode: Text.Wrap
                    text: TextFormat.fill(qsTrId("permissions.fileAccess.narrow.message %@"), [prompts.homeName])
                }
                footer: DialogButtonBox {
                    Button {
                        objectName: "permissions.fileAccess.narrow.retry"
                        text: qsTrId("permissions.fileAccess.narrow.retry")
                        onClicked: {
                            alert.close()
                            prompts.permissions.narrowFolderAnswered(true)
                        }
                    }
                    Button {
                        objectName: "permissions.fileAccess.narrow.cancel"
                        text: qsTrId("permissions.fileAccess.narrow.cancel")
                        onClicked: {
                            alert.close()
                            prompts.permissions.narrowFolderAnswered(false)
                        }
                    }
                }
            }
        }
    }
}
