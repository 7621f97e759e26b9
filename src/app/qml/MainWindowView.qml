import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The content of the main window: the toolbar over the screen the router shows. Over the queue:
// the one notice that applies, the folder bar, and the drop well while the queue is empty, else
// the file list (beside the drawer of the group it opened) over the run bar. The history, a past
// run and the comparison of a file cover the queue. Files dropped anywhere go to the queue;
// Escape closes the top screen, else the drawer, else stops a scan or the run.
Rectangle {
    id: view
    objectName: "main.view"

    property QtObject queue
    // MainWindowController: work, drops, pastes and the notices' actions.
    property QtObject controller
    property QtObject router: MainRouter
    // Text is being edited somewhere: Return belongs to it.
    property bool typing: false

    readonly property bool hasWork: controller ? controller.hasWork : false
    // The run's whole percent while the progress strip shows it, for the window's title.
    readonly property string windowSubtitle: queueBody.item ? queueBody.item.windowSubtitle : ""
    readonly property bool isTargeted: drop.isTargeted
    readonly property string routeKind: router && router.depth > 0 ? router.currentKind : ""
    // The queue's commands (the menus', the run bar's keys) act on the queue only while it shows.
    readonly property bool queueCovered: !!router && router.coversQueue

    // The screens besides the queue, and the drawer, are loaded from their own files the first time
    // they are shown, so starting the window compiles none of them (nor the preset editor).
    property var screens: ({})
    function screen(file) {
        if (!screens[file])
            screens[file] = Qt.createComponent(file)
        return screens[file]
    }

    signal chooseFiles()
    signal chooseFolder()
    signal presetsRequested()
    signal settingsRequested()
    signal quitRequested()

    color: TamblePalette.windowBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        MainToolbar {
            id: toolbar
            Layout.fillWidth: true
            router: view.router
            onPresetsRequested: view.presetsRequested()
            onSettingsRequested: view.settingsRequested()
            onQuitRequested: view.quitRequested()
        }

        // The history and the comparison cover the queue, which stays as it was beneath them: its
        // list, its drawer and their state are there again when the user comes back. Covered, it
        // takes no keys, clicks or screen reader's actions and is out of the Tab order.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: queueBody
                objectName: "main.queue"
                anchors.fill: parent
                // Shown as soon as it is the screen again, while it fades in: the control that had the
                // focus takes it back at once.
                visible: opacity > 0 || view.routeKind === ""
                enabled: view.routeKind === ""
                sourceComponent: queueScreen
            }
            Loader {
                id: body
                objectName: "main.body"
                anchors.fill: parent
                opacity: 0
                // A screen that has been closed stays while it fades out, showing what it showed.
                active: view.routeKind !== "" || opacity > 0
                enabled: view.routeKind !== ""
                sourceComponent: active ? view.screen(view.bodyKind === "compare" ? "CompareScreen.qml" : "HistoryScreen.qml")
                                        : null
            }
        }
    }

    // The route the covering screen shows: the router's, held while that screen fades out.
    property string bodyKind: ""
    property string bodyId: ""
    // A change of screen fades: the screen coming in over the one going, with an ease in and out
    // of 0.22 s; at once while reduced motion is asked for.
    readonly property ParallelAnimation routeFade: routeFade
    ParallelAnimation {
        id: routeFade
        objectName: "main.route.fade"
        NumberAnimation { id: queueFade; target: queueBody; property: "opacity"; duration: 220; easing.type: Easing.InOutQuad }
        NumberAnimation { id: bodyFade; target: body; property: "opacity"; duration: 220; easing.type: Easing.InOutQuad }
    }
    function showRoute() {
        const kind = view.router && view.router.depth > 0 ? view.router.currentKind : ""
        const id = kind !== "" ? view.router.currentId : ""
        // Another covering screen, or another run in it, comes in from nothing over the queue.
        const bodyChanged = kind !== "" && (kind !== view.bodyKind || id !== view.bodyId)
        routeFade.stop()
        if (kind !== "") {
            view.bodyKind = kind
            view.bodyId = id
        }
        queueFade.to = kind === "" ? 1 : 0
        bodyFade.to = kind === "" ? 0 : 1
        if (Motion.reduceMotion || !view.visible) {
            queueBody.opacity = queueFade.to
            body.opacity = bodyFade.to
            return
        }
        queueFade.from = queueBody.opacity
        bodyFade.from = bodyChanged ? 0 : body.opacity
        body.opacity = bodyFade.from
        routeFade.start()
    }
    Component.onCompleted: showRoute()

    // A place in the column above the files that takes the height of what it shows, or keeps the
    // height it has while `holds` (what it shows may then lie over what follows it, or leave it
    // blank), and takes the new one with the window's spring once it holds no more.
    component HeldPlace: Item {
        id: place
        property real natural: 0
        property bool holds: false
        Layout.fillWidth: true
        Component.onCompleted: implicitHeight = natural
        onNaturalChanged: if (!holds) settle(false)
        // Held again on its way: it stays where it has come to.
        onHoldsChanged: holds ? opening.stop() : settle(true)
        function settle(smoothly) {
            opening.stop()
            if (smoothly && !Motion.reduceMotion && place.visible && implicitHeight !== natural) {
                opening.from = implicitHeight
                opening.to = natural
                opening.start()
            } else {
                implicitHeight = natural
            }
        }
        NumberAnimation {
            id: opening
            target: place
            property: "implicitHeight"
            duration: Motion.springDuration
            easing: Motion.spring
        }
    }

    Component {
        id: queueScreen

        ColumnLayout {
            id: queueScreenItem
            objectName: "main.queue.screen"
            spacing: 0

            readonly property string windowSubtitle: runBar.item ? runBar.item.windowSubtitle : ""

            // Where the keyboard goes into the queue: the list as a whole while there is work (Return
            // then still converts), else the first control of what shows (the drop well), never the
            // run bar's buttons.
            function focusEntry() {
                const files = split.item ? split.item.filesItem : null
                if (view.hasWork && files && files.visible && files.takeFocus())
                    return true
                const first = queueScreenItem.nextItemInFocusChain(true)
                if (first && view.isWithin(first, queueScreenItem) && !view.inRunBar(first)) {
                    view.focusShown(first)
                    return true
                }
                return false
            }
            // The control that had the focus over the queue takes it back; a control on one of the
            // file list's places is first brought into view by the list (what came above it
            // meanwhile, a notice or a folder, may have moved it out). The list as a whole keeps it
            // as it is: Return there converts.
            function focusKept(kept) {
                const files = split.item ? split.item.filesItem : null
                if (files && files.visible && kept !== files && view.isWithin(kept, files) && files.returnKeyboard())
                    return
                view.focusShown(kept)
            }

            // A notice or a folder that comes or goes above the files moves them, and their drawer,
            // only while the pointer is away from them: while it rests where the user put it over the
            // files, the drawer, the folders or the notice, a place that empties stays blank, and a
            // notice that comes lies over what is below it, so that nothing moves under the pointer
            // (a click aimed at a group's chip would open a row's comparison). Once the pointer has
            // left, the places take their new heights with the window's spring.
            HoverHandler {
                id: pointer
                objectName: "main.queue.pointer"
            }
            readonly property bool holdsPlaces: pointer.hovered && RestingPointer.isAimed && view.hasWork
                                                && pointer.point.position.y < workDivider.y

            HeldPlace {
                id: noticePlace
                // A notice that comes while the place is held lies over the folders and the files
                // below, unless it would come under the pointer: it waits for its room then.
                z: 2
                holds: parent.holdsPlaces
                natural: notice.visible ? notice.height : 0
                clip: holds && pointer.point.position.y < y + natural

                Loader {
                    id: notice
                    objectName: "main.notice.slot"
                    width: parent.width
                    visible: wanted
                    readonly property bool wanted: noticeKind !== ""
                    readonly property string noticeKind: {
                        if (!view.queue || !view.controller)
                            return ""
                        if (view.controller.needsFolderAccess)
                            return "no_access"
                        if (view.queue.undoNotice !== "")
                            return "undo"
                        if (view.queue.undoConfirmation !== "")
                            return "undone"
                        if (view.queue.isScanning)
                            return "scan"
                        if (view.queue.emptyFolderName !== "")
                            return "empty"
                        if (view.queue.ceilingFolderName !== "")
                            return "ceiling"
                        return ""
                    }
                    // Made from its own file the first time a notice applies, not with the window; once
                    // made it stays, hidden while no notice applies.
                    function make() {
                        if (wanted && !item)
                            setSource("QueueNotice.qml", {view: view, slot: notice})
                    }
                    onWantedChanged: make()
                    Component.onCompleted: make()
                }
            }

            // The dropped folders (FolderBar.qml), made with the first folder the queue takes in: a
            // start neither makes nor loads it. Once made it stays. A folder that comes while the place
            // is held waits below the folders shown for its room, rather than lie over the files.
            HeldPlace {
                clip: true
                holds: parent.holdsPlaces
                natural: folderBar.visible ? folderBar.height : 0

                Loader {
                    id: folderBar
                    width: parent.width
                    visible: !!item && item.rowCount > 0
                    readonly property bool wanted: !!view.controller && view.controller.folderBar.count > 0
                    function make() {
                        if (wanted && !item)
                            setSource("qrc:/qt/qml/Tamble/MainWindow/FolderBar.qml", {model: view.controller.folderBar})
                    }
                    onWantedChanged: make()
                    Component.onCompleted: make()
                }
            }

            // As work comes and goes the window moves to its new size with its spring, and what
            // the queue shows now fades in with it.
            NumberAnimation {
                id: workIn
                targets: [split, workDivider, runBar]
                property: "opacity"
                from: 0
                to: 1
                duration: Motion.springDuration
                easing: Motion.spring
            }
            NumberAnimation {
                id: wellIn
                target: well
                property: "opacity"
                from: 0
                to: 1
                duration: Motion.springDuration
                easing: Motion.spring
            }
            Connections {
                target: view
                function onHasWorkChanged() {
                    workIn.complete()
                    wellIn.complete()
                    if (!Motion.reduceMotion && view.visible)
                        (view.hasWork ? workIn : wellIn).restart()
                }
            }

            // An empty queue: the well between two flexible spaces. Made while the queue is empty: a
            // shown batch keeps no hidden well (its large rounded card is a picture the software
            // renderer keeps).
            Loader {
                id: well
                active: !view.hasWork
                visible: active
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: Item {
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width
                        // A window at its least height takes the well's padding, never the button below it.
                        height: Math.min(parent.height, implicitHeight)
                        spacing: 8
                        DropWell {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumHeight: implicitHeight - 24
                            onChoose: view.chooseFiles()
                        }
                        TambleTertiaryButton {
                            objectName: "main.browse_folder"
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTrId("main.drop.choose_folder")
                            Accessible.name: text
                            onClicked: view.chooseFolder()
                        }
                    }
                }
            }

            // The files beside the drawer of the group they opened (QueueSplit.qml), and below them
            // the run bar, are made the first time the queue has work: a start on an empty queue
            // neither makes nor loads them. Once made they stay.
            Loader {
                id: split
                visible: view.hasWork
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property bool wanted: view.hasWork
                function make() {
                    if (wanted && !item)
                        setSource("QueueSplit.qml", {view: view})
                }
                onWantedChanged: make()
                Component.onCompleted: make()
            }

            TambleDivider {
                id: workDivider
                visible: view.hasWork
                Layout.fillWidth: true
                color: TamblePalette.hairline
            }

            Loader {
                id: runBar
                visible: view.hasWork
                Layout.fillWidth: true
                readonly property bool wanted: view.hasWork
                function make() {
                    if (wanted && !item)
                        setSource("qrc:/qt/qml/Tamble/MainWindow/RunBar.qml",
                                  {queue: view.queue, typing: view.typing, covered: view.queueCovered})
                }
                onWantedChanged: make()
                Component.onCompleted: make()
                Binding {
                    target: runBar.item
                    when: runBar.item !== null
                    property: "typing"
                    value: view.typing
                }
                Binding {
                    target: runBar.item
                    when: runBar.item !== null
                    property: "covered"
                    value: view.queueCovered
                }
            }
        }
    }

    // Files dragged over the window: the highlight says what they are; a drop takes them in and
    // shows the queue.
    FileDropArea {
        id: drop
        anchors.fill: parent
        onUrlsDropped: (urls) => view.controller.drop(urls)
    }

    Item {
        objectName: "main.drop.highlight"
        anchors.fill: parent
        opacity: drop.isTargeted ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(TamblePalette.accent.r, TamblePalette.accent.g, TamblePalette.accent.b, 0.08)
        }
        // Made while files are dragged over the window only: the window-sized picture the outline
        // is painted into, and its texture, would otherwise be kept all the time.
        Loader {
            objectName: "main.drop.outline"
            anchors.fill: parent
            anchors.margins: 12
            active: parent.visible
            sourceComponent: DropOutline {
                radius: 13
                color: TamblePalette.accent
            }
        }
        // What the dragged files are (DropSummary.qml), made with the first drag over the window, not
        // with the window; once made it stays.
        Loader {
            anchors.centerIn: parent
            readonly property bool wanted: parent.visible
            function make() {
                if (wanted && !item)
                    setSource("DropSummary.qml", {drop: drop})
            }
            onWantedChanged: make()
            Component.onCompleted: make()
        }
    }

    // The focus follows the screens: into the one that covers the queue, and back to where it was
    // over the queue when that one closes (else to the queue's first control), its ring shown.
    // What held the focus over the queue is noted as the focus moves there.
    property Item queueFocus: null
    // Its name too: a view the screen covered may make its controls anew (the drawer's editor), and
    // the control of that name takes the focus back in its place.
    property string queueFocusName: ""
    function shownNamed(root, name) {
        const found = []
        const look = (item) => {
            if (!item || !item.visible || found.length > 1)
                return
            if (item.objectName === name && item.enabled)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                look(item.children[i])
        }
        look(root)
        // Only a name that stands for one control, and never one whose press loses something.
        const item = found.length === 1 ? found[0] : null
        return item && (item.pressEffect === undefined || item.pressEffect === PressEffect.None) ? item : null
    }
    function isWithin(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }
    function focusShown(item) {
        item.forceActiveFocus(Qt.TabFocusReason)
        // Qt gives the focus back to the queue's item as the queue is enabled again, for a reason
        // that draws no ring; the item has it already, so the call above changed nothing.
        if (item.activeFocus && item.focusReason !== undefined)
            item.focusReason = Qt.TabFocusReason
    }
    // A screen's lists make their items as they are first laid out, for the window's next frame: the
    // focus waits for it when the screen has no control yet.
    property bool focusWaits: false
    function placeFocus(lastTry) {
        const window = view.Window.window
        view.focusWaits = false
        if (!window || !view.router)
            return
        const current = window.activeFocusItem
        if (view.router.depth > 0) {
            if (!body.item || (current && current.visible && isWithin(current, body.item)))
                return
            // A past run opens with its Undo first, which a second Return would press: its Back
            // takes the focus instead.
            const first = view.routeKind === "historyRun" ? null : body.item.nextItemInFocusChain(true)
            if (first && isWithin(first, body.item))
                focusShown(first)
            else if (!lastTry && view.routeKind !== "historyRun")
                view.focusWaits = true
            else if (toolbar.backButton)
                focusShown(toolbar.backButton)
            return
        }
        let kept = view.queueFocus
        if ((!kept || !kept.visible) && view.queueFocusName !== "")
            kept = shownNamed(queueBody.item, view.queueFocusName)
        if (kept && kept.visible && kept.enabled && isWithin(kept, view))
            queueBody.item ? queueBody.item.focusKept(kept) : focusShown(kept)
        else if (queueBody.item)
            queueBody.item.focusEntry()
    }
    function inRunBar(item) {
        for (let at = item; at; at = at.parent) {
            if (at.objectName === "main.run.bar")
                return true
        }
        return false
    }
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const current = view.Window.activeFocusItem
            // Not the emptied loader of a screen that closed, which Qt leaves the focus on until it
            // is placed again.
            if (view.router && view.router.depth === 0 && current && current.visible && view.isWithin(current, view)
                    && !view.isWithin(current, body)) {
                view.queueFocus = current
                view.queueFocusName = current.objectName
            }
        }
    }

    // A control that went away while it held the focus, and what still shows around it (see the
    // program's focus keeper): a screen over the queue gives the focus to its first control (a past
    // run to its Back); a screen that went away whole, or the window without a focus, to where the
    // keyboard was over the queue, else into the queue. Nearer views keep their own places.
    function restoreKeyboardFocus(from) {
        const window = view.Window.window
        if (!window || !view.visible)
            return false
        const whole = !from || !isWithin(from, view) || from === view || from === queueBody || from === body
                      || from === queueBody.item || from === body.item
        // A past run's own control that went away (its Undo, once done) leaves the keyboard on Back,
        // where the run gave it as it opened: not on a door of the toolbar, which opens or ends
        // something else.
        if (!whole && view.routeKind === "historyRun" && isWithin(from, body) && toolbar.backButton
                && toolbar.backButton.visible) {
            focusShown(toolbar.backButton)
            return true
        }
        if (!whole)
            return false
        placeFocus(true)
        const current = window.activeFocusItem
        return !!current && current.visible && isWithin(current, view)
    }
    Connections {
        target: view.router
        function onPathChanged() {
            view.showRoute()
            view.focusWaits = false
            Qt.callLater(view.placeFocus, false)
        }
    }
    Connections {
        target: view.focusWaits ? view.Window.window : null
        function onAfterAnimating() {
            view.placeFocus(true)
        }
    }

    // Escape: the top screen, the drawer, a scan, the run; nothing to escape leaves the key alone.
    // A run is stopped only once the user says so, as Quit asks first.
    Shortcut {
        objectName: "main.escape"
        sequence: "Escape"
        enabled: !!view.queue && !!view.router
                 && (view.router.depth > 0 || view.router.drawerIdentifier !== ""
                     || view.queue.phaseName === "running" || view.queue.isScanning)
        onActivated: {
            if (view.router.depth === 0 && view.router.drawerIdentifier === ""
                    && view.queue.phaseName === "running") {
                stopDialogSlot.make()
                stopDialogSlot.item.open()
            } else {
                view.controller.escape()
            }
        }
    }

    // Made the first time Escape asks, not with the window, which neither makes nor loads it
    // (StopQuestion.qml) for its first frame; once made it stays.
    Loader {
        id: stopDialogSlot
        anchors.fill: parent
        function make() {
            if (!item)
                setSource("StopQuestion.qml", {view: view, slot: stopDialogSlot})
        }
    }
}
