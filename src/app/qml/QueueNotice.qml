import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The one notice over the queue that applies: no access to the output folder, an undo and its
// confirmation, a folder scan, an empty folder or one past the ceiling. The main window's view makes
// it the first time a notice applies, so a start neither makes nor loads it (nor the busy
// indicator and the buttons it holds).
NoticeStrip {
    id: strip

    // The main window's view: its queue and controller.
    required property Item view
    // The loader that shows the notice: which one applies.
    required property Item slot

    readonly property string kind: slot.noticeKind
    objectName: "main.notice." + strip.kind
    tone: strip.kind === "undone" || strip.kind === "scan" ? NoticeStrip.Neutral : NoticeStrip.Warning

    RowLayout {
        width: parent.width
        spacing: 8

        BusyIndicator {
            visible: strip.kind === "scan"
            running: visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Glyph {
            visible: strip.kind === "undone"
            name: "arrow.uturn.backward"
            font: Typography.detail
            color: strip.foreground
        }
        Text {
            objectName: "main.notice.text"
            Layout.fillWidth: true
            // Screen readers read the notice too (the undo notice says what was taken back).
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            wrapMode: Text.WordWrap
            font: Typography.detail
            color: strip.foreground
            text: {
                switch (strip.kind) {
                case "no_access": return strip.view.controller.unwritableFolder !== ""
                                         ? localizedRoot.fill(qsTrId("main.notice.unwritable %@"),
                                                              [strip.view.controller.unwritableFolder])
                                         : qsTrId("main.notice.unreadable")
                case "undo": return strip.view.queue.undoNotice
                case "undone": return strip.view.queue.undoConfirmation
                case "scan": return localizedRoot.fill(qsTrId("main.scan.progress %@ %lld", strip.view.queue.scanFound),
                                                       [strip.view.queue.scanFolderName, strip.view.queue.scanFound])
                case "empty": return localizedRoot.fill(qsTrId("main.scan.empty %@"), [strip.view.queue.emptyFolderName])
                case "ceiling": return localizedRoot.fill(qsTrId("main.scan.ceiling %@ %lld"),
                                                          [strip.view.queue.ceilingFolderName, 5000])
                }
                return ""
            }
        }
        TambleSecondaryButton {
            objectName: "main.notice.retry_access"
            visible: strip.kind === "no_access"
            text: qsTrId("main.notice.retry_access")
            onClicked: strip.view.controller.retryFolderAccess()
        }
        TambleTertiaryButton {
            objectName: "main.notice.dismiss"
            visible: strip.kind === "undo"
            text: qsTrId("main.notice.dismiss")
            onClicked: strip.view.controller.dismissUndoNotice()
        }
        TambleTertiaryButton {
            objectName: "main.folder.scan_cancel"
            // It stops the folder's scan, yet it is offered, not warned of: the accent.
            pressEffect: PressEffect.Stops
            dangerLook: false
            visible: strip.kind === "scan"
            text: qsTrId("main.run.cancel")
            onClicked: strip.view.queue.cancelScans()
        }
    }
}
