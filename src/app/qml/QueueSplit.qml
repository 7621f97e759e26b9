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
    // The drawer's file is loaded the first time a drawer opens; it stays for the drawer to leave by.
    property bool drawerMade: false
    onOpenChanged: if (open) drawerMade = true
    Component.onCompleted: if (open) drawerMade = true
    files: Component {
        FileList {
            model: split.view.controller ? split.view.controller.fileList : null
            running: !!split.view.queue && split.view.queue.phaseName === "running"
        }
    }
    inspector: drawerMade ? split.view.screen("GroupDrawer.qml") : null
}
