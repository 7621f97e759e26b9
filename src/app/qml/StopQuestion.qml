import QtQuick
import Tamble.UI

// Escape during a run: keep converting, or stop. The main window's view makes it the first time
// Escape asks.
TambleAlert {
    id: stopDialog
    objectName: "main.stop.confirm"

    // The main window's view: its queue and controller.
    required property Item view
    // The item the question is centred in: the view's slot for it.
    required property Item slot

    anchors.centerIn: slot
    parent: slot
    title: qsTrId("main.stop.title")
    message: qsTrId("main.stop.message")
    // A run that ends while the question is open leaves nothing to stop.
    readonly property bool running: !!view.queue && view.queue.phaseName === "running"
    onRunningChanged: if (!running) close()
    // Asked by a key, so answered by keys: the focus starts on the safe answer.
    focusButton: keepButton

    actions: [
        TambleSecondaryButton {
            objectName: "main.stop.confirm_stop"
            pressEffect: PressEffect.Stops
            text: qsTrId("main.run.stop")
            onClicked: {
                stopDialog.close()
                if (stopDialog.running)
                    stopDialog.view.controller.escape()
            }
        },
        TamblePrimaryButton {
            id: keepButton
            objectName: "main.stop.keep"
            text: qsTrId("quit.running.continue")
            onClicked: stopDialog.close()
        }
    ]
}
