import QtQuick
import Tamble.Drawer

// The drawer beside the file list, made from its address the first time the drawer opens: the
// drawer's and the preset editor's views are not compiled while the window starts. It is made in the
// main window's view, whose `view` it reads.
JobInspector {
    queue: view.queue
    router: view.router
    groupIdentifier: view.router.drawerIdentifier
}
