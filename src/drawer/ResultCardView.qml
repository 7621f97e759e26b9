import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Drawer

// The floating result card: while an unattended run is announced, its progress and a cancel
// button; once a result is there, the outputs' thumbnails, the count, the preset and time, the
// sizes before and after, the skipped files, and Undo, Open and Reveal, with the countdown along
// the bottom edge. Everything comes from the presenter's model; the buttons call the presenter.
Item {
    id: root
    objectName: "result.root"

    property QtObject presenter
    readonly property ResultCardModel model: presenter ? presenter.model : null
    readonly property bool working: model !== null && model.working
    // What the card says first: the window is named by it for a screen reader.
    readonly property string headline: model === null ? "" : working ? model.workingTitle : model.title
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "title"
        value: root.headline
    }

    // Where a compositor draws the screen, the card floats in a clear window with room for its
    // shadow around it (20 at the sides, 12 above, 28 below). Elsewhere the card fills its window,
    // which is cut to the card's rounded shape and painted in the card's colour.
    property bool floating: false
    readonly property real leftMargin: floating ? 20 : 0
    readonly property real topMargin: floating ? 12 : 0
    implicitWidth: 340 + (floating ? 40 : 0)
    implicitHeight: card.implicitHeight + (floating ? 40 : 0)
    readonly property real cornerRadius: card.cornerRadius
    readonly property color edgeColor: floating ? "transparent" : TamblePalette.surface

    TambleCard {
        id: card
        objectName: "result.card"
        level: TambleCard.Floating
        x: root.leftMargin
        y: root.topMargin
        // Its window's colour lies past the corners, where the window's shape does not cut; a
        // clear window shows what lies behind it there.
        backdrop: root.edgeColor
        width: 340
        implicitHeight: content.implicitHeight + 32
        Accessible.role: Accessible.Pane

        HoverHandler {
            onHoveredChanged: if (root.presenter) root.presenter.setHovered(hovered)
        }

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: 340 - 32
            spacing: 12

            // Working: ring and title, then the bar with Cancel.
            ColumnLayout {
                objectName: "result.working"
                visible: root.working
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        Canvas {
                            id: ring
                            objectName: "result.working.ring"
                            anchors.fill: parent
                            readonly property real fraction: root.model ? root.model.workingFraction : 0
                            readonly property bool turning: !(fraction > 0)
                            onFractionChanged: requestPaint()
                            // Progress is drawn from 12 o'clock, wherever the spinner stopped.
                            onTurningChanged: if (!turning) rotation = 0
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                const r = (width - 4) / 2
                                ctx.lineWidth = 4
                                ctx.strokeStyle = TamblePalette.accentSoft
                                ctx.beginPath()
                                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                                ctx.stroke()
                                ctx.strokeStyle = TamblePalette.accentFill
                                ctx.lineCap = "round"
                                ctx.beginPath()
                                const share = turning ? 0.28 : Math.max(Math.min(fraction, 1), 0.02)
                                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * share)
                                ctx.stroke()
                            }
                            NumberAnimation on rotation {
                                running: ring.turning && root.working
                                from: 0
                                to: 360
                                duration: 900
                                loops: Animation.Infinite
                            }
                        }
                        Text {
                            objectName: "result.working.percent"
                            anchors.centerIn: parent
                            text: root.model ? root.model.workingPercent : ""
                            font.family: Typography.numeric.family
                            font.pointSize: Typography.numeric.pointSize
                            font.weight: Font.DemiBold
                            color: TamblePalette.textPrimary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "result.working.title"
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: root.model ? root.model.workingTitle : ""
                            font: Typography.bodyStrong
                            color: TamblePalette.textPrimary
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                        }
                        Text {
                            objectName: "result.working.duration"
                            visible: text !== ""
                            text: root.model ? root.model.workingDuration : ""
                            font: Typography.detail
                            color: TamblePalette.textSecondary
                            maximumLineCount: 1
                        }
                    }
                }
                RowLayout {
                    spacing: 12
                    TambleProgressBar {
                        objectName: "result.working.progress"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 8
                        value: root.model ? root.model.workingFraction : 0
                    }
                    TambleSecondaryButton {
                        objectName: "result.working.cancel"
                        pressEffect: PressEffect.Stops
                        text: qsTrId("result.working.cancel")
                        onClicked: root.presenter.cancelWorkingRun()
                    }
                }
            }

            // Finished: header, sizes, skipped files, actions.
            ColumnLayout {
                objectName: "result.finished"
                visible: !root.working
                Layout.fillWidth: true
                spacing: 12

                RowLayout {
                    spacing: 12
                    Item {
                        objectName: "result.outputs"
                        Layout.preferredWidth: 56
                        Layout.preferredHeight: 50
                        Accessible.ignored: true
                        readonly property var shown: root.model ? root.model.outputs.slice(0, 3) : []
                        AppIconImage {
                            visible: parent.shown.length === 0
                            size: 44
                            width: 44
                            height: 44
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Repeater {
                            model: parent.shown.length
                            delegate: ThumbnailImage {
                                required property int index
                                readonly property var outputs: parent.shown
                                // The first output lies on top, straight; the others fan out below it.
                                z: -index
                                x: 5 * index
                                y: 3 - 2 * index
                                rotation: 6 * index
                                side: 44
                                url: outputs[index]
                                kind: root.model.outputKind(outputs[index])
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.rightMargin: 24
                        spacing: 2
                        Text {
                            objectName: "result.title"
                            Layout.fillWidth: true
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                            text: root.model ? root.model.title : ""
                            font: Typography.headline
                            color: TamblePalette.textPrimary
                            wrapMode: Text.WordWrap
                        }
                        Text {
                            objectName: "result.subtitle"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: root.model ? root.model.subtitle : ""
                            font: Typography.detail
                            color: TamblePalette.textSecondary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }

                ColumnLayout {
                    objectName: "result.sizes"
                    visible: root.model !== null && root.model.sourceBytes >= 1
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        spacing: 4
                        Text { text: root.model ? root.model.beforeText : ""; font: Typography.numeric; color: TamblePalette.textSecondary }
                        Glyph { width: 12; height: 12; name: "arrow.right"; color: TamblePalette.textTertiary }
                        Text {
                            text: root.model ? root.model.afterText : ""
                            font.family: Typography.numeric.family
                            font.pointSize: Typography.numeric.pointSize
                            font.weight: Font.DemiBold
                            color: TamblePalette.textPrimary
                        }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        TambleChip {
                            objectName: "result.saving"
                            visible: text !== ""
                            text: root.model ? root.model.savingText : ""
                            symbol: "arrow.down"
                            tone: TambleChip.Success
                            font: Typography.numeric
                        }
                        TambleChip {
                            objectName: "result.growth"
                            visible: text !== "" && root.model.savingText === ""
                            text: root.model ? root.model.growthText : ""
                            symbol: "arrow.up"
                            tone: TambleChip.Warning
                            font: Typography.numeric
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                        radius: 3
                        color: TamblePalette.track
                        Rectangle {
                            objectName: "result.size_bar"
                            height: parent.height
                            radius: 3
                            width: parent.width * (root.model ? root.model.sizeRatio : 1)
                            color: root.model && root.model.grew ? TamblePalette.warning : TamblePalette.success
                        }
                    }
                }

                AbstractButton {
                    objectName: "result.skipped"
                    visible: root.model !== null && (root.model.skipped >= 1 || root.model.failed >= 1)
                    Accessible.name: root.model ? root.model.unconvertedText : ""
                    hoverEnabled: true
                    onClicked: root.presenter.showQueue()
                    HoverPointingHandCursor {}
                    contentItem: Row {
                        spacing: 4
                        Glyph { anchors.verticalCenter: parent.verticalCenter; width: 12; height: 12; name: "exclamationmark.triangle"; color: TamblePalette.warning }
                        Text { text: root.model ? root.model.unconvertedText : ""; font: Typography.detail; color: TamblePalette.warning }
                        Glyph { anchors.verticalCenter: parent.verticalCenter; width: 10; height: 10; name: "chevron.right"; color: TamblePalette.warning }
                    }
                }

                RowLayout {
                    objectName: "result.actions"
                    Layout.fillWidth: true
                    spacing: 8
                    TambleTertiaryButton {
                        objectName: "result.undo"
                        // An undo is offered, not warned of: the accent colour.
                        pressEffect: PressEffect.Discards
                        dangerLook: false
                        visible: root.model !== null && root.model.canUndo
                        text: qsTrId("result.undo")
                        onClicked: root.presenter.undoFromCard()
                    }
                    Item { Layout.fillWidth: true }
                    TambleSecondaryButton {
                        objectName: "result.open"
                        visible: root.model !== null && root.model.showsOpen
                        text: qsTrId("result.open")
                        onClicked: root.presenter.openOutput()
                    }
                    TamblePrimaryButton {
                        objectName: "result.reveal"
                        visible: root.model !== null && root.model.outputs.length > 0
                        text: qsTrId("main.result.reveal")
                        onClicked: root.presenter.revealOutputs()
                    }
                }
            }
        }

        // The countdown along the bottom edge, shrinking to the left over 5 s; full and still while
        // the pointer rests on the card. The card cuts it at its rounded bottom corners.
        Canvas {
            id: countdownLine
            objectName: "result.countdown"
            visible: !root.working
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            opacity: 0.36
            Accessible.ignored: true
            property real remaining: 1
            readonly property color fill: TamblePalette.accentFill
            onRemainingChanged: requestPaint()
            onFillChanged: requestPaint()
            // Inside the card's rounded bottom corners, which a clear window does not cut.
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = card.cornerRadius
                const top = height - card.height
                ctx.beginPath()
                ctx.roundedRect(0, top, width, card.height, r, r)
                ctx.clip()
                ctx.fillStyle = fill
                ctx.fillRect(0, 0, width * Math.max(0, Math.min(1, remaining)), height)
            }
            Timer {
                interval: 33
                repeat: true
                running: root.model !== null && root.model.countingDown && !root.working
                onRunningChanged: if (!running) countdownLine.remaining = 1
                onTriggered: {
                    const started = root.model.countdownStartedAt.getTime()
                    countdownLine.remaining = 1 - (Date.now() - started) / 5000
                }
            }
        }

        GlyphButton {
            objectName: "result.close"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            systemImage: "xmark"
            help: qsTrId("drawer.close")
            side: 24
            opacity: root.model !== null && root.model.isHovered && !root.working ? 1 : 0
            enabled: opacity > 0
            Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
            onClicked: root.presenter.dismiss()
        }
    }
}
