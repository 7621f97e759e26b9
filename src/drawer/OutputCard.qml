import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The read-only card of one target of a queue group: the preset's symbol, name and summary, the
// estimated or measured size with the saving, edit and remove buttons and the problem line. A
// click anywhere on an enabled card opens it for editing. The drawer supplies every value.
Rectangle {
    id: card

    property string presetName
    property string symbolName
    // The preset's recipe in one line, and in a sentence for the tooltip.
    property string summary
    property string helpText
    property string estimate
    property bool isMeasured: false
    property string saving
    property string problemText
    property bool problemIsNeutral: false
    property string identifier
    // False while a run is in progress.
    property bool isEnabled: true
    property bool canRemove: true

    signal edit()
    signal remove()

    readonly property bool isHovering: hover.hovered
    readonly property bool showsPointingHand: isHovering && isEnabled

    objectName: identifier
    implicitWidth: 320
    implicitHeight: content.implicitHeight + 24
    radius: 14
    color: TamblePalette.surface
    border.width: 1
    border.color: showsPointingHand ? TamblePalette.controlBorderHover : TamblePalette.hairline
    Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    Accessible.role: Accessible.Grouping
    Accessible.name: presetName
    ToolTip.visible: isHovering && helpText !== "" && !editButton.hovered && !removeButton.hovered
    ToolTip.text: helpText
    ToolTip.delay: 800

    HoverHandler { id: hover }
    PointingHandCursor { isActive: card.showsPointingHand }
    TapHandler {
        objectName: card.identifier + ".tap"
        // The buttons keep their clicks, also while one of them is disabled.
        onTapped: (point, button) => {
            const inButtons = buttons.contains(buttons.mapFromItem(card, point.position))
            if (card.isEnabled && !inButtons)
                card.edit()
        }
    }

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 28
                radius: 6
                color: TamblePalette.accentSoft
                Accessible.ignored: true
                Glyph {
                    anchors.centerIn: parent
                    name: card.symbolName
                    font: Typography.body
                    color: TamblePalette.accentText
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2

                Text {
                    objectName: card.identifier + ".name"
                    Layout.fillWidth: true
                    text: card.presetName
                    textFormat: Text.PlainText
                    font: Typography.bodyStrong
                    color: TamblePalette.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: card.identifier + ".summary"
                    visible: card.summary !== "" && card.summary !== card.presetName
                    Layout.fillWidth: true
                    text: card.summary
                    textFormat: Text.PlainText
                    font: Typography.detail
                    color: TamblePalette.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                RowLayout {
                    objectName: card.identifier + ".figures"
                    visible: card.estimate !== "" || card.saving !== ""
                    Layout.topMargin: 2
                    spacing: 4
                    Text {
                        objectName: card.identifier + ".estimate"
                        visible: card.estimate !== ""
                        text: card.estimate
                        textFormat: Text.PlainText
                        font: Typography.numeric
                        color: card.isMeasured ? TamblePalette.textPrimary : TamblePalette.textSecondary
                    }
                    TambleChip {
                        objectName: card.identifier + ".saving"
                        visible: card.saving !== ""
                        text: card.saving
                        symbol: "arrow.down"
                        tone: TambleChip.Success
                        font: Typography.numeric
                    }
                }
            }

            RowLayout {
                id: buttons
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                enabled: card.isEnabled

                GlyphButton {
                    id: editButton
                    objectName: card.identifier + ".edit"
                    systemImage: "slider.horizontal.3"
                    help: qsTrId("inspector.output.edit")
                    side: 24
                    restTint: TamblePalette.textSecondary
                    hoverTint: TamblePalette.accent
                    onClicked: card.edit()
                }
                GlyphButton {
                    id: removeButton
                    objectName: card.identifier + ".remove"
                    pressEffect: PressEffect.Removes
                    systemImage: "xmark"
                    help: card.canRemove ? qsTrId("inspector.output.remove") : qsTrId("inspector.output.last")
                // A screen reader names the button by what it does; the reason it cannot is its description.
                Accessible.name: qsTrId("inspector.output.remove")
                Accessible.description: card.canRemove ? "" : qsTrId("inspector.output.last")
                    side: 24
                    enabled: card.canRemove
                    restTint: TamblePalette.textTertiary
                    onClicked: card.remove()
                }
            }
        }

        ProblemLine {
            objectName: card.identifier + ".problem"
            visible: card.problemText !== ""
            Layout.fillWidth: true
            text: card.problemText
            isNeutral: card.problemIsNeutral
        }
    }
}
