import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The card of one run in the history: its title, date, count and saving, its first records, and
// Undo or the undone chip. A click anywhere but on Undo opens the run's detail.
TambleCard {
    id: card

    enum Style { Full, Compact }

    // A card of HistoryScreenModel.entries.
    property var batch: ({})
    property int style: HistoryBatchCard.Full
    // The run whose archives the queue is making: its Undo waits.
    property string packingBatchId: ""
    // Without it the card is inert.
    property bool openable: true

    signal undoRequested()
    signal openRequested()
    // The arrow keys ask for the card above (-1) or below (+1).
    signal stepRequested(int step)

    objectName: "history.batch." + batch.id
    level: TambleCard.Panel
    padded: true
    border: TamblePalette.hairline
    opacity: batch.isUndone ? 0.45 : 1
    implicitHeight: column.implicitHeight + 24
    Accessible.role: openable ? Accessible.Button : Accessible.Grouping
    Accessible.name: batch.title || ""
    Accessible.description: batch.summaryLine || ""
    Accessible.onPressAction: if (openable) openRequested()

    // A run is one Tab stop (its Undo the next); Return or Space opens it, the arrows move on.
    activeFocusOnTab: openable
    Keys.onReturnPressed: openRequested()
    Keys.onEnterPressed: openRequested()
    Keys.onSpacePressed: openRequested()
    Keys.onUpPressed: stepRequested(-1)
    Keys.onDownPressed: stepRequested(1)
    FocusRing { target: card; radius: card.cornerRadius + 3 }

    // Under the content, so the Undo button keeps its own clicks.
    MouseArea {
        objectName: "open"
        enabled: card.openable
        width: column.width
        height: column.height
        hoverEnabled: true
        cursorShape: enabled && containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.openRequested()
    }

    ColumnLayout {
        id: column
        width: card.width - 24
        spacing: 8

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: card.batch.title || ""
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    objectName: "summary"
                    Layout.fillWidth: true
                    text: card.batch.summaryLine || ""
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    // A second line where the skipped and failed counts would not fit beside the rest.
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                }
            }
            Item { Layout.minimumWidth: 12 }
            TambleChip {
                objectName: "history.undone"
                visible: card.batch.isUndone === true
                text: qsTrId("history.undone")
                tone: TambleChip.Neutral
                font: Typography.detail
            }
            TambleSecondaryButton {
                objectName: "history.undo." + card.batch.id
                pressEffect: PressEffect.Discards
                visible: card.batch.isUndone !== true && card.batch.canUndo === true
                text: qsTrId("result.undo")
                enabled: card.packingBatchId !== card.batch.id
                onClicked: card.undoRequested()
            }
        }

        TambleDivider {
            visible: card.style === HistoryBatchCard.Full
            color: TamblePalette.hairline
        }

        // The records stand in a column of their own, not in the layout: Qt Quick Layouts 6.4 can go
        // on reading a repeated item it has already lost when the history changes under the card.
        Column {
            visible: recordRows.count > 0
            spacing: column.spacing
            Layout.fillWidth: true
            // Its rows follow the card's column, not its own width (which the layout only gives it
            // once it has rows of some size), and their own until the column has one; it asks no
            // width of its own.
            Layout.preferredWidth: 0

            Repeater {
                id: recordRows
                model: card.style === HistoryBatchCard.Full ? (card.batch.rows || []) : []
                delegate: RowLayout {
                    id: recordRow
                    required property var modelData
                    objectName: "history.row." + modelData.jobId
                    width: column.width > 0 ? column.width : implicitWidth
                    spacing: 8
                    Item {
                        implicitWidth: 12
                        implicitHeight: symbol.implicitHeight
                        Glyph {
                            id: symbol
                            objectName: "symbol"
                            anchors.centerIn: parent
                            name: modelData.skipped ? "minus" : "arrow.right"
                            font: Typography.detail
                            color: TamblePalette.textTertiary
                            Accessible.ignored: true
                        }
                    }
                    // At a narrow width the name keeps at least half the row, and a long reason wraps
                    // rather than squeezing both to a few letters. The halves are of the column, whose
                    // width the card sets: the row's own width is only known once this row is laid out.
                    Text {
                        objectName: "source"
                        Layout.fillWidth: true
                        Layout.minimumWidth: Math.min(implicitWidth, column.width / 2)
                        text: modelData.sourceLabel
                        font: Typography.detail
                        color: TamblePalette.textPrimary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    Item { Layout.minimumWidth: 8 }
                    Text {
                        objectName: "trailing"
                        // Whole up to its half of the row (a short size or reason is never squeezed away
                        // for the name's sake); longer, it wraps.
                        Layout.minimumWidth: Math.min(implicitWidth, Layout.maximumWidth)
                        Layout.maximumWidth: Math.max(0, column.width / 2 - 28)
                        text: modelData.trailingText
                        font: Typography.numeric
                        color: TamblePalette.textSecondary
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        Text {
            objectName: "history.more"
            visible: card.style === HistoryBatchCard.Full && (card.batch.moreText || "") !== ""
            text: card.batch.moreText || ""
            font: Typography.detail
            color: TamblePalette.textTertiary
        }
    }
}
