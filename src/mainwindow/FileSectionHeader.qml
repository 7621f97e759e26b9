import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.MainWindow

// The header of one queue group, the top of its card: the disclosure chevron, the kind's tile,
// the title, the dropped folder the group comes from, the file count and the files with targets of
// their own; the chip with the group's targets that opens the drawer; during a run the group's ring
// with done of total, else the estimated time; the size and the remove button. A click anywhere else
// folds or unfolds the group. When the row is narrow, the estimated time goes first, then the file
// count, then the folder; the title stays whole.
Item {
    id: header

    // FileListModel.header() of the group.
    property var facts: ({})
    readonly property string identifier: facts.identifier || ""
    readonly property bool isSkipped: !!facts.isSkipped
    readonly property bool needsOutput: !!facts.needsOutput
    readonly property bool isShowingOutputs: !!facts.isShowingOutputs
    readonly property bool isCollapsed: !!facts.isCollapsed
    readonly property bool isEnabled: facts.isEnabled !== false
    readonly property bool showsRunProgress: !!facts.showsRunProgress
    readonly property string outputSummary: facts.outputSummary || ""
    readonly property bool showsChip: !isSkipped && (outputSummary !== "" || needsOutput)
    readonly property bool isHovering: hover.hovered
    // The dropped folder's name; empty for loose files and the skipped group.
    readonly property string folder: facts.folder || ""
    // What a screen reader calls the group: two groups of one kind differ by their folder.
    readonly property string accessibleName: (facts.title || "") + (folder !== "" ? ", " + folder : "")

    // The widths, widest first: with the folder, the count and the estimated time; without the
    // time; without the count; with none of them. Everything else, at its natural width.
    readonly property real fixedWidth: 12 + 8 + 12 + 8 + (symbol.name !== "" ? 30 + 8 : 0) + titleText.implicitWidth
                                       + (exceptionsText.text !== "" ? 8 + exceptionsText.implicitWidth : 0) + 8
                                       + (showsChip ? chip.implicitWidth + 8 : 0) + 8
                                       + (showsRunProgress ? progress.implicitWidth + 8 : 0)
                                       + sizeText.implicitWidth + 8 + 24
    readonly property real folderWidth: folder !== "" ? 8 + folderLabel.implicitWidth : 0
    readonly property bool showsFolder: folder !== "" && fixedWidth + folderWidth <= width
    readonly property bool showsCount: fixedWidth + folderWidth + 8 + countText.implicitWidth <= width
    readonly property bool showsDuration: !showsRunProgress && showsCount && (facts.duration || "") !== ""
                                          && fixedWidth + folderWidth + 8 + countText.implicitWidth
                                             + duration.implicitWidth + 8 <= width

    // The group has left the queue and the list fades the header out where it stood: it takes no
    // clicks or keys, and once faded out no screen reader reads it.
    property bool leaving: false

    // Space went down on the toggle of this group's header that the list then made anew: the key
    // comes up on this header's toggle, and folds or opens the group as the press would have.
    property bool carriesSpace: false

    signal toggleCollapsed()
    signal showOutputs()
    signal remove()
    // The toggle lost the focus to the list's layout while Space was down on it; the key that comes
    // up on the header made anew is this press's (carriesSpace), and is taken with carriedSpaceTaken().
    signal spaceHandedOn()
    signal carriedSpaceTaken()

    objectName: identifier
    enabled: !leaving
    implicitHeight: 52
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    function toggle() {
        if (!isSkipped)
            header.toggleCollapsed()
    }

    // What the keyboard walks in the header, in order. The file list moves the focus along them
    // (none is a stop of the window's own Tab order).
    function keyControls() {
        return [disclosure, chip, removeButton].filter((control) => control.visible && control.enabled)
    }

    // The card's top: rounded above, and below too while folded.
    Rectangle {
        anchors.fill: parent
        color: TamblePalette.windowBackground
    }
    CardSlice {
        objectName: header.identifier + ".card"
        anchors.fill: parent
        isTop: true
        isBottom: header.isCollapsed
        radius: 14
        fill: header.isSkipped ? TamblePalette.warningSoft
                               : header.isHovering ? TamblePalette.hoverFill : TamblePalette.surface
        Behavior on fill { enabled: !Motion.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        visible: header.isSkipped
        x: 1
        width: 3
        anchors { top: parent.top; bottom: parent.bottom; topMargin: 10; bottomMargin: header.isCollapsed ? 10 : 0 }
        color: TamblePalette.warning
    }
    TambleDivider {
        visible: !header.isCollapsed
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 1; rightMargin: 1 }
        color: TamblePalette.hairline
    }

    HoverHandler { id: hover }
    MouseArea {
        objectName: header.identifier + ".tap"
        anchors.fill: parent
        cursorShape: header.isHovering && !header.isSkipped ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: header.toggle()
    }

    RowLayout {
        anchors { fill: parent; leftMargin: 12; rightMargin: 8 }
        spacing: 8
        visible: !header.leaving || header.opacity > 0

        AbstractButton {
            id: disclosure
            objectName: header.identifier + ".toggle"
            Layout.minimumWidth: implicitWidth
            hoverEnabled: true
            padding: 0
            // Room between the count's last letter and the focus ring around the toggle.
            rightPadding: 6
            focusPolicy: Qt.ClickFocus
            Accessible.role: Accessible.Button
            Accessible.focusable: true
            Accessible.name: qsTrId("job.rows.toggle")
            // Whether the group's files show: read as the toggle's expanded state.
            readonly property bool expanded: !header.isCollapsed
            onClicked: header.toggle()
            HoverPointingHandCursor {}
            FocusRing { target: disclosure; radius: 9 }

            // A fold that the list lays out while Space is held on the toggle may make the header
            // anew: the focus goes to the new header's toggle, which cancels the press here. The
            // press is handed on, and the key coming up there acts.
            property bool spaceDown: false
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Space && !event.isAutoRepeat)
                    disclosure.spaceDown = true
                event.accepted = false
            }
            Keys.onReleased: (event) => {
                event.accepted = false
                if (event.key !== Qt.Key_Space || event.isAutoRepeat)
                    return
                disclosure.spaceDown = false
                if (disclosure.pressed || !header.carriesSpace)
                    return
                event.accepted = true
                header.carriedSpaceTaken()
                header.toggle()
            }
            onCanceled: {
                if (!spaceDown)
                    return
                spaceDown = false
                header.spaceHandedOn()
            }

            contentItem: RowLayout {
                spacing: 8
                Glyph {
                    objectName: header.identifier + ".disclosure"
                    Layout.preferredWidth: 12
                    name: "chevron.right"
                    font: Typography.detail
                    color: TamblePalette.textTertiary
                    rotation: header.isCollapsed ? 0 : 90
                    Behavior on rotation { enabled: !Motion.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
                }
                Rectangle {
                    objectName: header.identifier + ".kind"
                    visible: symbol.name !== ""
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    radius: 6
                    color: header.isSkipped ? TamblePalette.warningBorder : TamblePalette.inset
                    Accessible.ignored: true
                    Glyph {
                        id: symbol
                        anchors.centerIn: parent
                        font: Typography.body
                        color: header.isSkipped ? TamblePalette.warning : TamblePalette.textSecondary
                        name: header.isSkipped ? "exclamationmark.triangle"
                                               : ({image: "photo", pdf: "doc.text", video: "film", audio: "waveform"})[header.facts.kind || ""] || ""
                    }
                }
                Text {
                    id: titleText
                    objectName: header.identifier + ".title"
                    Layout.minimumWidth: implicitWidth
                    text: header.facts.title || ""
                    font: Typography.bodyStrong
                    color: header.isSkipped ? TamblePalette.warning : TamblePalette.textPrimary
                    maximumLineCount: 1
                }
                RowLayout {
                    id: folderLabel
                    objectName: header.identifier + ".folder.label"
                    visible: header.showsFolder
                    spacing: 4
                    Glyph {
                        name: "folder"
                        font: Typography.detail
                        color: TamblePalette.textTertiary
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: header.identifier + ".folder"
                        // A long name is cut in its middle, where names differ least.
                        Layout.maximumWidth: 220
                        text: header.folder
                        textFormat: Text.PlainText
                        font: Typography.body
                        color: TamblePalette.textSecondary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                }
                Text {
                    id: countText
                    objectName: header.identifier + ".count"
                    visible: header.showsCount
                    text: header.facts.count || ""
                    font: Typography.numeric
                    color: TamblePalette.textSecondary
                }
                Text {
                    id: exceptionsText
                    objectName: header.identifier + ".exceptions"
                    visible: text !== ""
                    text: header.facts.exceptions || ""
                    font: Typography.detail
                    color: TamblePalette.accent
                }
            }
        }

        AbstractButton {
            id: chip
            objectName: header.identifier + ".outputs"
            visible: header.showsChip
            Layout.preferredHeight: 28
            Layout.maximumWidth: implicitWidth
            Layout.fillWidth: true
            Layout.minimumWidth: Math.min(implicitWidth, 72)
            hoverEnabled: true
            leftPadding: 12
            rightPadding: 10
            checkable: false
            checked: header.isShowingOutputs
            font: Typography.bodyMedium
            focusPolicy: Qt.ClickFocus
            Accessible.focusable: true
            Accessible.role: Accessible.Button
            Accessible.name: label.text
            Accessible.description: qsTrId("main.group.show_outputs")
            Accessible.checkable: true
            Accessible.checked: header.isShowingOutputs
            ToolTip.visible: hovered
            ToolTip.text: qsTrId("main.group.show_outputs")
            ToolTip.delay: 600
            onClicked: header.showOutputs()
            HoverPointingHandCursor {}
            FocusRing { target: chip; radius: chip.height / 2 + 3 }

            readonly property color ink: header.needsOutput ? TamblePalette.warningText
                                        : header.isShowingOutputs ? TamblePalette.onAccent : TamblePalette.accentText

            background: Rectangle {
                objectName: header.identifier + ".outputs.capsule"
                radius: height / 2
                color: header.needsOutput ? TamblePalette.warningSoft
                     : header.isShowingOutputs ? TamblePalette.accentFill : TamblePalette.accentSoft
                border.width: header.needsOutput ? 1 : 0
                border.color: TamblePalette.warningBorder
            }
            contentItem: RowLayout {
                spacing: 4
                Glyph {
                    name: header.needsOutput ? "exclamationmark.triangle" : "arrow.right"
                    font: Typography.detail
                    color: chip.ink
                }
                Text {
                    id: label
                    objectName: header.identifier + ".outputs.text"
                    Layout.fillWidth: true
                    text: header.outputSummary !== "" ? header.outputSummary : qsTrId("job.output.choose")
                    font: chip.font
                    color: chip.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Glyph {
                    name: header.isShowingOutputs ? "chevron.right" : "chevron.down"
                    font: Typography.detail
                    color: chip.ink
                }
            }
        }

        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        // The group's run: a ring filled by the finished share and done of total. Made only while it
        // shows: the ring is a canvas with its animation, and a queue's headers hold none before and
        // after a run.
        Loader {
            id: progress
            active: header.showsRunProgress
            visible: active
            sourceComponent: RowLayout {
                objectName: header.identifier + ".progress"
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: progressText.text
                ProgressRing {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    lineWidth: 2
                    track: TamblePalette.accentSoft
                    tint: TamblePalette.accentFill
                    fraction: (header.facts.total || 0) > 0 ? header.facts.done / header.facts.total : undefined
                }
                Text {
                    id: progressText
                    text: (header.facts.done || 0) + "/" + (header.facts.total || 0)
                    font: Typography.numeric
                    color: TamblePalette.accent
                }
            }
        }

        // The estimated time, made while the group has one (before a run), shown while there is room.
        Loader {
            id: duration
            active: !header.showsRunProgress && (header.facts.duration || "") !== ""
            visible: header.showsDuration
            sourceComponent: RowLayout {
                objectName: header.identifier + ".duration"
                spacing: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: durationText.text
                ToolTip.visible: durationHover.hovered
                ToolTip.text: qsTrId("job.duration.help")
                HoverHandler { id: durationHover }
                Glyph {
                    name: "clock"
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    Accessible.ignored: true
                }
                Text {
                    id: durationText
                    text: header.facts.duration || ""
                    font: Typography.numeric
                    color: TamblePalette.textSecondary
                }
            }
        }

        Text {
            id: sizeText
            objectName: header.identifier + ".size"
            text: header.facts.size || ""
            font: Typography.numeric
            color: TamblePalette.textSecondary
        }

        GlyphButton {
            id: removeButton
            objectName: header.identifier + ".remove"
            pressEffect: PressEffect.Removes
            focusPolicy: Qt.ClickFocus
            Accessible.focusable: true
            systemImage: "xmark"
            help: qsTrId("job.menu.remove")
            side: 24
            restTint: TamblePalette.textTertiary
            enabled: header.isEnabled
            onClicked: header.remove()
        }
    }
}
