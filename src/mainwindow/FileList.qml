import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI
import Tamble.MainWindow

// The queue as one scrolling list: per group a header pinned to the top while its rows scroll
// under it, then its rows, together one card. During a run the converting row is kept in view
// until the user turns the scroll wheel.
Rectangle {
    id: fileList
    objectName: "main.queue"

    // The FileListModel over the queue.
    property FileListModel model
    property bool running: false

    readonly property alias listView: list

    color: TamblePalette.windowBackground
    Accessible.role: Accessible.List
    Accessible.name: qsTrId("main.window.title")

    // The list as a whole holds the keyboard when files arrive (see takeFocus()): a screen reader
    // reads it as focused, and its ring shows around it.
    Accessible.focusable: true
    FocusRing {
        target: fileList
        outset: -2
        radius: 10
    }
    Keys.onTabPressed: (event) => fileList.tabOn(event, !(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: (event) => fileList.tabOn(event, false)
    Keys.onUpPressed: (event) => fileList.stepOn(event, -1)
    Keys.onDownPressed: (event) => fileList.stepOn(event, 1)
    Keys.onPressed: (event) => fileList.pageOn(event)

    // The list takes the keyboard as a whole, not one of its places: Return then converts, as it
    // does from anywhere but a button. Tab or an arrow goes on into it.
    function takeFocus() {
        fileList.forceActiveFocus(Qt.TabFocusReason)
        return fileList.activeFocus
    }

    // The keyboard's place in the list: a group's header (standing at the group's first entry) or
    // a row. The list is a single stop in the window's Tab order: Tab enters it at this place, or at
    // the first place in view when this one has gone out of it, moves along the place's controls,
    // then leaves the list; the arrows, Page Up and Down, Home and End go from place to place, each
    // scrolled into view. A list that makes its rows as they come into view cannot be walked by the
    // window's own Tab order: rows out of view do not exist, and the list keeps its current row
    // (far above, once scrolled) whatever is shown.
    property int keyRow: 0
    property bool keyOnHeader: true
    // The place by what it shows, so that it is found again when the list changes around it: its
    // group's token, the row's file (empty for the header), and the control the keyboard is on (the
    // last part of its name: toggle, outputs, more, remove; empty for the row itself).
    property string keySection: ""
    property string keyItem: ""
    property string keyRole: ""
    // The keyboard is in the list: on one of its places, or on the list as a whole.
    property bool keyInList: false

    // The item a header or a row presents to the keyboard (the one with keyControls()) that holds
    // `item`, when it is shown; null otherwise.
    function placeOf(item) {
        for (let at = item; at && at !== list.contentItem; at = at.parent) {
            if (typeof at.keyControls === "function")
                return at.visible && isInList(at) ? at : null
        }
        return null
    }
    function isInList(item) {
        for (let at = item; at; at = at.parent) {
            if (at === list.contentItem)
                return true
        }
        return false
    }
    // A place item's place, as the model's keyStop() gives it.
    function stopOf(place) {
        return place.isGroupHeader ? fileList.model.keyStop(fileList.model.firstRowOf(place.section), true, 0)
                                   : fileList.model.keyStop(place.entryIndex, false, 0)
    }
    // How much of the top of the view a pinned header hides.
    function pinnedCover() {
        let cover = 0
        for (let i = 0, kids = list.contentItem.children; i < kids.length; ++i) {
            const child = kids[i]
            if (child.isGroupHeader && child.visible && child.y <= list.contentY + 0.5
                    && child.y + child.height > list.contentY)
                cover = Math.max(cover, child.y + child.height - list.contentY)
        }
        return cover
    }
    // Whether the place item is wholly in view (a row: not under a pinned header); `partly` asks
    // whether any of it is.
    function inView(place, partly) {
        const box = place.mapToItem(list, 0, 0, place.width, place.height)
        const top = place.isGroupHeader ? 0 : pinnedCover()
        return partly ? box.y + box.height > top && box.y < list.height
                      : box.y >= top - 0.5 && box.y + box.height <= list.height + 0.5
    }
    // The shown header item of a group, wholly in view; null when none is. With `inline`, only the
    // header that stands above the group's first entry: a pinned header is in view however far
    // above its group begins.
    function headerInView(stop, inline) {
        const first = inline ? list.itemAtIndex(stop.row) : null
        if (inline && !first)
            return null
        for (let i = 0, kids = list.contentItem.children; i < kids.length; ++i) {
            const child = kids[i]
            if (child.isGroupHeader && child.visible && child.section === stop.section && inView(child, false)
                    && (!inline || Math.abs(child.y + child.height - first.y) < 1))
                return child
        }
        return null
    }
    // The item of a place, scrolled into view; null when the place is gone. A header is brought in
    // above its group's first entry, unless `pinned` lets the pinned header stand for it.
    function reveal(stop, pinned) {
        if (stop.header) {
            let found = headerInView(stop, !pinned)
            if (!found) {
                list.positionViewAtIndex(stop.row, ListView.Contain)
                found = headerInView(stop, true)
            }
            if (!found) {
                list.positionViewAtIndex(stop.row, ListView.Beginning)
                found = headerInView(stop, false)
            }
            return found
        }
        const row = list.itemAtIndex(stop.row)
        if (!row || !row.place || !inView(row.place, false)) {
            list.positionViewAtIndex(stop.row, ListView.Contain)
            const shown = list.itemAtIndex(stop.row)
            if (!shown)
                return null
            // A row brought in at the top stands below the group's pinned header.
            const cover = pinnedCover()
            if (shown.y < list.contentY + cover)
                list.contentY = Math.max(list.originY - list.topMargin, shown.y - cover)
        }
        const item = list.itemAtIndex(stop.row)
        return item ? item.place : null
    }
    // The first place wholly in view, from the top (the first row with `rows`); null when none is.
    function firstInView(rows) {
        let best = null
        for (let i = 0, kids = list.contentItem.children; i < kids.length; ++i) {
            const child = kids[i]
            if (rows && child.isGroupHeader)
                continue
            const place = child.isGroupHeader ? child : child.place
            if (!place || !place.visible || typeof place.keyControls !== "function" || !inView(place, false))
                continue
            if (!best || child.y < best.y)
                best = {y: child.y, place: place}
        }
        return best ? best.place : null
    }
    // Moves the focus onto a place's first control, scrolled into view (see reveal()).
    function focusPlace(stop, pinned) {
        if (!stop || stop.row === undefined)
            return false
        const place = reveal(stop, pinned)
        if (!place)
            return false
        const controls = place.keyControls()
        if (controls.length === 0)
            return false
        keyRow = stop.row
        keyOnHeader = stop.header
        controls[0].forceActiveFocus(Qt.TabFocusReason)
        if (controls[0].activeFocus && controls[0].focusReason !== undefined)
            controls[0].focusReason = Qt.TabFocusReason
        return true
    }
    // Into the list at its place, or at the first place in view when that one is out of view.
    function enter() {
        if (!fileList.model || fileList.model.count === 0)
            return false
        const stop = keyPlaceStop() || fileList.model.keyStop(keyRow, keyOnHeader, 0)
        const row = stop.header ? null : list.itemAtIndex(stop.row)
        const place = stop.header ? headerInView(stop, false) : row ? row.place : null
        if (place && inView(place, false))
            return focusPlace(stop, true)
        const shown = firstInView()
        return focusPlace(shown ? stopOf(shown) : stop, true)
    }
    // On to the window's control after the list, or back to the one before it.
    function leave(forward) {
        const next = entrance.nextItemInFocusChain(forward)
        if (next && next !== entrance)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    function tabOn(event, forward) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) {
            event.accepted = false
            return
        }
        const window = fileList.Window.window
        const current = window ? window.activeFocusItem : null
        const place = placeOf(current)
        const controls = place ? place.keyControls() : []
        const at = controls.indexOf(current)
        if (at < 0) {
            // The list as a whole (it takes the focus when files arrive), or a control of a place gone.
            if (!forward || !enter())
                leave(forward)
        } else if (forward ? at + 1 < controls.length : at > 0) {
            controls[at + (forward ? 1 : -1)].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        } else {
            leave(forward)
        }
    }
    // The arrows, the paging keys, Home and End: `step` places on (back when negative).
    function stepOn(event, step) {
        event.accepted = true
        settling.stop()
        const place = placeOf(fileList.Window.activeFocusItem)
        if (!place) {
            enter()
            return
        }
        // A key may come between a fold's change and the list's next layout: the items and their
        // headers (which the list shows and hides as it lays them out) stand as the layout has them.
        list.forceLayout()
        const here = stopOf(place)
        // On from a pinned header: its group's rows in view, not its first far above. Otherwise on in
        // the list's order: rows a fold opens, and the header it makes anew, stand where the layout is
        // yet to put them while they grow in, and where they stand then says nothing of the order.
        if (place.isGroupHeader && step > 0 && scrolledAbove(here.row)) {
            const below = firstInView(true)
            if (below && focusPlace(stopOf(below), false))
                return
        }
        focusPlace(fileList.model.keyStop(here.row, here.header, step), false)
    }
    // Whether the list's entry is wholly scrolled out above the view (or let go of, as the list does
    // with entries far out of view, when its group's header is shown: pinned).
    function scrolledAbove(row) {
        const entry = list.itemAtIndex(row)
        return !entry || entry.y + entry.height <= list.contentY + 0.5
    }
    function pageOn(event) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier))
            return
        const steps = {[Qt.Key_PageUp]: -fileList.pageSteps(), [Qt.Key_PageDown]: fileList.pageSteps(),
                       [Qt.Key_Home]: -2 * list.count - 2, [Qt.Key_End]: 2 * list.count + 2}
        if (steps[event.key] !== undefined)
            fileList.stepOn(event, steps[event.key])
    }
    // The places in a page: as many rows as the view shows.
    function pageSteps() {
        return Math.max(1, Math.floor(list.height / 64))
    }

    // The list's stop in the window's Tab order, before the list: from there the focus goes in.
    Item {
        id: entrance
        objectName: "main.queue.entrance"
        activeFocusOnTab: true
        Accessible.ignored: true
        onActiveFocusChanged: {
            if (activeFocus && !fileList.enter())
                fileList.leave(true)
        }
    }

    // The focus on a place, however it came there (a click, a screen reader), brings it into view
    // and makes it the list's place; a place scrolled out of sight gives the focus to the list as a
    // whole, so that no key acts on what cannot be seen.
    // The control of a place that last held the focus, and why it came there: the list gives its
    // current entry the focus as a fold or a removal is laid out, after the keyboard moved on
    // (its current entry is not the keyboard's place), and that entry is a bare container.
    property Item keyControl: null
    property int keyControlReason: Qt.OtherFocusReason
    function isEntryContainer(item) {
        return !!item && item.parent === list.contentItem && !item.isGroupHeader
    }
    function keepKeyControl() {
        const control = keyControl
        const place = placeOf(control)
        if (!isHeld(control, place) || !inView(place, false))
            return false
        control.forceActiveFocus(keyControlReason)
        return true
    }
    // Whether the keyboard's focus has fallen off the list's places: onto nothing, the list's own
    // view or an entry's bare container, or a control of the list that no longer shows.
    function keyLost(item) {
        return !item || item === list || item === list.contentItem || isEntryContainer(item)
               || (isInList(item) && (!item.visible || !item.enabled))
    }
    // A control's part of its place: the last part of its name; empty for the place itself.
    function roleOf(control, place) {
        if (control === place)
            return ""
        const parts = control.objectName.split(".")
        return parts[parts.length - 1]
    }
    Connections {
        target: fileList.Window.window
        function onActiveFocusItemChanged() {
            const current = fileList.Window.activeFocusItem
            if (current === fileList) {
                fileList.keyInList = true
                fileList.keyControl = null
                return
            }
            if (fileList.keyLost(current)) {
                // Taken by an entry's container from a control still shown: the control keeps it.
                // Anything else is sorted out once the list has taken in what changed.
                if (!(fileList.isEntryContainer(current) && fileList.keepKeyControl()) && fileList.keyInList)
                    Qt.callLater(fileList.followKeyPlace)
                return
            }
            const place = fileList.placeOf(current)
            if (fileList.carriedSpace !== "" && !(place && place.isGroupHeader && place.section === fileList.carriedSpace
                                                  && fileList.roleOf(current, place) === "toggle"))
                fileList.carriedSpace = ""
            if (!place) {
                // Elsewhere in the window: the list keeps its place for the keyboard's return.
                if (!fileList.isInList(current))
                    fileList.keyInList = false
                fileList.keyControl = null
                return
            }
            fileList.keyInList = true
            fileList.keyControl = current
            fileList.keyControlReason = current.focusReason !== undefined ? current.focusReason : Qt.TabFocusReason
            const stop = fileList.stopOf(place)
            fileList.keyRow = stop.row
            fileList.keyOnHeader = stop.header
            fileList.keySection = place.section
            fileList.keyItem = place.isGroupHeader ? "" : place.itemID
            fileList.keyRole = fileList.roleOf(current, place)
            if (!fileList.inView(place, false))
                fileList.keyOnto(fileList.reveal(stop, true), place)
        }
    }
    // A place the user scrolled out of sight; not one that a fold or a removal is making anew, which
    // keeps the keyboard (see followKeyPlace()).
    function dropHiddenFocus() {
        const place = placeOf(fileList.Window.activeFocusItem)
        if (!place)
            return
        // The header pinned at the top stands for the group scrolled under it, whichever that is.
        if (place.isGroupHeader && place.section !== keySection)
            fileList.takeFocus()
        else if (place === livePlace(stopOf(place)) && !inView(place, true))
            fileList.takeFocus()
    }

    // The keyboard's place as it stands now in the list: the same group's header, or the same file's
    // row; null when it is no longer there.
    function keyPlaceStop() {
        if (!fileList.model || keySection === "")
            return null
        if (keyItem !== "") {
            const row = fileList.model.rowOf(keyItem)
            return row >= 0 ? fileList.model.keyStop(row, false, 0) : null
        }
        const first = fileList.model.firstRowOf(keySection)
        return first >= 0 ? fileList.model.keyStop(first, true, 0) : null
    }
    // The place item that stands for a stop now: a row's, or the header above its group's first
    // entry (a fold makes the header anew; the one that goes leaves with its rows). Null while the
    // list has not made it.
    function livePlace(stop) {
        if (!stop || stop.row === undefined)
            return null
        const entry = list.itemAtIndex(stop.row)
        if (!entry)
            return null
        if (!stop.header)
            return entry.place
        let found = null
        for (let i = 0, kids = list.contentItem.children; i < kids.length; ++i) {
            const child = kids[i]
            if (child.isGroupHeader && child.visible && child.section === stop.section
                    && Math.abs(child.y + child.height - entry.y) < 1)
                found = child
        }
        return found
    }
    // Keeps the keyboard on its place as the list changes: on the same control of the same place
    // while it is there (made anew by a fold, moved by a removal above it), else on the first control
    // of the place nearest to it. True once the focus is on a place of the list.
    function placeKeyboard() {
        if (!fileList.model || fileList.model.count === 0)
            return false
        list.forceLayout()
        let stop = keyPlaceStop()
        let role = keyRole
        if (!stop) {
            stop = fileList.model.placeNear(keySection, keyRow)
            role = ""
        }
        if (!stop || stop.row === undefined)
            return false
        const place = reveal(stop, false)
        if (!place)
            return false
        const controls = place.keyControls()
        const target = controls.find((control) => fileList.roleOf(control, place) === role) || controls[0]
        if (!target)
            return false
        target.forceActiveFocus(Qt.TabFocusReason)
        if (target.activeFocus && target.focusReason !== undefined)
            target.focusReason = Qt.TabFocusReason
        return target.activeFocus
    }
    // After a change of the list, or of the focus within it: the keyboard's place follows what it
    // shows, and the focus goes with it when the control it was on is gone.
    function followKeyPlace() {
        if (!fileList.model)
            return
        const stop = keyPlaceStop()
        if (stop) {
            keyRow = stop.row
            keyOnHeader = stop.header
        }
        const current = fileList.Window.activeFocusItem
        const place = placeOf(current)
        if (!keyInList || isHeld(current, place) || !(place || keyLost(current)))
            return
        placeKeyboard()
    }
    // Whether the focused control is on its place as the list stands: shown, and on the item that
    // stands for that place now. A header the list let go of (it keeps the ones it may use again,
    // undrawn, where they were) or gave another group no longer is.
    function isHeld(control, place) {
        return !!place && control.visible && control.enabled && place === livePlace(stopOf(place))
               && (!place.isGroupHeader || place.section === keySection)
    }
    Connections {
        target: fileList.model
        function onRevisionChanged() {
            Qt.callLater(fileList.followKeyPlace)
        }
    }
    // Puts the keyboard on a control of a group's header, by its part (toggle, outputs, remove);
    // false when the list has no such group.
    function focusHeader(token, role) {
        const first = fileList.model ? fileList.model.firstRowOf(token) : -1
        if (first < 0)
            return false
        keySection = token
        keyItem = ""
        keyRole = role
        keyRow = first
        keyOnHeader = true
        return placeKeyboard()
    }
    // The keyboard comes back to its place from a screen that covered the list. The window lays the
    // queue out again as it shows, and what came above the list meanwhile (a notice, a folder) takes
    // its room only then: the place is brought into view again as the list's height settles.
    function returnKeyboard() {
        if (!placeKeyboard())
            return false
        keyPlaceReturning.restart()
        return true
    }
    Timer {
        id: keyPlaceReturning
        interval: 2 * Motion.springDuration
    }
    Connections {
        target: keyPlaceReturning.running ? list : null
        function onHeightChanged() {
            Qt.callLater(fileList.placeKeyboard)
        }
    }
    // Asked when a control of the list went away while it held the focus.
    function restoreKeyboardFocus(from) {
        if (!fileList.visible || !fileList.model || fileList.model.count === 0)
            return false
        return placeKeyboard() || fileList.takeFocus()
    }

    // Files that came in (a drop, files handed over, a folder's scan) are brought into view: the
    // first of them as high as it must go, with as many of the others below it as the view holds.
    // During a run the follower keeps the converting row in view instead. Once the list has taken
    // the new rows in; the timer goes with the list.
    Connections {
        target: fileList.model
        function onArrived(first, last) {
            if (fileList.running)
                return
            arrival.first = arrival.running ? Math.min(arrival.first, first) : first
            arrival.last = arrival.running ? Math.max(arrival.last, last) : last
            arrival.restart()
        }
    }
    Timer {
        id: arrival
        property int first: -1
        property int last: -1
        interval: 0
        onTriggered: {
            if (!Motion.reduceMotion)
                settling.restart()
            fileList.showArrived(first, last)
        }
    }
    // Rows grow in from nothing, and rows that came a moment earlier are still growing above the
    // newest: the newest are placed again as each row has grown, and once more when all have.
    Timer {
        id: settling
        interval: 2 * Motion.springDuration
        onTriggered: fileList.showArrived(arrival.first, arrival.last)
    }
    function arrivalGrown(row) {
        if (settling.running && !arrival.running)
            showArrived(arrival.first, arrival.last)
    }
    function showArrived(first, last) {
        if (fileList.running || last >= list.count)
            return
        following.stop()
        list.positionViewAtIndex(last, ListView.Contain)
        list.positionViewAtIndex(first, ListView.Contain)
        // The first of them stands below its group's pinned header.
        const shown = list.itemAtIndex(first)
        const cover = pinnedCover()
        if (shown && shown.y < list.contentY + cover)
            list.contentY = Math.max(list.originY - list.topMargin, shown.y - cover)
        keepKeyPlaceInView()
    }
    // The row or header with the keyboard, pushed past the list's foot by what came above it (rows,
    // a notice over the list) or by the rows brought into view, comes back into view with the least
    // scroll: the keyboard's place is never out of sight. Not while the pointer rests on the list,
    // nor during a run, whose row the list follows.
    function keepKeyPlaceInView() {
        if (!keyInList || pointerRests || fileList.running)
            return
        const current = fileList.Window.activeFocusItem
        const place = placeOf(current)
        if (!place || inView(place, false))
            return
        // The pinned copy of the group's header stands for the same place; the list moves it out of
        // view once the group's own header stands at the top.
        const pinnedCopy = place.isGroupHeader && place.section === keySection && current.visible && current.enabled
        if (!isHeld(current, place) && !pinnedCopy)
            return
        keyOnto(reveal(stopOf(place), true), place)
    }
    // The keyboard onto the same part of `shown`, the item that stands for its place in view, when
    // that is not the one it is on: the pinned header for a header scrolled out under it.
    function keyOnto(shown, place) {
        if (!shown || shown === place)
            return
        const target = shown.keyControls().find((control) => fileList.roleOf(control, shown) === keyRole)
        if (!target)
            return
        target.forceActiveFocus(Qt.TabFocusReason)
        if (target.activeFocus && target.focusReason !== undefined)
            target.focusReason = Qt.TabFocusReason
    }
    Connections {
        target: list
        function onHeightChanged() {
            Qt.callLater(fileList.keepKeyPlaceInView)
        }
    }
    // The run's row, followed to the end, may have left the keyboard's place out of view: once the
    // run is over and its rows have taken their results, the place is brought back.
    onRunningChanged: if (!running) runOver.restart()
    Timer {
        id: runOver
        interval: 2 * Motion.springDuration
        onTriggered: fileList.keepKeyPlaceInView()
    }

    RunFollower {
        id: follower
        model: fileList.model
        running: fileList.running
        onScrollTo: (row) => fileList.follow(row)
        // The wheel turned: the list goes where the user scrolls it, not on to the run's row.
        onUserTookOverChanged: if (userTookOver) following.stop()
    }

    // Scrolls the list, with the window's spring, until the entry stands in its middle; a scroll
    // still moving goes on from where it is. An entry the list has not made (far from what it shows)
    // has no place it can be scrolled to smoothly: the list goes there at once, as it does while
    // reduced motion is asked for.
    function follow(row) {
        following.stop()
        const item = list.itemAtIndex(row)
        if (Motion.reduceMotion || !list.visible || !item) {
            list.positionViewAtIndex(row, ListView.Center)
            return
        }
        const least = list.originY - list.topMargin
        const most = Math.max(least, list.originY + list.contentHeight + list.bottomMargin - list.height)
        const to = Math.min(most, Math.max(least, item.y + item.height / 2 - list.height / 2))
        if (Math.abs(to - list.contentY) < 0.5)
            return
        following.from = list.contentY
        following.to = to
        following.start()
    }
    NumberAnimation {
        id: following
        objectName: "main.queue.following"
        target: list
        property: "contentY"
        duration: Motion.springDuration
        easing: Motion.spring
    }

    // Files coming and going: a row grows in from nothing and fades in, or fades out and gives up
    // its height, with the window's spring; a group folding or opening does the same with an ease in
    // and out of 0.22 s. At once while reduced motion is asked for. The rows and headers around
    // them are laid out afresh at every step, so they stand where the layout puts them all along:
    // the list's own moving transitions sent a row to where it was to go when it set off and left it
    // there, however the rows above it changed meanwhile, and moved a group's header at once while
    // its rows were still on the way.
    property bool folding: false
    // The group whose fold toggle had Space down as the list made its header anew: the key's release
    // on the new header's toggle is that press's. Let go of once the keyboard rests anywhere else.
    property string carriedSpace: ""
    function toggleCollapsed(section) {
        fileList.folding = true
        fileList.model.toggleCollapsed(section)
    }
    // The list takes its changes in its next layout, before the frame: the fold's timing holds until then.
    Connections {
        target: fileList.folding ? fileList.Window.window : null
        function onAfterAnimating() {
            fileList.folding = false
        }
    }

    // While the pointer rests over the list where the user put it, a row or a group that is removed
    // leaves its place blank rather than let what stood below it move up under the pointer (a second
    // click would land on it: the next row's Remove, or the next group's). The places are held for the
    // pointer where it stood as the list let go of them: they close once it moves on from there (to a
    // chip, the drawer) or leaves the list.
    HoverHandler {
        id: pointer
        objectName: "main.queue.pointer"
    }
    property point heldFor: Qt.point(NaN, NaN)
    function noteRemoval() {
        heldFor = pointer.hovered ? pointer.point.position : Qt.point(NaN, NaN)
    }
    // A move shorter than a drag's start is a hand resting on the mouse, not one going elsewhere.
    readonly property bool pointerStays: {
        const at = pointer.point.position
        return !isNaN(heldFor.x)
            && Math.hypot(at.x - heldFor.x, at.y - heldFor.y) < Application.styleHints.startDragDistance
    }
    readonly property bool pointerRests: pointer.hovered && RestingPointer.isAimed && visible
    readonly property bool holdsPlaces: pointerRests && pointerStays

    ListView {
        id: list
        objectName: "main.queue.list"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        topMargin: 12
        clip: true
        model: fileList.model
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // The list keeps no highlight: its current row is not the keyboard's place. Nor has it a
        // current row at all (set to -1, or it picks the first for itself): a view gives its current
        // row the focus as a fold or a removal moves it, which took the focus from the control the
        // keyboard was on for a moment, and a Space held on that control came to nothing.
        highlightFollowsCurrentItem: false
        currentIndex: -1
        // A model handed to the list once it is made, with rows, gives it a current row again (its
        // first), which it then moves with every fold and removal: taken back at once, focus and all.
        onModelChanged: {
            const given = currentItem
            currentIndex = -1
            if (given)
                given.focus = false
        }
        Keys.onTabPressed: (event) => fileList.tabOn(event, !(event.modifiers & Qt.ShiftModifier))
        Keys.onBacktabPressed: (event) => fileList.tabOn(event, false)
        Keys.onUpPressed: (event) => fileList.stepOn(event, -1)
        Keys.onDownPressed: (event) => fileList.stepOn(event, 1)
        Keys.onPressed: (event) => fileList.pageOn(event)
        onContentYChanged: Qt.callLater(fileList.dropHiddenFocus)
        // The user scrolls: the list goes where they take it, not back to the rows that came in.
        onMovementStarted: settling.stop()
        ScrollBar.vertical: TambleScrollBar {
            parent: fileList
            anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
            policy: ScrollBar.AsNeeded
            // Dragged or clicked by the user, as a flick of the list: no longer brought back to new rows.
            onPressedChanged: if (pressed) settling.stop()
        }

        section.property: "section"
        section.criteria: ViewSection.FullString
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        section.delegate: FileSectionHeader {
            id: header
            required property string section
            // A header whose group has gone is no place for the keyboard, and covers nothing.
            readonly property bool isGroupHeader: !leaving
            width: list.width
            // A group that is removed keeps its header's place, and gives it up, as its rows do theirs.
            height: implicitHeight * presence
            clip: leaving
            z: 2
            // The group's facts as the queue has them: none once the group is gone, when the header
            // keeps showing the last ones while it fades out.
            readonly property var current: {
                fileList.model.revision
                return fileList.model.header(section)
            }
            property var last: ({})
            onCurrentChanged: if (current.identifier !== undefined) last = current
            leaving: current.identifier === undefined
            facts: leaving ? last : current
            onToggleCollapsed: fileList.toggleCollapsed(section)
            onShowOutputs: fileList.model.toggleOutputs(section)
            onRemove: fileList.model.removeGroup(section)
            carriesSpace: fileList.carriedSpace === section
            onSpaceHandedOn: fileList.carriedSpace = section
            onCarriedSpaceTaken: fileList.carriedSpace = ""

            property real presence: 1
            onLeavingChanged: {
                leavingHeader.stop()
                closingHeader.stop()
                if (leaving)
                    fileList.noteRemoval()
                if (!leaving) {
                    // Made again for a group that is there.
                    opacity = 1
                    presence = 1
                } else if (Motion.reduceMotion) {
                    opacity = 0
                    if (!fileList.holdsPlaces)
                        presence = 0
                } else {
                    leavingHeader.start()
                    if (!fileList.holdsPlaces)
                        closingHeader.start()
                }
            }
            Connections {
                target: header.leaving && header.presence > 0 && !closingHeader.running ? fileList : null
                function onHoldsPlacesChanged() {
                    if (fileList.holdsPlaces)
                        return
                    if (Motion.reduceMotion)
                        header.presence = 0
                    else
                        closingHeader.start()
                }
            }
            NumberAnimation {
                id: leavingHeader
                target: header; property: "opacity"; to: 0
                duration: Motion.springDuration; easing: Motion.spring
            }
            NumberAnimation {
                id: closingHeader
                target: header; property: "presence"; to: 0
                duration: Motion.springDuration; easing: Motion.spring
            }
        }

        delegate: Item {
            id: entry

            required property var model
            required property int index
            readonly property bool folded: model.isFolded
            // What the keyboard walks in this entry: the row; a folded group's entry has none, nor
            // has a row that is leaving.
            readonly property Item place: folded || leaving ? null : rowView

            // Whether the row is its group's last, and whether it is its first; as they were, once
            // the row leaves (the model has nothing more to say of it).
            property bool last: false
            property bool first: true
            Binding on last {
                when: !entry.leaving
                value: !!entry.model.isLast
                restoreMode: Binding.RestoreNone
            }
            Binding on first {
                when: !entry.leaving
                value: !entry.model.rowIndex
                restoreMode: Binding.RestoreNone
            }
            width: list.width
            height: Math.max(0, ((folded ? 0 : rowView.height + (last ? 0 : 1)) + (folded || last ? 12 : 0) - given)
                                * presence)

            // How much of the entry is shown: it grows from nothing as it arrives and shrinks to
            // nothing as it leaves, holding its removal until it has. A leaving row first fades
            // out, then gives up its place (at once, unless the list holds it).
            property real presence: 1
            property bool leaving: false
            // What a leaving row hands to the row that takes its place as the group's last: the gap
            // below the card, which that row now draws, less its own hairline.
            property real given: 0
            // A leaving row between rows that stay keeps its share of the card while its place is
            // held: the card reads whole, with one row empty.
            property bool keepsCard: false
            // The list lets go of what stood with a leaving row (its group's header, when it was the
            // first) once the row has gone: the keyboard's place is looked at again then.
            Component.onDestruction: {
                if (fileList && fileList.keyInList)
                    Qt.callLater(fileList.followKeyPlace)
            }
            ListView.onAdd: {
                if (Motion.reduceMotion)
                    return
                entry.clip = true
                entry.presence = 0
                entry.opacity = 0
                ;(fileList.folding ? unfolding : arriving).start()
            }
            ListView.onRemove: {
                entry.leaving = true
                arriving.stop()
                unfolding.stop()
                if (fileList.folding) {
                    if (Motion.reduceMotion)
                        return
                    entry.clip = true
                    entry.ListView.delayRemove = true
                    folding.start()
                    return
                }
                fileList.noteRemoval()
                const groupStays = fileList.model.firstRowOf(entry.ListView.section) >= 0
                if (entry.last && !entry.first && groupStays)
                    entry.given = 12 - 1
                entry.keepsCard = groupStays && !entry.last
                if (Motion.reduceMotion && !fileList.holdsPlaces)
                    return
                entry.clip = true
                entry.ListView.delayRemove = true
                if (Motion.reduceMotion)
                    fading.target.opacity = 0
                else
                    fading.start()
                if (!fileList.holdsPlaces)
                    entry.close()
            }
            function close() {
                if (Motion.reduceMotion) {
                    entry.presence = 0
                    entry.ListView.delayRemove = false
                } else {
                    closing.start()
                }
            }
            Connections {
                target: entry.leaving && entry.ListView.delayRemove && !closing.running && !folding.running ? fileList : null
                function onHoldsPlacesChanged() {
                    if (!fileList.holdsPlaces)
                        entry.close()
                }
            }
            ParallelAnimation {
                id: arriving
                objectName: "main.queue.row.arriving"
                NumberAnimation { target: entry; property: "opacity"; to: 1; duration: Motion.springDuration; easing: Motion.spring }
                NumberAnimation { target: entry; property: "presence"; to: 1; duration: Motion.springDuration; easing: Motion.spring }
                onFinished: {
                    entry.clip = false
                    fileList.arrivalGrown(entry.index)
                }
            }
            ParallelAnimation {
                id: unfolding
                objectName: "main.queue.row.unfolding"
                NumberAnimation { target: entry; property: "opacity"; to: 1; duration: 220; easing.type: Easing.InOutQuad }
                NumberAnimation { target: entry; property: "presence"; to: 1; duration: 220; easing.type: Easing.InOutQuad }
                onFinished: entry.clip = false
            }
            NumberAnimation {
                id: fading
                objectName: "main.queue.row.fading"
                target: entry.keepsCard ? rowView : entry
                property: "opacity"; to: 0
                duration: Motion.springDuration; easing: Motion.spring
            }
            NumberAnimation {
                id: closing
                objectName: "main.queue.row.closing"
                target: entry; property: "presence"; to: 0
                duration: Motion.springDuration; easing: Motion.spring
                onFinished: entry.ListView.delayRemove = false
            }
            ParallelAnimation {
                id: folding
                objectName: "main.queue.row.folding"
                NumberAnimation { target: entry; property: "opacity"; to: 0; duration: 220; easing.type: Easing.InOutQuad }
                NumberAnimation { target: entry; property: "presence"; to: 0; duration: 220; easing.type: Easing.InOutQuad }
                onFinished: entry.ListView.delayRemove = false
            }

            // The row's share of the group's card: square above, rounded below on the last row.
            CardSlice {
                visible: !entry.folded
                width: parent.width
                height: rowView.height + (entry.last ? 0 : 1)
                isTop: false
                isBottom: entry.last
                radius: 14
                fill: TamblePalette.surface
            }

            QueueRowView {
                id: rowView
                readonly property int entryIndex: entry.index
                readonly property string section: entry.model.section
                readonly property string itemID: entry.model.itemID
                // A leaving row takes no clicks or keys, and once faded out no screen reader reads it.
                visible: !entry.folded && !(entry.leaving && (entry.opacity === 0 || opacity === 0))
                enabled: !entry.leaving
                width: parent.width
                index: entry.model.rowIndex
                url: entry.model.url
                fileName: entry.model.fileName
                kind: entry.model.kind
                isPlannable: entry.model.isPlannable
                sizeText: entry.model.sizeText
                overrideName: entry.model.overrideName
                isConverting: entry.model.isConverting
                fraction: entry.model.fraction
                presentation: entry.model.presentation
                canRemove: entry.model.canRemove
                canRerun: entry.model.canRerun
                alwaysShowsActions: AccessibilityState.isActive
                onCompare: fileList.model.compare(entry.model.itemID)
                onReveal: fileList.model.reveal(entry.model.itemID)
                onRemove: fileList.model.removeItem(entry.model.itemID)
                onRerun: fileList.model.rerun(entry.model.itemID)
            }

            TambleDivider {
                visible: !entry.folded && !entry.last
                y: rowView.height
                x: 64
                width: parent.width - 64 - 1
                color: TamblePalette.hairline
            }
        }
    }
}
