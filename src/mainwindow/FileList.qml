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

    // Files just added: the focus moves to the list when it was on a control that went away with
    // the empty queue (the drop well) or on none, never onto a row's button. Once shown and laid
    // out; the timer goes with the list.
    Timer {
        id: focusTaker
        interval: 0
        onTriggered: {
            const window = fileList.Window.window
            if (!fileList.visible || !window)
                return
            const current = window.activeFocusItem
            // None, a hidden control, or a container (the window's own items) rather than a control.
            if (!current || !current.visible || !current.activeFocusOnTab)
                list.forceActiveFocus()
        }
    }
    onVisibleChanged: if (visible) focusTaker.restart()
    Component.onCompleted: focusTaker.restart()

    // Tab walks the list as it reads, top to bottom: a group's header, then its rows. The list makes
    // headers and rows in whatever order it needs them, and the tab order follows the order of the
    // items, so they are put in the order of their places whenever those may have changed.
    function orderForTab() {
        FocusOrder.followPlaces(list.contentItem)
    }
    Connections {
        target: list.contentItem
        function onChildrenChanged() { Qt.callLater(fileList.orderForTab) }
    }

    // The list takes the focus when files arrive, and hands it to its current row's container,
    // neither of them a tab stop: left to Qt, Tab from there would start over from the window's
    // first control. Tab goes to the list's first control instead, Shift+Tab to the one before it.
    function tabOn(event, forward) {
        const window = fileList.Window.window
        const current = window ? window.activeFocusItem : null
        if (!current || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            event.accepted = false
            return
        }
        const from = current === list.currentItem ? list : current
        const next = from.nextItemInFocusChain(forward)
        if (!next || next === current) {
            event.accepted = false
            return
        }
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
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
        keyNavigationEnabled: true
        Keys.onTabPressed: (event) => fileList.tabOn(event, !(event.modifiers & Qt.ShiftModifier))
        Keys.onBacktabPressed: (event) => fileList.tabOn(event, false)
        onCountChanged: Qt.callLater(fileList.orderForTab)
        onContentHeightChanged: Qt.callLater(fileList.orderForTab)
        onContentYChanged: Qt.callLater(fileList.orderForTab)
        ScrollBar.vertical: TambleScrollBar {
            parent: fileList
            anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
            policy: ScrollBar.AsNeeded
        }

        section.property: "section"
        section.criteria: ViewSection.FullString
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        section.delegate: FileSectionHeader {
            required property string section
            width: list.width
            z: 2
            facts: {
                fileList.model.revision
                return fileList.model.header(section)
            }
            onToggleCollapsed: fileList.model.toggleCollapsed(section)
            onShowOutputs: fileList.model.toggleOutputs(section)
            onRemove: fileList.model.removeGroup(section)
        }

        delegate: Item {
            id: entry

            required property var model
            required property int index
            readonly property bool folded: model.isFolded

            width: list.width
            height: (folded ? 0 : rowView.height + (model.isLast ? 0 : 1)) + (folded || model.isLast ? 12 : 0)

            // The row's share of the group's card: square above, rounded below on the last row.
            CardSlice {
                visible: !entry.folded
                width: parent.width
                height: rowView.height + (entry.model.isLast ? 0 : 1)
                isTop: false
                isBottom: entry.model.isLast
                radius: 14
                fill: TamblePalette.surface
            }

            QueueRowView {
                id: rowView
                visible: !entry.folded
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
                visible: !entry.folded && !entry.model.isLast
                y: rowView.height
                x: 64
                width: parent.width - 64 - 1
                color: TamblePalette.hairline
            }
        }
    }
}
