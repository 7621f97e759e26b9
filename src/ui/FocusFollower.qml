import QtQuick

// Scrolls a flickable so that the item the keyboard focus lands on inside it is in view: Tab may
// reach controls below the fold of a small window. The arrow keys a focused control leaves unused
// scroll the view (a scroll view's own keys) through scrollByKey, no further than keeps that control
// in view: the keyboard never scrolls its own place out of sight.
Item {
    id: follower

    property Flickable flickable: null
    // Room left above and below the focused item.
    property real margin: 8

    function isInside(item) {
        for (let at = item; at; at = at.parent) {
            if (at === flickable.contentItem)
                return true
        }
        return false
    }
    function reveal(item) {
        if (!flickable || !item || !isInside(item))
            return
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const top = flickable.contentY
        const bottom = top + flickable.height
        const highest = Math.max(0, flickable.contentHeight - flickable.height)
        if (box.y < top)
            flickable.contentY = Math.max(0, box.y - margin)
        else if (box.y + box.height > bottom)
            flickable.contentY = Math.min(highest, box.y + box.height - flickable.height + margin)
    }

    // Up and Down as a scroll view takes them, a tenth of the content at a time, stopped where the
    // control with the focus would leave the view. Called from the scroll view's Keys handler.
    function scrollByKey(event) {
        if (!flickable || (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down)
                || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        const down = event.key === Qt.Key_Down
        const top = flickable.contentY
        const highest = Math.max(0, flickable.contentHeight - flickable.height)
        let wanted = top + (down ? 0.1 : -0.1) * flickable.contentHeight
        const item = follower.Window.activeFocusItem
        if (item && isInside(item)) {
            const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
            // Never back past where the view stands: a control already partly out stays as it is.
            if (down)
                wanted = Math.min(wanted, Math.max(top, box.y - margin))
            else
                wanted = Math.max(wanted, Math.min(top, box.y + box.height + margin - flickable.height))
        }
        flickable.contentY = Math.max(0, Math.min(highest, wanted))
        event.accepted = true
    }

    // Whether the control with the focus stood wholly in view when last looked at: content that
    // grows or shrinks around it (a card opened above a button just pressed) then brings it back
    // into view. One the user scrolled away from, with the wheel or the scroll bar, is left there.
    property bool keepsInView: false
    function inView(item) {
        if (!flickable || !item || !isInside(item))
            return false
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        return box.y >= flickable.contentY && box.y + box.height <= flickable.contentY + flickable.height
    }
    function note() {
        keepsInView = inView(follower.Window.activeFocusItem)
    }

    visible: false
    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() {
            follower.reveal(follower.Window.activeFocusItem)
            follower.note()
        }
    }
    Connections {
        target: follower.flickable
        function onContentYChanged() {
            if (!settle.running)
                follower.note()
        }
        function onContentHeightChanged() {
            settle.restart()
        }
    }
    // Once the content is laid out anew.
    Timer {
        id: settle
        interval: 0
        onTriggered: {
            if (follower.keepsInView)
                follower.reveal(follower.Window.activeFocusItem)
            follower.note()
        }
    }
}
