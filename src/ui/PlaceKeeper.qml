import QtQuick

// Keeps what the pointer pressed in a flickable where it stands on the screen: what comes in above it
// afterwards (a notice over the view, a row of buttons above a control that an edit brings) would
// push it down under the pointer, and the next click would land on what came there instead. The view
// scrolls by the height that came in, so the pressed control, and what lies under the pointer, keep
// their place. It holds from the press until the pointer moves on from where it pressed or left the
// view, or the user scrolls; it never works against a scroll. Where the content is too short to scroll
// that far, it lends `room` below the content, which the owner adds to the content's height (or to
// the list's bottom margin); the room is given back as the user scrolls up.
//
// Put it over the flickable: `parent: view; anchors.fill: parent` (it takes no events from it).
Item {
    id: keeper

    property Flickable flickable: null
    // The height lent below the content, to add to it.
    property real room: 0

    // What was pressed, where it stood in the window, and the chain of items it hangs from.
    property Item held: null
    property real heldY: 0
    property var watched: []
    // Where it was pressed in the window.
    property point pressedAt
    property bool adjusting: false

    z: 1000

    function deepestAt(position) {
        if (!flickable)
            return null
        let at = flickable.contentItem
        let local = keeper.mapToItem(at, position.x, position.y)
        for (;;) {
            const child = at.childAt(local.x, local.y)
            if (!child)
                break
            local = at.mapToItem(child, local.x, local.y)
            at = child
        }
        return at === flickable.contentItem ? null : at
    }
    function hold(position, scenePosition) {
        release()
        const item = deepestAt(position)
        if (!item)
            return
        held = item
        heldY = item.mapToItem(null, 0, 0).y
        pressedAt = scenePosition
        const chain = []
        for (let at = item; at; at = at.parent) {
            at.yChanged.connect(keeper.keep)
            at.heightChanged.connect(keeper.keep)
            chain.push(at)
        }
        watched = chain
    }
    function release() {
        for (const at of watched) {
            try {
                at.yChanged.disconnect(keeper.keep)
                at.heightChanged.disconnect(keeper.keep)
            } catch (gone) {
                // An item let go of meanwhile has taken its connections with it.
            }
        }
        watched = []
        held = null
    }
    // The lowest the view may scroll, with and without the room lent.
    function highest() {
        return flickable.originY + flickable.contentHeight + flickable.bottomMargin - flickable.height
    }
    function keep() {
        if (adjusting || !held || !flickable)
            return
        if (flickable.moving || flickable.dragging) {
            release()
            return
        }
        const now = held.mapToItem(null, 0, 0).y
        const moved = now - heldY
        if (Math.abs(moved) < 0.5)
            return
        adjusting = true
        const wanted = Math.max(flickable.originY - flickable.topMargin, flickable.contentY + moved)
        const lacking = wanted - highest()
        if (lacking > 0)
            room += lacking
        flickable.contentY = wanted
        adjusting = false
        heldY = held ? held.mapToItem(null, 0, 0).y : heldY
    }
    // The room no longer needed where the view stands is given back.
    function giveBack() {
        if (room <= 0 || !flickable)
            return
        room = Math.max(0, Math.min(room, flickable.contentY - (highest() - room)))
    }

    Connections {
        target: keeper.flickable
        function onContentYChanged() {
            if (keeper.adjusting)
                return
            // The user scrolled, or the view did for the keyboard: what was pressed goes with it.
            keeper.release()
            keeper.giveBack()
        }
    }

    PointHandler {
        id: press
        acceptedButtons: Qt.AllButtons
        onActiveChanged: {
            if (active)
                keeper.hold(point.position, point.scenePosition)
        }
    }
    HoverHandler {
        id: hover
        onHoveredChanged: if (!hovered && !press.active) keeper.release()
        onPointChanged: {
            if (press.active || !keeper.held)
                return
            const dx = point.scenePosition.x - keeper.pressedAt.x
            const dy = point.scenePosition.y - keeper.pressedAt.y
            if (dx * dx + dy * dy > 16)
                keeper.release()
        }
    }
    Component.onDestruction: release()
}
