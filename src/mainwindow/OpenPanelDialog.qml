import QtQuick
import QtQuick.Dialogs
import Tamble.MainWindow

// The open panel: several files at once; what is chosen goes to the queue. Opened from the menu it
// also brings the main window forward, from the drop zone's browse card it does not.
FileDialog {
    id: panel
    objectName: "main.panel"

    property QtObject queue
    property bool presentsMainWindow: false

    fileMode: FileDialog.OpenFiles
    title: qsTrId("main.panel.message")
    acceptLabel: qsTrId("main.panel.prompt")

    function present(alsoPresentMainWindow) {
        presentsMainWindow = alsoPresentMainWindow
        open()
    }

    onAccepted: OpenPanel.take(queue, selectedFiles, presentsMainWindow)
}
