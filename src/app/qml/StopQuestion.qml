import QtQuick
import QtQuick.Controls.Basic

// Escape during a run: keep converting, or stop. The main window's view makes it the first time
// Escape asks.
Dialog {
    id: stopDialog
    objectName: "main.stop.confirm"

    // The main window's view: its queue and controller.
    required property Item view
    // The item the question is centred in: the view's slot for it.
    required property Item slot

    anchors.centerIn: slot
    parent: slot
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTrId("main.stop.title")
    // The content's width fixed, not taken from the wrapping text's, which a new language
    // changes while it is laid out.
    contentWidth: 360
    // A run that ends while the question is open leaves nothing to stop.
    readonly property bool running: !!view.queue && view.queue.phaseName === "running"
    onRunningChanged: if (!running) close()
    // Asked by a key, so answered by keys: the focus shows on the safe answer.
    onOpened: keepButton.forceActiveFocus(Qt.TabFocusReason)

    Label {
        width: 360
        wrapMode: Text.WordWrap
        text: qsTrId("main.stop.message")
    }
    footer: DialogButtonBox {
        Button {
            id: keepButton
            objectName: "main.stop.keep"
            text: qsTrId("quit.running.continue")
            onClicked: stopDialog.close()
        }
        Button {
            objectName: "main.stop.confirm_stop"
            text: qsTrId("main.run.stop")
            onClicked: {
                stopDialog.close()
                if (stopDialog.running)
                    stopDialog.view.controller.escape()
            }
        }
    }
}
