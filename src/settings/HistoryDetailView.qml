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
                    // An undo is offered, not warned of: the accent colour.
                    pressEffect: PressEffect.Discards
                    dangerLook: false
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
            ScrollBar.vertical: TambleScrollBar {}

            // Each part (outputs, failures, skips) is one card under its header, a slice per
            // record; the separator below a row belongs to its slice.
            delegate: Item {
                id: slice
                required property var modelData
                required property int index
                readonly property bool isHeader: modelData.kind === "header"
                readonly property bool isLast: modelData.isBottom === true
                x: 16
                width: list.width - 32
                height: isHeader ? partHeader.implicitHeight : rowLine.implicitHeight + 16 + (isLast ? 0 : 1)

                Text {
                    id: partHeader
                    objectName: "history.detail.part." + (slice.modelData.part || "")
                    visible: slice.isHeader
                    width: parent.width
                    topPadding: slice.index === 0 ? 0 : 12
                    bottomPadding: 6
                    text: slice.modelData.title || ""
                    font.family: Typography.eyebrow.family
                    font.pointSize: Typography.eyebrow.pointSize
                    font.weight: Typography.eyebrow.weight
                    font.capitalization: Font.AllUppercase
                    font.letterSpacing: 0.6
                    color: TamblePalette.textTertiary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                CardSlice {
                    visible: !slice.isHeader
                    anchors.fill: parent
                    isTop: slice.modelData.isTop === true
                    isBottom: slice.isLast
                    fill: TamblePalette.surface
                    radius: 14
                }

                // Side by side where there is room; at a narrow width the output goes on a second line
                // under the source, so that both names stay readable.
                GridLayout {
                    id: rowLine
                    readonly property bool stacked: width < 560
                    rowSpacing: 4
                    columnSpacing: 12
                    visible: !slice.isHeader
                    objectName: slice.isHeader ? "" : "history.detail.row." + slice.modelData.jobId
                    x: 12
                    y: 8
                    width: parent.width - 24
                    opacity: detailView.detail.isUndone === true ? 0.45 : 1
                    Accessible.role: Accessible.ListItem
                    Accessible.name: slice.modelData.accessibleName

                    FileTypeIcon {
                        Layout.row: 0
                        Layout.column: 0
                        fileName: slice.modelData.iconName
                        side: 28
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                    Text {
                        objectName: "source"
                        Layout.row: 0
                        Layout.column: 1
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
                        Layout.row: 0
                        Layout.column: 2
                        Layout.preferredWidth: 72
                        horizontalAlignment: Text.AlignRight
                        text: slice.modelData.sourceSize
                        font: Typography.numeric
                        color: TamblePalette.textSecondary
                        Accessible.ignored: true
                    }
                    Item {
                        Layout.row: rowLine.stacked ? 1 : 0
                        Layout.column: rowLine.stacked ? 0 : 3
                        Layout.alignment: Qt.AlignHCenter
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
                        Layout.row: rowLine.stacked ? 1 : 0
                        Layout.column: rowLine.stacked ? 1 : 4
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
                        Layout.row: rowLine.stacked ? 1 : 0
                        Layout.column: rowLine.stacked ? 2 : 5
                        Layout.preferredWidth: 72
                        horizontalAlignment: Text.AlignRight
                        text: slice.modelData.outputSize
                        font: Typography.numeric
                        color: TamblePalette.textSecondary
                        Accessible.ignored: true
                    }
                    // A clear placeholder keeps the columns aligned where there is no saving.
                    Item {
                        Layout.row: 0
                        Layout.column: rowLine.stacked ? 3 : 6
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
                    visible: !slice.isHeader && !slice.isLast
                    x: 12
                    width: parent.width - 24
                    anchors.bottom: parent.bottom
                    color: TamblePalette.hairline
                }
            }
        }
    }
}
