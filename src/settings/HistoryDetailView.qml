import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// One run of the history: its title, summary and actions (Undo, Open, Reveal) over one card of
// rows, a row per record with its source, sizes, output or skip reason, and saving.
Item {
    id: detailView
    objectName: "history.detail"

    // HistoryScreenModel.detail.
    property var detail: ({})
    // The run whose archives the queue is making: its Undo waits.
    property string packingBatchId: ""
    readonly property var outputs: detail.outputs || []
    readonly property var rows: detail.rows || []

    signal undoRequested()
    signal openOutput(url url)
    signal revealOutputs(var urls)

    Accessible.role: Accessible.Grouping
    Accessible.name: detail.title || ""

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "history.detail.title"
                    Layout.fillWidth: true
                    text: detailView.detail.title || ""
                    font: Typography.title
                    color: TamblePalette.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "history.detail.summary"
                    Layout.fillWidth: true
                    text: detailView.detail.summaryLine || ""
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            Item { Layout.minimumWidth: 12 }
            Row {
                spacing: 8
                Layout.alignment: Qt.AlignVCenter
                TambleTertiaryButton {
                    objectName: "history.detail.undo"
                    visible: detailView.detail.canUndo === true
                    text: qsTrId("result.undo")
                    tone: TambleTertiaryButton.Accent
                    enabled: detailView.packingBatchId !== detailView.detail.id
                    onClicked: detailView.undoRequested()
                }
                TambleTertiaryButton {
                    objectName: "history.detail.open"
                    visible: detailView.outputs.length === 1
                    text: qsTrId("result.open")
                    tone: TambleTertiaryButton.Accent
                    onClicked: detailView.openOutput(detailView.outputs[0])
                }
                TamblePrimaryButton {
                    objectName: "history.detail.reveal"
                    visible: detailView.outputs.length > 0
                    text: qsTrId("main.result.reveal")
                    onClicked: detailView.revealOutputs(detailView.outputs)
                }
            }
        }

        TambleDivider { color: TamblePalette.hairline }

        EmptyState {
            objectName: "history.detail.empty"
            visible: detailView.rows.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            style: EmptyState.Pane
            message: qsTrId("history.detail.empty")
        }

        ListView {
            id: list
            objectName: "history.detail.rows"
            visible: detailView.rows.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 16
            bottomMargin: 16
            model: detailView.rows
            ScrollBar.vertical: ScrollBar {}

            // One slice of the card per record; the separator below a row belongs to its slice.
            delegate: Item {
                id: slice
                required property var modelData
                required property int index
                readonly property bool isLast: index === list.count - 1
                x: 16
                width: list.width - 32
                height: rowLine.implicitHeight + 16 + (isLast ? 0 : 1)

                CardSlice {
                    anchors.fill: parent
                    isTop: slice.index === 0
                    isBottom: slice.isLast
                    fill: TamblePalette.surface
                    radius: 14
                }

                RowLayout {
                    id: rowLine
                    objectName: "history.detail.row." + slice.modelData.jobId
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 12
                    opacity: detailView.detail.isUndone === true ? 0.45 : 1
                    Accessible.role: Accessible.ListItem
                    Accessible.name: slice.modelData.accessibleName

                    FileTypeIcon {
                        fileName: slice.modelData.iconName
                        side: 28
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    Text {
                        objectName: "source"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: slice.modelData.sourceLabel
                        font: Typography.body
                        color: TamblePalette.textPrimary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "sourceSize"
                        Layout.preferredWidth: 72
                        horizontalAlignment: Text.AlignRight
                        text: slice.modelData.sourceSize
                        font: Typography.numeric
                        color: TamblePalette.textSecondary
                        Accessible.ignored: true
                    }
                    Item {
                        implicitWidth: 12
                        implicitHeight: arrow.implicitHeight
                        Glyph {
                            id: arrow
                            objectName: "symbol"
                            anchors.centerIn: parent
                            name: slice.modelData.skipped ? "minus" : "arrow.right"
                            font: Typography.detail
                            color: TamblePalette.textTertiary
                            Accessible.ignored: true
                        }
                    }
                    Text {
                        objectName: "output"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: slice.modelData.outputLabel
                        font: Typography.body
                        color: slice.modelData.skipped ? TamblePalette.warning : TamblePalette.textSecondary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "outputSize"
                        Layout.preferredWidth: 72
                        horizontalAlignment: Text.AlignRight
                        text: slice.modelData.outputSize
                        font: Typography.numeric
                        color: TamblePalette.textSecondary
                        Accessible.ignored: true
                    }
                    // A clear placeholder keeps the columns aligned where there is no saving.
                    Item {
                        Layout.preferredWidth: 64
                        implicitHeight: badge.visible ? badge.implicitHeight : 0
                        TambleChip {
                            id: badge
                            objectName: "savings"
                            visible: slice.modelData.savings !== ""
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: slice.modelData.savings
                            symbol: "arrow.down"
                            tone: TambleChip.Success
                            font: Typography.numeric
                            Accessible.ignored: true
                        }
                    }
                }

                TambleDivider {
                    visible: !slice.isLast
                    x: 12
                    width: parent.width - 24
                    anchors.bottom: parent.bottom
                    color: TamblePalette.hairline
                }
            }
        }
    }
}
