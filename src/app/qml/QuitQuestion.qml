import QtQuick
import QtQuick.Controls.Basic

// Quitting while a batch runs or packs: go on, or stop and quit. The main window makes it the first
// time it is asked.
Dialog {
    id: quitDialog
    objectName: "quit.running"

    // The item the question is centred in: the main window's slot for it.
    required property Item slot

    anchors.centerIn: slot
    parent: slot
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: shell.quitConfirmationVisible
    title: qsTrId("quit.running.title")
    // The content's width fixed, not taken from the wrapping text's, which a new language
    // changes while it is laid out.
    contentWidth: 360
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
