import QtQuick
import Tamble.MainWindow

// Takes file drags over the area it covers: while a drag is over it, `isTargeted` and the drag's
// summary (`delegate`); a drop hands the files' addresses, in drag order, to `urlsDropped`.
DropArea {
    id: area
    objectName: "main.drop"

    property bool acceptsDrops: true
    readonly property bool isTargeted: dropDelegate.isTargeted
    readonly property FileDropDelegate delegate: dropDelegate

    signal urlsDropped(var urls)

    keys: ["text/uri-list"]

    FileDropDelegate {
        id: dropDelegate
        isEnabled: area.acceptsDrops
        onDropped: (urls) => area.urlsDropped(urls)
    }

    onEntered: (drag) => {
        if (!dropDelegate.validateDrop(drag.urls)) {
            drag.accepted = false
            return
        }
        dropDelegate.dropEntered(drag.urls)
        drag.accept(Qt.CopyAction)
    }
    onExited: dropDelegate.dropExited()
    onDropped: (drop) => {
        if (dropDelegate.performDrop(drop.urls))
            drop.accept(Qt.CopyAction)
        else
            drop.accepted = false
    }
}
