import QtQuick
import Tamble.MainWindow
import Tamble.Drawer

// The queue's files beside the drawer of the group they opened. The main window's view makes it
// the first time the queue has work.
InspectorSplit {
    id: split
    objectName: "main.split"

    // The main window's view: its controller, queue, router and screens.
    required property Item view

    open: split.view.router.drawerIdentifier !== ""
    files: Component {
        FileList {
            model: split.view.controller ? split.view.controller.fileList : null
            running: !!split.view.queue && split.view.queue.phaseName === "running"
        }
    }
    inspector: open ? split.view.screen("GroupDrawer.qml") : null
}
