import QtQuick
import QtQuick.Templates as T
import Tamble.UI

// A quit that waits for a preset save still on its way to the file says so until the file has answered
// (or the wait is over). The main window makes it the first time a quit waits.
TambleAlert {
    objectName: "quit.saving"

    // The item the notice is centred in: the main window's slot for it.
    required property Item slot

    anchors.centerIn: slot
    parent: slot
    visible: true
    closePolicy: T.Popup.NoAutoClose
    title: qsTrId("quit.saving.title")
    message: qsTrId("quit.saving.message")
}
