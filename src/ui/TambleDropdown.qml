import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The program's pop-up chooser: a field-like trigger showing the current choice and, on a click
// (or Space, Return or Down once Tab has reached it), a menu of the options grouped in sections;
// choosing one writes `selection`. The menu opens below the trigger, above it when only there it
// fits, and otherwise scrolls within the window. Up and Down move through its options, Return
// or Space chooses, Escape closes.
// A section is {title (optional), options: [{value, title, symbol (optional)}]}.
Item {
    id: control

    property var selection
    property var sections: []
    // Replaces the selected option's title and symbol on the trigger.
    property string title: ""
    property string symbol: ""
    property bool showsSymbol: true
    // A fixed width of the trigger; 0 lets it fill what it is offered, at least `minWidth`.
    property real fixedWidth: 0
    property real minWidth: 132
    property string accessibilityID: ""
    // What the control sets, as a screen reader names it before the current choice.
    property string label: ""
    // A view appended at the end of the menu, after a divider.
    property Component extra: null

    readonly property bool hovered: hover.hovered
    // The option the keyboard is on in the open menu (an index into `entries`), -1 for none.
    property int currentEntry: -1
    property bool openedByKeyboard: false
    readonly property bool showsPointingHand: hovered && enabled
    readonly property var selectedOption: {
        for (const section of sections) {
            for (const option of section.options) {
                if (option.value === selection)
                    return option
            }
        }
        return null
    }
    readonly property string triggerTitle: title !== "" ? title : selectedOption ? selectedOption.title : ""
    readonly property string triggerSymbol: !showsSymbol ? "" : symbol !== "" ? symbol
                                            : selectedOption && selectedOption.symbol ? selectedOption.symbol : ""
    // The menu's rows: section headers, options and dividers, in order.
    readonly property var entries: {
        const rows = []
        for (let s = 0; s < sections.length; ++s) {
            const section = sections[s]
            const titled = section.title !== undefined && section.title !== ""
            if (titled)
                rows.push({kind: "header", title: section.title})
            for (let o = 0; o < section.options.length; ++o)
                rows.push({kind: "option", option: section.options[o], id: s + "." + o})
            if (!titled && s < sections.length - 1)
                rows.push({kind: "divider"})
        }
        return rows
    }

    // The trigger is as wide as its widest option needs, so no choice is cut short and the width
    // does not jump between choices; a fixed width is the least it takes.
    readonly property real widestOption: {
        let widest = 0
        for (const section of sections) {
            for (const option of section.options)
                widest = Math.max(widest, metrics.advanceWidth(option.title))
        }
        return Math.ceil(widest)
    }
    readonly property real neededWidth: 8 + (triggerSymbol !== "" ? 20 : 0) + widestOption + 4 + chevron.implicitWidth + 4 + 8
    readonly property real leastWidth: fixedWidth > 0 ? fixedWidth : minWidth

    objectName: accessibilityID
    implicitWidth: Math.max(leastWidth, neededWidth)
    implicitHeight: 32
    Layout.fillWidth: fixedWidth <= 0
    Layout.minimumWidth: leastWidth
    Layout.maximumWidth: fixedWidth > 0 ? Math.max(fixedWidth, neededWidth) : Number.POSITIVE_INFINITY
    activeFocusOnTab: true
    // Return and Space open the menu: a window's Return shortcut leaves them to the dropdown.
    readonly property bool usesReturnKey: true
    Accessible.role: Accessible.ComboBox
    Accessible.name: label !== "" ? label + ", " + triggerTitle : triggerTitle

    function choose(value) {
        selection = value
        menu.close()
    }
    function optionEntries() {
        const indices = []
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].kind === "option")
                indices.push(i)
        }
        return indices
    }
    // Opens the menu with the keyboard on the selected option (or the first).
    function openMenu() {
        openedByKeyboard = false
        const options = optionEntries()
        let current = options.length > 0 ? options[0] : -1
        for (const i of options) {
            if (entries[i].option.value === selection) {
                current = i
                break
            }
        }
        currentEntry = current
        menu.open()
    }
    function moveCurrent(step) {
        const options = optionEntries()
        if (options.length === 0)
            return
        const at = options.indexOf(currentEntry)
        const next = at < 0 ? (step > 0 ? 0 : options.length - 1) : Math.max(0, Math.min(options.length - 1, at + step))
        currentEntry = options[next]
        scroller.reveal(currentEntry)
    }

    // Return is taken ahead of a window's Return shortcut (the presets window's Save), so that it
    // opens the menu as it does everywhere else.
    Keys.onShortcutOverride: (event) => {
        event.accepted = control.enabled && !menu.opened
                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
    }
    Keys.onPressed: (event) => {
        if (!control.enabled || menu.opened)
            return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            control.openMenu()
            control.openedByKeyboard = true
            event.accepted = true
        }
    }

    FontMetrics {
        id: metrics
        font: Typography.body
    }

    Rectangle {
        id: trigger
        objectName: "trigger"
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 16
        radius: 10
        color: TamblePalette.fieldBackground
        border.width: 1
        border.color: control.hovered ? TamblePalette.controlBorderHover : TamblePalette.controlBorder
        Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Glyph {
                objectName: "symbolSlot"
                visible: control.triggerSymbol !== ""
                name: control.triggerSymbol
                font: Typography.body
                color: TamblePalette.accent
                Layout.preferredWidth: 16
                Layout.rightMargin: 4
                Accessible.ignored: true
            }
            Text {
                objectName: "title"
                text: control.triggerTitle
                font: Typography.body
                color: TamblePalette.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Layout.rightMargin: 4
            }
            Glyph {
                id: chevron
                name: "chevron.up.chevron.down"
                font.family: Typography.detail.family
                font.pointSize: Typography.detail.pointSize
                font.weight: Font.DemiBold
                color: TamblePalette.textTertiary
            }
        }

        TapHandler {
            onTapped: menu.opened ? menu.close() : control.openMenu()
        }
        HoverHandler {
            id: hover
            cursorShape: control.showsPointingHand ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    FocusRing {
        target: control
    }

    Popup {
        id: menu
        objectName: "menu"

        // Where the menu goes, worked out as it opens: below the trigger when it fits there,
        // above when only there, else on the roomier side at the height left, scrolling.
        readonly property real gap: 2
        readonly property real edge: 8
        readonly property real neededHeight: list.implicitHeight + topPadding + bottomPadding
        property bool above: false
        property real fittedHeight: neededHeight

        function place() {
            const window = control.Window.window
            const windowHeight = window ? window.height : Number.POSITIVE_INFINITY
            const top = control.mapToItem(null, 0, 0).y
            const below = windowHeight - (top + control.height + gap) - edge
            const over = top - gap - edge
            if (neededHeight <= below || below >= over) {
                above = false
                fittedHeight = Math.min(neededHeight, Math.max(below, 0))
            } else {
                above = true
                fittedHeight = Math.min(neededHeight, Math.max(over, 0))
            }
        }

        y: above ? -fittedHeight - gap : control.height + gap
        height: fittedHeight
        // Room for the mark, the widest title and a scroll bar; within the window's width, and moved
        // left where it would run past the window's right edge.
        width: {
            const window = control.Window.window
            const wanted = Math.max(control.width, 160, control.widestOption + 52)
            return window ? Math.min(wanted, window.width - 2 * edge) : wanted
        }
        leftMargin: edge
        rightMargin: edge
        padding: 4
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onAboutToShow: place()
        onOpened: scroller.reveal(control.currentEntry)
        onClosed: {
            control.currentEntry = -1
            // The keyboard goes on from the dropdown it opened.
            if (control.openedByKeyboard)
                control.forceActiveFocus(Qt.PopupFocusReason)
            control.openedByKeyboard = false
        }
        background: Rectangle {
            radius: 10
            color: TamblePalette.surface
            border.width: 1
            border.color: TamblePalette.controlBorder
        }

        contentItem: Flickable {
            id: scroller
            objectName: "menuScroller"
            clip: true
            contentWidth: width
            contentHeight: list.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: TambleScrollBar { policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            focus: true

            // Scrolls the entry at that index into view.
            function reveal(index) {
                const entry = index >= 0 ? options.itemAt(index) : null
                if (!entry)
                    return
                if (entry.y < contentY)
                    contentY = entry.y
                else if (entry.y + entry.height > contentY + height)
                    contentY = entry.y + entry.height - height
            }

            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down) {
                    control.moveCurrent(1)
                } else if (event.key === Qt.Key_Up) {
                    control.moveCurrent(-1)
                } else if (event.key === Qt.Key_Home) {
                    control.currentEntry = -1
                    control.moveCurrent(1)
                } else if (event.key === Qt.Key_End) {
                    control.currentEntry = -1
                    control.moveCurrent(-1)
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    if (control.currentEntry >= 0)
                        control.choose(control.entries[control.currentEntry].option.value)
                } else if (event.key === Qt.Key_Escape) {
                    menu.close()
                } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                    menu.close()
                } else {
                    return
                }
                event.accepted = true
            }

            Column {
                id: list
                width: scroller.width

                Repeater {
                    id: options
                    model: control.entries
                    delegate: Item {
                        id: entry
                        required property var modelData
                        required property int index
                        readonly property bool isOption: modelData.kind === "option"
                        readonly property bool checked: isOption && modelData.option.value === control.selection
                        readonly property bool isCurrent: isOption && control.currentEntry === index
                        objectName: isOption ? control.accessibilityID + ".option." + modelData.id
                                             : modelData.kind
                        width: list.width
                        implicitWidth: entryRow.implicitWidth + 16
                        height: modelData.kind === "divider" ? 9 : 28

                        Rectangle {
                            visible: entry.modelData.kind === "divider"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: TamblePalette.hairline
                        }
                        Rectangle {
                            objectName: "highlight"
                            visible: entry.isOption && (optionHover.hovered || entry.isCurrent)
                            anchors.fill: parent
                            radius: 6
                            color: entry.isCurrent ? TamblePalette.accentSoft : TamblePalette.hoverFill
                        }
                        Row {
                            id: entryRow
                            visible: entry.modelData.kind !== "divider"
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            spacing: 6
                            Glyph {
                                objectName: "mark"
                                visible: entry.isOption
                                width: 14
                                name: entry.checked ? "checkmark"
                                      : entry.isOption && entry.modelData.option.symbol ? entry.modelData.option.symbol : ""
                                font: Typography.body
                                color: entry.checked ? TamblePalette.accent : TamblePalette.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: entry.isOption ? entry.modelData.option.title : (entry.modelData.title || "")
                                font: entry.isOption ? Typography.body : Typography.eyebrow
                                color: entry.isOption ? TamblePalette.textPrimary : TamblePalette.textTertiary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        HoverHandler {
                            id: optionHover
                            enabled: entry.isOption
                            cursorShape: Qt.PointingHandCursor
                        }
                        // Taken alone: a tap shared with what lies under the list (another dropdown's
                        // trigger) would open that one's menu as this one closes.
                        TapHandler {
                            enabled: entry.isOption
                            gesturePolicy: TapHandler.ReleaseWithinBounds
                            onTapped: control.choose(entry.modelData.option.value)
                        }
                        Accessible.role: entry.isOption ? Accessible.MenuItem : Accessible.StaticText
                        Accessible.name: entry.isOption ? entry.modelData.option.title : (entry.modelData.title || "")
                        Accessible.checked: entry.checked
                        Accessible.focused: entry.isCurrent
                    }
                }

                Loader {
                    active: control.extra !== null
                    visible: active
                    width: parent.width
                    sourceComponent: Column {
                        width: list.width
                        Item {
                            width: parent.width
                            height: 9
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width
                                height: 1
                                color: TamblePalette.hairline
                            }
                        }
                        Loader { sourceComponent: control.extra }
                    }
                }
            }
        }
    }
}
