import QtQuick
import Tamble.UI
import Tamble.Drawer

// The file list on the left, a divider the user drags, and the job drawer on the right at
// the remembered width. Knows nothing of the queue: the two sides are components of the owner's.
Item {
    id: split

    property Component files
    property Component inspector
    // Whether the drawer shows; closed, the files take the whole width and keep their state.
    property bool open: true
    readonly property Item filesItem: filesLoader.item
    readonly property Item inspectorItem: inspectorLoader.item
    readonly property real inspectorWidth: widthState.clampedWidth(widthState.storedWidth, width)
    // Where the settings are kept; tests hand in their own.
    property alias widthState: widthState

    DrawerWidth { id: widthState }

    // A reset animates the drawer to its new width; a drag follows the pointer at once.
    property bool animatesWidth: false

    // How far the drawer is in: it comes in from the right edge and fades in as it opens, the files
    // giving way beside it, and leaves the same way; at once while reduced motion is asked for.
    property real reveal: open ? 1 : 0
    Behavior on reveal {
        enabled: !Motion.reduceMotion
        NumberAnimation { duration: 220; easing.type: Easing.InOutQuad }
    }
    readonly property bool drawerShown: open || reveal > 0
    // The drawer's part outside the split while it moves is not drawn over what lies beside it.
    clip: reveal > 0 && reveal < 1

    Loader {
        id: filesLoader
        objectName: "inspectorSplit.files"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: divider.left }
        sourceComponent: split.files
    }

    TambleDivider {
        id: divider
        objectName: "inspectorSplit.divider"
        vertical: true
        visible: split.drawerShown
        opacity: split.reveal
        color: TamblePalette.hairline
        width: split.drawerShown ? 1 : 0
        anchors { top: parent.top; bottom: parent.bottom; right: inspectorLoader.left }
    }

    MouseArea {
        id: handle
        objectName: "inspectorSplit.handle"

        property real pressX: 0
        property real startWidth: 0
        property bool moved: false

        width: 8
        visible: split.open && split.reveal === 1
        anchors { top: parent.top; bottom: parent.bottom; horizontalCenter: divider.horizontalCenter }
        hoverEnabled: true
        preventStealing: true
        Accessible.ignored: true

        // In the split's coordinates, which stay put while the divider moves.
        function splitX(mouse) { return handle.mapToItem(split, mouse.x, 0).x }

        onPressed: mouse => {
            pressX = splitX(mouse)
            startWidth = split.inspectorWidth
            moved = false
        }
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const translation = splitX(mouse) - pressX
            if (!moved && Math.abs(translation) < 1)
                return
            moved = true
            split.animatesWidth = false
            widthState.dragChanged(translation, split.width, startWidth)
        }
        onReleased: {
            moved = false
            widthState.dragEnded()
        }
        onCanceled: {
            moved = false
            widthState.dragEnded()
        }
        onDoubleClicked: {
            split.animatesWidth = !Motion.reduceMotion
            widthState.resetWidth()
        }

        HoverPointingHandCursor {}
    }

    Loader {
        id: inspectorLoader
        objectName: "inspectorSplit.inspector"
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        anchors.rightMargin: -(1 - split.reveal) * width
        width: split.drawerShown ? split.inspectorWidth : 0
        opacity: split.reveal
        active: split.drawerShown
        sourceComponent: split.inspector

        Behavior on width {
            enabled: split.animatesWidth
            NumberAnimation { duration: 500; easing.type: Easing.OutCubic; onRunningChanged: if (!running) split.animatesWidth = false }
        }
    }
}
