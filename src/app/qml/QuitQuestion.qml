import QtQuick
import Tamble.UI

// Quitting while a batch runs or packs: go on, or stop and quit. The main window makes it the first
// time it is asked.
TambleAlert {
    id: quitDialog
    objectName: "quit.running"

    // The item the question is centred in: the main window's slot for it.
    required property Item slot

    anchors.centerIn: slot
    parent: slot
    visible: shell.quitConfirmationVisible
    title: qsTrId("quit.running.title")
    message: qsTrId("quit.running.message")
    // Going on is the default answer, as quitting by mistake would stop the batch.
    focusButton: continueButton
    onRejected: if (shell.quitConfirmationVisible) shell.answerQuitConfirmation(false)

    actions: [
        TambleSecondaryButton {
            objectName: "quit.running.stop"
            pressEffect: PressEffect.Quits
            text: qsTrId("quit.running.stop")
            onClicked: shell.answerQuitConfirmation(true)
        },
        TamblePrimaryButton {
            id: continueButton
            objectName: "quit.running.continue"
            text: qsTrId("quit.running.continue")
            onClicked: shell.answerQuitConfirmation(false)
        }
    ]
}
