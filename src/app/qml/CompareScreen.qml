import QtQuick
import Tamble.Drawer

// The comparison of a file over the queue. MainWindowView loads this file the first time the screen is
// shown, so starting the window does not compile it.
Item {
    id: compare
    readonly property string itemID: view.bodyId
    property int itemsRevision: 0
    readonly property bool exists: {
        itemsRevision
        return !!view.controller && view.controller.fileList.hasItem(itemID)
    }

    // The item left the queue: this screen goes away by itself.
    function popWhenGone() {
        if (!exists && view.routeKind === "compare")
            view.router.removeLast()
    }
    Component.onCompleted: Qt.callLater(popWhenGone)
    onExistsChanged: Qt.callLater(popWhenGone)
    Connections {
        target: view.queue
        function onItemsChanged() {
            compare.itemsRevision++
        }
    }

    ComparePanel {
        anchors.fill: parent
        visible: compare.exists
        queue: view.queue
        itemID: compare.itemID
        onCloseRequested: view.router.removeLast()
    }
}
