import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The history in place of the queue: the runs by day as cards, or the detail of one run. The main
// window shows it for its history routes; `showing` carries the run of the detail route.
Rectangle {
    id: view
    objectName: "history.screen"

    // The history shown and the queue told of undos: the shared ones when left empty.
    property QtObject history: null
    property QtObject queue: null
    // The upper-case id of the run whose detail is shown; empty for the list.
    property string showing: ""
    // The main window's router: a card pushes its run's route, and the detail of a run that left the
    // history drops its own (pushHistoryRun(id, title), removeLast()).
    property QtObject router: null
    readonly property HistoryScreenModel model: screen

    signal openRequested(string batchId, string title)
    signal closeRequested()

    onOpenRequested: (batchId, title) => {
        if (router)
            router.pushHistoryRun(batchId, title)
    }
    onCloseRequested: {
        if (router)
            router.removeLast()
    }

    color: TamblePalette.windowBackground
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTrId("history.window.title")

    HistoryScreenModel {
        id: screen
        history: view.history
        queue: view.queue
        showing: view.showing
        onOpenRequested: (batchId, title) => view.openRequested(batchId, title)
        onCloseRequested: view.closeRequested()
    }

    Component.onCompleted: screen.reload()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The store file could not be opened: nothing of this session outlives it.
        Rectangle {
            objectName: "history.not_persisting"
            visible: screen.notPersisting
            Layout.fillWidth: true
            implicitHeight: notice.implicitHeight + 16
            color: TamblePalette.warningSoft
            Text {
                id: notice
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                verticalAlignment: Text.AlignVCenter
                text: qsTrId("history.not_persisting")
                font: Typography.detail
                color: TamblePalette.warningText
                wrapMode: Text.Wrap
            }
        }

        // What the last undo from this screen took back.
        Rectangle {
            objectName: "history.undone_notice"
            visible: screen.confirmation !== ""
            Layout.fillWidth: true
            implicitHeight: undoneText.implicitHeight + 16
            color: TamblePalette.surface
            Row {
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 8
                Glyph {
                    name: "arrow.uturn.backward"
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    Accessible.ignored: true
                }
                Text {
                    id: undoneText
                    width: parent.width - 24
                    text: screen.confirmation
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            TambleDivider {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: TamblePalette.hairline
            }
        }

        HistoryDetailView {
            visible: screen.detail.id !== undefined
            Layout.fillWidth: true
            Layout.fillHeight: true
            detail: screen.detail
            packingBatchId: screen.packingBatchId
            onUndoRequested: screen.handleUndo(detail.id)
            onOpenOutput: (url) => screen.openOutput(url)
            onRevealOutputs: (urls) => screen.revealOutputs(urls)
        }

        ListView {
            id: list
            objectName: "history.list"
            visible: screen.detail.id === undefined && !screen.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            topMargin: 16
            bottomMargin: 16 + keeper.room
            model: screen.list
            ScrollBar.vertical: TambleScrollBar {}

            // The undo notice that comes above the cards moves no card under the pointer that pressed Undo.
            PlaceKeeper {
                id: keeper
                parent: list
                anchors.fill: parent
                flickable: list
            }

            // Older runs are read once the last rows read come near the view (their delegates are
            // made), also when the list is read again with them in view.
            function loadMore() {
                screen.loadMore()
            }
            // Moves the keyboard focus to the next run card from `index` in the direction of `step`,
            // past day headers, and scrolls it into view.
            function focusCard(index, step) {
                for (let i = index + step; i >= 0 && i < count; i += step) {
                    positionViewAtIndex(i, ListView.Contain)
                    const found = itemAtIndex(i)
                    if (found && found.item && found.item.activeFocusOnTab) {
                        found.item.forceActiveFocus(Qt.TabFocusReason)
                        return
                    }
                }
            }
            Connections {
                target: screen
                function onLoaded() {
                    if (screen.hasMore && list.count > 0 && list.itemAtIndex(list.count - 1) !== null)
                        Qt.callLater(list.loadMore)
                }
            }

            header: Item {
                width: list.width
                height: failureText.visible ? failureText.implicitHeight + 12 : 0
                Text {
                    id: failureText
                    objectName: "history.error"
                    visible: screen.failure !== ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: 16
                    width: parent.width - 32
                    text: screen.failure
                    font: Typography.detail
                    color: TamblePalette.warning
                    wrapMode: Text.Wrap
                }
            }

            delegate: Loader {
                id: row
                required property var entry
                required property int index
                x: 16
                width: list.width - 32
                sourceComponent: entry.kind === "day" ? dayHeader : batchCard

                Component.onCompleted: {
                    if (screen.hasMore && index >= list.count - 4)
                        Qt.callLater(list.loadMore)
                }

                Component {
                    id: dayHeader
                    Text {
                        objectName: "history.day"
                        topPadding: 4
                        text: row.entry.title
                        font.family: Typography.eyebrow.family
                        font.pointSize: Typography.eyebrow.pointSize
                        font.weight: Typography.eyebrow.weight
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 0.6
                        color: TamblePalette.textTertiary
                    }
                }
                Component {
                    id: batchCard
                    HistoryBatchCard {
                        batch: row.entry
                        packingBatchId: screen.packingBatchId
                        onUndoRequested: screen.handleUndo(row.entry.id)
                        onOpenRequested: screen.open(row.entry.id)
                        onStepRequested: (step) => list.focusCard(row.index, step)
                    }
                }
            }
        }

        EmptyState {
            objectName: "history.empty"
            visible: screen.detail.id === undefined && screen.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            style: EmptyState.Pane
            message: qsTrId("history.empty")
            mark: Component {
                Glyph {
                    name: "clock.arrow.circlepath"
                    font.pixelSize: 32
                    color: TamblePalette.textTertiary
                    Accessible.ignored: true
                }
            }
        }
    }
}
