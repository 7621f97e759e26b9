import QtQuick

// Scrolls a flickable so that the item the keyboard focus lands on inside it is in view: Tab may
// reach controls below the fold of a small window.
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

    visible: false
    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() {
            follower.reveal(follower.Window.activeFocusItem)
        }
    }
}
