import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The strip at the foot of the main window: Clear and Convert (or why Convert cannot run) before a
// run, the progress strip and Stop during it, the summary with Undo, Reveal and Done after it.
// Everything comes from the queue. While text is edited (`typing`, or a focused text field),
// Return belongs to the text.
Rectangle {
    id: bar
    objectName: "main.run.bar"

    property QtObject queue
    property bool typing: false
    // Another screen (the history, a comparison) is over the queue, or on its way in: the bar may
    // still show while it fades in.
    property bool covered: false
    readonly property RunBarModel model: barModel
    // The run's whole percent while the progress strip shows, for the window's title.
    readonly property string windowSubtitle: strip.item ? strip.item.publishedPercent : ""

    color: TamblePalette.surface
    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 32

    RunBarModel {
        id: barModel
        queue: bar.queue
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Rectangle {
            objectName: "main.run.badge"
            visible: barModel.finishedWithOutputs
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 6
            color: TamblePalette.successSoft
            Accessible.ignored: true
            Glyph {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "checkmark"
                color: TamblePalette.successText
            }
        }

        Loader {
            active: barModel.phase === "finished"
            visible: active
            sourceComponent: ColumnLayout {
                objectName: "main.result.summary"
                spacing: 2
                Text {
                    objectName: "main.run.headline"
                    text: barModel.headline
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                }
                Text {
                    objectName: "main.result.summary_line"
                    visible: text !== ""
                    text: barModel.summaryLine
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                }
            }
        }

        Text {
            objectName: "main.run.blocked"
            visible: text !== ""
            Layout.fillWidth: true
            text: barModel.blockedReason
            font: Typography.detail
            color: TamblePalette.textSecondary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Item {
            visible: !strip.active
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }

        Loader {
            id: strip
            active: barModel.phase === "running"
            visible: active
            Layout.fillWidth: true
            sourceComponent: RunProgressStrip {
                queue: bar.queue
                completed: barModel.completed
                total: barModel.total
            }
        }

        // Each phase's buttons are made while the phase lasts: a bar holds no hidden buttons of
        // the phases before and after.
        Loader {
            active: barModel.phase === "idle"
            visible: active
            sourceComponent: TambleSecondaryButton {
                objectName: "main.clear"
                pressEffect: PressEffect.Clears
                text: qsTrId("main.queue.clear")
                onClicked: barModel.clear()
            }
        }
        Loader {
            id: runButton
            active: barModel.phase === "idle"
            visible: active
            sourceComponent: TamblePrimaryButton {
                objectName: "main.run_button"
                enabled: barModel.convertEnabled
                text: barModel.convertTitle
                onClicked: barModel.convert()
            }
        }
        Loader {
            active: barModel.phase === "running"
            visible: active
            sourceComponent: TambleSecondaryButton {
                objectName: "main.cancel_button"
                pressEffect: PressEffect.Stops
                enabled: barModel.stopEnabled
                text: barModel.stopTitle
                onClicked: barModel.stop()
            }
        }
        Loader {
            active: barModel.phase === "finished" && barModel.showsUndo
            visible: active
            sourceComponent: TambleSecondaryButton {
                objectName: "main.result.undo"
                pressEffect: PressEffect.Discards
                text: qsTrId("result.undo")
                onClicked: barModel.undo()
            }
        }
        Loader {
            active: barModel.phase === "finished" && barModel.showsReveal
            visible: active
            sourceComponent: TambleSecondaryButton {
                objectName: "main.result.reveal"
                text: qsTrId("main.result.reveal")
                onClicked: barModel.reveal()
            }
        }
        Loader {
            id: doneButton
            active: barModel.phase === "finished"
            visible: active
            sourceComponent: TamblePrimaryButton {
                objectName: "main.done"
                // It clears the finished queue, yet it is the bar's main answer: the accent.
                pressEffect: PressEffect.Clears
                tone: TamblePrimaryButton.Accent
                text: qsTrId("main.result.done")
                onClicked: barModel.clear()
            }
        }
    }

    // Return converts, and after a run it is Done; but a focused control that uses Return or Space
    // itself (a dropdown, a switch, a chip, a list) keeps them once the keyboard took the focus
    // there (it shows its ring), a text field always, and while text is edited wherever `typing`
    // says, Return belongs to the text. Convert and Done themselves take it as their own. A bar
    // covered by another screen takes no keys.
    readonly property Item focusItem: bar.Window.activeFocusItem
    readonly property bool focusShowsRing: !!focusItem && (focusItem.visualFocus === undefined || focusItem.visualFocus)
    readonly property bool fieldHasFocus: (barModel.takesText(focusItem) || (focusShowsRing && barModel.keepsReturn(focusItem)))
                                          && focusItem !== runButton.item && focusItem !== doneButton.item
    Shortcut {
        objectName: "main.run.return"
        sequences: ["Return", "Enter"]
        enabled: bar.visible && !bar.covered && !bar.typing && !bar.fieldHasFocus
                 && (barModel.phase === "finished" || (barModel.phase === "idle" && barModel.convertEnabled))
        onActivated: barModel.phase === "finished" ? barModel.clear() : barModel.convert()
    }
}
