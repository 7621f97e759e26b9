import QtQuick
import Tamble.Settings

// The history over the queue, made from its address the first time it is shown (see
// JobInspectorPane.qml).
HistoryView {
    queue: view.queue
    router: view.router
    showing: view.routeKind === "historyRun" ? view.router.currentId : ""
}
