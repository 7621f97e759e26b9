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
    onOpenChanged: {
        if (open)
            drawerMade = true
        else
            Qt.callLater(split.leaveDrawer)
    }
    Component.onCompleted: {
        if (open)
            drawerMade = true
        drawerGroup = split.view.router.drawerIdentifier
    }

    // The group whose drawer was open last.
    property string drawerGroup: ""
    Connections {
        target: split.view.router
        function onDrawerChanged() {
            if (split.view.router.drawerIdentifier !== "")
                split.drawerGroup = split.view.router.drawerIdentifier
        }
    }
    // A drawer that closes while the keyboard is in it hands the focus to its group's chip, which
    // opens it again, rather than letting it leave with the drawer.
    function keyboardInDrawer() {
        const current = split.Window.activeFocusItem
        return !!current && !!split.inspectorItem && split.view.isWithin(current, split.inspectorItem)
    }
    function leaveDrawer() {
        if (!split.open && split.keyboardInDrawer() && split.filesItem)
            split.filesItem.focusHeader(split.drawerGroup, "outputs")
    }
    function restoreKeyboardFocus(from) {
        if (split.open || !split.filesItem || split.view.isWithin(from, split.filesItem))
            return false
        return split.filesItem.focusHeader(split.drawerGroup, "outputs")
    }
    files: Component {
        FileList {
            model: split.view.controller ? split.view.controller.fileList : null
            running: !!split.view.queue && split.view.queue.phaseName === "running"
        }
    }
    inspector: drawerMade ? split.view.screen("GroupDrawer.qml") : null
}
