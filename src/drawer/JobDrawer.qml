import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Drawer

// The drawer of one queue group beside the file list: its kind, title, count and folder, a close
// button, and one card per target preset, the open one editable; a warning when the group has no
// preset, and a button that adds another target. Everything is read from the queue and the router.
Rectangle {
    id: drawer

    readonly property alias model: inspector
    property alias queue: inspector.queue
    property alias groupIdentifier: inspector.groupIdentifier
    property alias router: inspector.router

    objectName: "main.inspector"
    color: TamblePalette.inset
    Accessible.role: Accessible.Pane
    Accessible.name: inspector.accessibleName

    JobDrawerModel { id: inspector }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: inspector.found

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 52
            spacing: 8

            Rectangle {
                objectName: "main.inspector.badge"
                visible: inspector.kindSymbol !== ""
                implicitWidth: 30
                implicitHeight: 30
                radius: 6
                color: TamblePalette.accentSoft
                Accessible.ignored: true
                Glyph {
                    anchors.centerIn: parent
                    name: inspector.kindSymbol
                    font: Typography.body
                    color: TamblePalette.accentText
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "main.inspector.title"
                    Layout.fillWidth: true
                    text: inspector.title
                    textFormat: Text.PlainText
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    id: subtitle
                    objectName: "main.inspector.subtitle"
                    Layout.fillWidth: true
                    text: inspector.subtitle
                    textFormat: Text.PlainText
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    // A long folder name is cut in a narrow drawer: the pointer shows it whole.
                    HoverHandler { id: subtitleHover }
                    ToolTip.visible: subtitleHover.hovered && subtitle.truncated
                    ToolTip.text: subtitle.text
                    ToolTip.delay: 600
                }
            }
            GlyphButton {
                objectName: "main.inspector.close"
                Layout.leftMargin: 8
                systemImage: "xmark"
                help: qsTrId("drawer.close")
                side: 24
                restTint: TamblePalette.textSecondary
                hoverTint: TamblePalette.accent
                onClicked: inspector.close()
            }
        }

        TambleDivider { color: TamblePalette.hairline }

        ScrollView {
            id: scroller
            objectName: "main.inspector.scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            // The content's margins with it: at the end, the last control and its ring show whole.
            contentHeight: section.implicitHeight + 32 + keeper.room
            clip: true
            ScrollBar.vertical: TambleScrollBar {
                parent: scroller
                x: scroller.mirrored ? 0 : scroller.width - width
                y: scroller.topPadding
                height: scroller.availableHeight
            }

            // An edit that brings the card's Revert and Save as New in above the control the user
            // pressed moves nothing under the pointer.
            PlaceKeeper {
                id: keeper
                parent: scroller
                anchors.fill: parent
                flickable: scroller.contentItem
            }

            ColumnLayout {
                id: section
                objectName: inspector.sectionIdentifier
                x: 16
                y: 16
                width: scroller.availableWidth - 32
                spacing: 8
                Accessible.role: Accessible.Grouping
                Accessible.name: inspector.accessibleName

                RowLayout {
                    objectName: inspector.noPresetIdentifier
                    visible: inspector.hasNoPreset
                    Layout.fillWidth: true
                    spacing: 4
                    Glyph {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle"
                        font: Typography.detail
                        color: TamblePalette.warning
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTrId("main.run.no_preset")
                        font: Typography.detail
                        color: TamblePalette.warning
                        wrapMode: Text.Wrap
                    }
                }

                // One card per target; the index is the card's identity, so an open card keeps
                // its draft while the target it edits is replaced under it.
                // In a column of their own, not in the layout: Qt Quick Layouts 6.4 can go on reading a
                // repeated item it has already lost when the targets change.
                Column {
                    Layout.fillWidth: true
                    visible: cards.count > 0
                    spacing: section.spacing
                    Repeater {
                        id: cards
                        model: inspector.targets.length
                        Loader {
                            id: slot
                            required property int index
                            readonly property var target: inspector.targets[index] || ({})
                            width: parent ? parent.width : 0
                            sourceComponent: target.isExpanded ? settingsCard : readOnlyCard

                            Component {
                                id: readOnlyCard
                                OutputCard {
                                    presetName: slot.target.name || ""
                                    symbolName: slot.target.symbol || ""
                                    summary: slot.target.summary || ""
                                    helpText: slot.target.helpText || ""
                                    estimate: slot.target.estimate || ""
                                    isMeasured: slot.target.isMeasured || false
                                    saving: slot.target.saving || ""
                                    problemText: slot.target.problemText || ""
                                    problemIsNeutral: slot.target.problemIsNeutral || false
                                    identifier: slot.target.identifier || ""
                                    isEnabled: !inspector.isRunning
                                    canRemove: inspector.canRemove
                                    onEdit: inspector.editTarget(slot.target.id)
                                    onRemove: inspector.removeTarget(slot.target.id)
                                }
                            }
                            Component {
                                id: settingsCard
                                OutputSettingsCard {
                                    queue: inspector.queue
                                    router: inspector.router
                                    groupIdentifier: inspector.groupIdentifier
                                    targetID: slot.target.id || ""
                                    problemText: slot.target.problemText || ""
                                    problemIsNeutral: slot.target.problemIsNeutral || false
                                    canRemove: inspector.canRemove
                                    identifier: slot.target.identifier || ""
                                    estimate: slot.target.estimate || ""
                                    isMeasured: slot.target.isMeasured || false
                                    saving: slot.target.saving || ""
                                    isPlanning: inspector.queue ? inspector.queue.isPlanning : false
                                    onRemove: inspector.removeTarget(slot.target.id)
                                }
                            }
                        }
                    }
                }

                Button {
                    id: addButton
                    objectName: inspector.sectionIdentifier + ".add"
                    visible: inspector.canAddAnother
                    enabled: !inspector.isRunning
                    hoverEnabled: true
                    Layout.fillWidth: true
                    implicitHeight: Math.max(44, implicitContentHeight)
                    leftPadding: 12
                    rightPadding: 12
                    readonly property bool isAddHovering: hovered && enabled
                    text: qsTrId("job.output.add_another")
                    onClicked: inspector.addAnother()
                    contentItem: RowLayout {
                        spacing: 4
                        Glyph {
                            name: "plus.circle.fill"
                            font: Typography.body
                            color: TamblePalette.accent
                        }
                        Text {
                            text: addButton.text
                            font.family: Typography.body.family
                            font.pointSize: Typography.body.pointSize
                            font.weight: Font.DemiBold
                            color: TamblePalette.accent
                        }
                        Item { Layout.fillWidth: true }
                    }
                    FocusRing { target: addButton; radius: 17 }
                    background: Rectangle {
                        radius: 14
                        color: TamblePalette.accentSoft
                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: TamblePalette.accent
                            opacity: addButton.isAddHovering ? 0.08 : 0
                        }
                        DashedOutline {
                            anchors.fill: parent
                            radius: 14
                            color: TamblePalette.accent
                            opacity: addButton.isAddHovering ? 1.0 : 0.6
                        }
                    }
                    HoverPointingHandCursor {}
                }
            }
        }

        // Tab brings the control it reaches below the fold into view. Not in the scroll view
        // itself, whose one child gives its content size.
        FocusFollower {
            flickable: scroller.contentItem
        }
    }
}
