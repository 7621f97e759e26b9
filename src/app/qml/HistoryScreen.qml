import QtQuick
import Tamble.Settings

// The history over the queue. MainWindowView loads this file the first time the screen is
// shown, so starting the window does not compile it.
HistoryView {
    queue: view.queue
    router: view.router
    showing: view.bodyKind === "historyRun" ? view.bodyId : ""
}
