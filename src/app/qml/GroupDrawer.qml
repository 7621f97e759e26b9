import QtQuick
import Tamble.Drawer

// The drawer of the group the router names. MainWindowView loads this file the first time a drawer
// opens, so starting the window compiles neither the drawer nor the preset editor inside it. It reads
// `view`, the MainWindowView that loads it.
JobInspector {
    queue: view.queue
    router: view.router
    // The group it shows, kept while the drawer leaves once the router has closed it.
    Binding on groupIdentifier {
        value: view.router.drawerIdentifier
        when: view.router.drawerIdentifier !== ""
        restoreMode: Binding.RestoreNone
    }
}
