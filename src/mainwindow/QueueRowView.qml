import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// One queued file: its thumbnail (or type icon for a rejected file) with a status badge, its name,
// own-target badge and size, and one status line per output. Waiting rows dim, the converting row
// lights up with a ring and a progress line. Clicking opens its comparison; the ellipsis and the
// context menu offer compare, reveal, convert again and remove.
Item {
    id: row

    property url url
    property string fileName: ""
    property string kind: "image"
    property bool isPlannable: true
    property string sizeText: ""
    property string overrideName: ""
    property bool isConverting: false
    property var fraction: undefined
    property int index: 0
    // QueueRowPresentation of the item.
    property var presentation: ({lines: [], badge: "none", isQueued: false})
    // Which actions the row offers.
    property bool canCompare: true
    property bool canReveal: true
    property bool canRemove: true
    property bool canRerun: false
    // Assistive technologies are running: the ellipsis stays shown.
    property bool alwaysShowsActions: false

    signal compare()
    signal reveal()
    signal remove()
    signal rerun()

    readonly property string prefix: "main.queue.row." + index
    readonly property bool hovering: hover.hovered
    readonly property bool isQueued: !!presentation.isQueued
    // Return on the focused row opens its comparison, as a click does; it converts nothing.
    readonly property bool usesReturnKey: true

    // What the keyboard walks in the row, in order: the row itself, then its buttons. The file list
    // moves the focus along them (none is a stop of the window's own Tab order).
    function keyControls() {
        return [row, more, removeButton].filter((control) => control.visible && control.enabled)
    }

    objectName: prefix
    implicitHeight: Math.max(58, content.implicitHeight + 16)
    opacity: isQueued ? 0.55 : 1
    // Waiting and converting come and go with the window's spring; hovering with the controls' ease.
    Behavior on opacity {
        enabled: !Motion.reduceMotion
        NumberAnimation { objectName: "queueRow.queuedMotion"; duration: Motion.springDuration; easing: Motion.spring }
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: presentation.accessibilitySummary || ""
    Accessible.focusable: true
    Keys.onSpacePressed: if (row.canCompare) row.compare()
    Keys.onReturnPressed: if (row.canCompare) row.compare()
    Keys.onEnterPressed: if (row.canCompare) row.compare()

    function tokenColor(token) {
        return TamblePalette[token] !== undefined ? TamblePalette[token] : TamblePalette.textSecondary
    }

    Rectangle {
        objectName: row.prefix + ".background"
        anchors.fill: parent
        color: !row.isConverting && row.hovering ? TamblePalette.hoverFill : "transparent"
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration } }
    }
    Rectangle {
        objectName: row.prefix + ".converting"
        anchors.fill: parent
        color: TamblePalette.accentSoft
        opacity: row.isConverting ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: !Motion.reduceMotion
            NumberAnimation { objectName: "queueRow.convertingMotion"; duration: Motion.springDuration; easing: Motion.spring }
        }
    }

    HoverHandler { id: hover }
    MouseArea {
        objectName: row.prefix + ".click"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: row.hovering && row.canCompare ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                row.popupMenu()
            else if (row.canCompare)
                row.compare()
        }
    }

    // The ellipsis, over the title line's trailing spacer while the pointer is on the row. Hidden, it
    // stays in the tab order, and shows while it has the keyboard focus. It stands left of Remove and
    // above it, so it comes before it in the tab order (made before the row's content, drawn over it).
    Rectangle {
        z: 1
        opacity: row.hovering || row.alwaysShowsActions || more.activeFocus ? 1 : 0
        anchors { top: parent.top; right: parent.right; topMargin: 8; rightMargin: 8 + 36 }
        width: more.width + 4
        height: more.height
        radius: height / 2
        // Transparent while hidden, so the software renderer keeps no picture of the pill.
        color: opacity > 0 ? TamblePalette.hoverFill : "transparent"
        GlyphButton {
            id: more
            objectName: row.prefix + ".more"
            anchors.centerIn: parent
            systemImage: "ellipsis"
            help: qsTrId("main.row.more")
            side: 24
            focusPolicy: Qt.ClickFocus
            Accessible.focusable: true
            onClicked: row.popupMenu(more, 0, more.height)
        }
    }

    RowLayout {
        id: content
        anchors { fill: parent; leftMargin: 12; rightMargin: 8; topMargin: 8; bottomMargin: 8 }
        spacing: 12

        Item {
            id: thumb
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true
            // A file that cannot be converted shows its type icon alone.
            ThumbnailImage {
                anchors.fill: parent
                url: row.isPlannable ? row.url : ""
                fileName: row.isPlannable ? "" : row.fileName
                kind: row.kind
                side: 40
            }
            // The ring while the row converts (a canvas with its animation), else the status badge;
            // each made only while it shows: a queue of hundreds of waiting rows holds neither.
            Loader {
                readonly property bool isSymbol: row.presentation.badge === "symbol"
                x: isSymbol ? parent.width - width / 2 + 4 - 8 : 0
                y: isSymbol ? parent.height - height / 2 + 4 - 8 : 0
                sourceComponent: isSymbol ? symbolBadge : row.presentation.badge === "spinner" ? spinner : null
            }
            Component {
                id: spinner
                Item {
                    objectName: row.prefix + ".spinner"
                    width: thumb.width
                    height: thumb.height
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: Qt.rgba(TamblePalette.surface.r, TamblePalette.surface.g, TamblePalette.surface.b, 0.6)
                    }
                    ProgressRing {
                        objectName: row.prefix + ".ring"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        lineWidth: 3
                        fraction: row.presentation.ringFraction
                        track: TamblePalette.accentSoft
                        tint: TamblePalette.accentFill
                    }
                }
            }
            Component {
                id: symbolBadge
                Rectangle {
                    objectName: row.prefix + ".badge"
                    width: badgeGlyph.implicitWidth + 2
                    height: width
                    radius: width / 2
                    color: TamblePalette.surface
                    Glyph {
                        id: badgeGlyph
                        anchors.centerIn: parent
                        name: row.presentation.badgeSymbol || ""
                        font.pixelSize: 12
                        color: row.tokenColor(row.presentation.badgeColor || "textSecondary")
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Text {
                    objectName: row.prefix + ".name"
                    Layout.fillWidth: true
                    text: row.fileName
                    font: Typography.body
                    color: TamblePalette.textPrimary
                    elide: Text.ElideMiddle
                }
                // The target of the file's own, made only for a file that has one.
                Loader {
                    active: row.overrideName !== ""
                    visible: active
                    sourceComponent: Rectangle {
                        objectName: "main.queue.row.override"
                        implicitWidth: overrideText.implicitWidth + 8
                        implicitHeight: overrideText.implicitHeight + 4
                        radius: height / 2
                        color: TamblePalette.accentSoft
                        Text {
                            id: overrideText
                            anchors.centerIn: parent
                            text: row.overrideName
                            font: Typography.eyebrow
                            color: TamblePalette.accentText
                        }
                    }
                }
                // Beyond the size, the room of the lines' chips and the spacing before them.
                Text {
                    Layout.preferredWidth: 72
                    Layout.rightMargin: 8 + 64
                    horizontalAlignment: Text.AlignRight
                    text: row.sizeText
                    font: Typography.numeric
                    color: TamblePalette.textSecondary
                }
            }
            // The lines stand in a column of their own, not in the layout: the lines are made anew
            // whenever the row's presentation changes, and Qt Quick Layouts 6.4 can go on reading a
            // repeated item it has already lost (a crash as the window is resized).
            Column {
                id: lines
                Layout.fillWidth: true
                visible: lineRepeater.count > 0
                spacing: 2
                Repeater {
                    id: lineRepeater
                    model: row.presentation.lines
                    // One line: the arrow, the status, the size and the chip, placed as a row of 12, the
                    // rest, 72 and 64 with 8 between them, each centred in the line's height. Placed by
                    // hand rather than by a layout: a queue makes a line for every output of every row.
                    delegate: Item {
                        id: line
                        required property var modelData
                        required property int index
                        objectName: row.prefix + ".output." + index
                        width: lines.width
                        implicitWidth: 12 + 8 + status.implicitWidth + 8 + 72 + 8 + 64
                        implicitHeight: Math.max(arrow.implicitHeight, status.implicitHeight, size.implicitHeight, 22)
                        Glyph {
                            id: arrow
                            anchors.verticalCenter: parent.verticalCenter
                            visible: line.modelData.hasStatus
                            name: "arrow.right"
                            font: Typography.detail
                            color: TamblePalette.textTertiary
                            Accessible.ignored: true
                        }
                        Text {
                            id: status
                            objectName: row.prefix + ".output." + line.index + ".text"
                            x: 12 + 8
                            width: line.width - x - 8 - 72 - 8 - 64
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.modelData.text
                            font: line.modelData.style === "status" ? Typography.body : Typography.detail
                            color: row.tokenColor(line.modelData.color)
                            elide: line.modelData.style === "status" ? Text.ElideMiddle : Text.ElideRight
                            // A line that only says it will be skipped gives its reason here (the row
                            // reads it to a screen reader). The window's one shared tooltip shows it: a
                            // tooltip of each line's own would be made, with its frame and text, for every
                            // line of every row on screen.
                            HoverHandler { id: lineHover }
                            ToolTip.visible: lineHover.hovered && (line.modelData.tooltip || "") !== ""
                            ToolTip.text: line.modelData.tooltip || ""
                            ToolTip.delay: 600
                        }
                        Text {
                            id: size
                            x: line.width - 64 - 8 - 72
                            width: 72
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignRight
                            text: line.modelData.size
                            font: Typography.numeric
                            color: TamblePalette.textSecondary
                        }
                        TambleChip {
                            objectName: "main.queue.row.status"
                            visible: line.modelData.hasChip
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: line.modelData.chipText || ""
                            symbol: line.modelData.chipSymbol || ""
                            tone: line.modelData.chipTone === "warning" ? TambleChip.Warning : TambleChip.Success
                            font: Typography.numeric
                        }
                    }
                }
            }
        }

        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            GlyphButton {
                id: removeButton
                objectName: row.prefix + ".remove"
                pressEffect: PressEffect.Removes
                visible: row.canRemove
                focusPolicy: Qt.ClickFocus
                Accessible.focusable: true
                anchors.fill: parent
                systemImage: "xmark"
                help: qsTrId("main.row.remove")
                side: 24
                restTint: TamblePalette.textTertiary
                onClicked: row.remove()
            }
        }
    }

    // The menu is made the first time it opens: a queue of hundreds of rows holds no menu for
    // each (a menu and its items weigh more than the rest of a row).
    property Menu menu: null
    // Opens the menu below `under` (its top left at x, y of it), or at the pointer without one.
    function popupMenu(under, x, y) {
        if (!row.menu)
            row.menu = menuComponent.createObject(row, { parent: row })
        if (under)
            row.menu.popup(under, x, y)
        else
            row.menu.popup()
    }

    Component {
        id: menuComponent
        TambleMenu {
            objectName: row.prefix + ".menu"
            MenuItem {
                objectName: row.prefix + ".menu.compare"
                text: qsTrId("main.row.compare")
                visible: row.canCompare
                // The keyboard passes over an item that is not offered, as over a disabled one.
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: row.compare()
            }
            MenuItem {
                objectName: row.prefix + ".menu.reveal"
                text: qsTrId("main.result.reveal")
                visible: row.canReveal
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: row.reveal()
            }
            MenuItem {
                objectName: row.prefix + ".menu.rerun"
                text: qsTrId("main.row.rerun")
                visible: row.canRerun
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: row.rerun()
            }
            MenuSeparator {
                visible: row.canRemove
                height: visible ? implicitHeight : 0
            }
            MenuItem {
                objectName: row.prefix + ".menu.remove"
                readonly property int pressEffect: PressEffect.Removes
                text: qsTrId("main.queue.remove")
                visible: row.canRemove
                enabled: visible
                height: visible ? implicitHeight : 0
                onTriggered: row.remove()
            }
        }
    }

    // The converting row's accent edge and progress line, made while it converts.
    Loader {
        anchors.fill: parent
        active: row.isConverting
        sourceComponent: Item {
            Rectangle {
                width: 3
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                color: TamblePalette.accentFill
            }
            RowProgressLine {
                objectName: row.prefix + ".progress"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                fraction: row.fraction
            }
        }
    }

    // Inside the row: the list clips what stands out of it.
    FocusRing {
        target: row
        outset: -2
        radius: 8
    }
}
