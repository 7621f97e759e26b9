import QtQuick

// Keeps what the user just acted on in a flickable where it stands on the screen: what comes in above
// it afterwards (a notice over the view, a row of buttons above a control that an edit brings) would
// push it down under the pointer, and the next click would land on what came there instead, or move
// the focused control away from where the user's eyes are. The view scrolls by the height that came
// in, so the control keeps its place, whichever way it was pressed. A pointer press holds what lies
// under the pointer, from the press until the pointer moves on from where it pressed or leaves the
// view. Otherwise the control with the keyboard focus in the view is held (a key, or a screen
// reader's action, presses that one), kept whole in view so its focus ring shows; it stays held while
// the focus falls back out of it (a pressed control that hides itself), until the focus goes to
// another control. It never works against a scroll: the user's scroll lets the pointer's hold go, and
// the focused control is held where the scroll left it. Where the content is too short to scroll that
// far, it lends `room` below the content, which the owner adds to the content's height (or to the
// list's bottom margin); the room is given back as the user scrolls up.
//
// Put it over the flickable: `parent: view; anchors.fill: parent` (it takes no events from it).
Item {
    id: keeper

    property Flickable flickable: null
    // The height lent below the content, to add to it.
    property real room: 0

    // What was pressed, where it stood in the window, and the chain of items it hangs from; whether it
    // is held for the keyboard focus rather than for the pointer.
    property Item held: null
    property bool heldForFocus: false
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
        const item = deepestAt(position)
        if (!item)
            return
        pressedAt = scenePosition
        holdItem(item, false)
    }
    // Whether an item stands in the view's content.
    function inContent(item) {
        if (!flickable)
            return false
        for (let at = item; at; at = at.parent) {
            if (at === flickable.contentItem)
                return true
        }
        return false
    }
    // Whether an item holds the view (the focus falls back to one of these as a control hides).
    function holdsView(item) {
        for (let at = flickable; at; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }
    // The control with the keyboard focus is held, unless the pointer holds what it pressed.
    function holdFocus() {
        if (press.active || (held && !heldForFocus))
            return
        const focused = keeper.Window.activeFocusItem
        if (focused && inContent(focused)) {
            if (focused !== held)
                holdItem(focused, true)
            else
                heldY = held.mapToItem(null, 0, 0).y
        } else if (!focused || !holdsView(focused)) {
            release()
        }
    }
    function holdItem(item, forFocus) {
        release()
        held = item
        heldForFocus = forFocus
        heldY = item.mapToItem(null, 0, 0).y
        const chain = []
        for (let at = item; at; at = at.parent) {
            // The content moving as a whole is a scroll, which the keeper follows rather than undoes.
            if (at === flickable.contentItem)
                continue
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
        heldForFocus = false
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
        let wanted = flickable.contentY + moved
        if (heldForFocus) {
            // The focused control stays whole in the view, its ring (just outside it) with it.
            const ring = 4
            const view = flickable.mapToItem(null, 0, 0).y
            const top = now - moved
            if (top - ring < view)
                wanted -= view - (top - ring)
            else if (top + held.height + ring > view + flickable.height && held.height + 2 * ring <= flickable.height)
                wanted += top + held.height + ring - view - flickable.height
        }
        wanted = Math.max(flickable.originY - flickable.topMargin, wanted)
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
            if (!keeper.heldForFocus)
                keeper.release()
            keeper.giveBack()
            if (keeper.heldForFocus && keeper.held)
                keeper.heldY = keeper.held.mapToItem(null, 0, 0).y
            else
                keeper.holdFocus()
        }
    }
    Connections {
        target: keeper.Window
        function onActiveFocusItemChanged() {
            keeper.holdFocus()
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
        onHoveredChanged: if (!hovered && !press.active && !keeper.heldForFocus) keeper.letPointerGo()
        onPointChanged: {
            if (press.active || !keeper.held || keeper.heldForFocus)
                return
            const dx = point.scenePosition.x - keeper.pressedAt.x
            const dy = point.scenePosition.y - keeper.pressedAt.y
            if (dx * dx + dy * dy > 16)
                keeper.letPointerGo()
        }
    }
    // The pointer moved on: the focused control is held from where it stands now.
    function letPointerGo() {
        release()
        holdFocus()
    }
    Component.onDestruction: release()
}
