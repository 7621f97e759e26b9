import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The segmented picker: a sunken track with one text segment per option and a raised pill
// behind the selected one. `label` turns a value into its text; `accessibilityID`, when given,
// names each segment. A screen reader meets a group named `accessibleName` (what the choice sets)
// around radio buttons named by their choices.
Rectangle {
    id: control

    property var selection
    property var options: []
    property var label: function (value) { return String(value) }
    property bool fillsWidth: false
    property var accessibilityID: null
    property string accessibleName: ""

    // The segments' own widths; where they share the control's width, they ask next to nothing of
    // the row the control stands in.
    implicitWidth: (fillsWidth ? segmentButtons.count : segments.implicitWidth) + 4
    implicitHeight: segments.implicitHeight + 4
    Layout.fillWidth: fillsWidth
    radius: 10
    color: TamblePalette.inset
    border.width: 1
    border.color: TamblePalette.hairline
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    // A plain row, not a layout: Qt Quick Layouts 6.4 can go on reading a repeated item it has
    // already lost when the options change.
    Row {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        Repeater {
            id: segmentButtons
            model: control.options
            // A radio button, so that it reads as one of a set: the choice moves by the control's
            // selection, not by the button's own checking.
            delegate: RadioButton {
                id: segment
                required property var modelData
                readonly property bool selected: modelData === control.selection
                readonly property bool showsPointingHand: cursor.isActive

                objectName: control.accessibilityID ? control.accessibilityID(modelData) : ""
                text: control.label(modelData)
                checkable: false
                autoExclusive: false
                checked: selected
                indicator: null
                spacing: 0
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
                // Equal shares of the control, or each its own width.
                width: control.fillsWidth ? segments.width / Math.max(1, segmentButtons.count) : implicitWidth
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: control.selection = modelData

                contentItem: Text {
                    text: segment.text
                    font: Typography.body
                    color: segment.selected ? TamblePalette.textPrimary : TamblePalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    maximumLineCount: 1
                    Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
                }

                background: Item {
                    ShadowBox {
                        x: -margin
                        y: -margin
                        width: parent.width + 2 * margin
                        height: parent.height + 2 * margin
                        radius: 8
                        blur: 1.5
                        offsetX: 0
                        offsetY: 1
                        color: Qt.rgba(0, 0, 0, 0.1)
                        opacity: pill.opacity
                    }
                    Rectangle {
                        id: pill
                        objectName: "indicator"
                        anchors.fill: parent
                        radius: 8
                        color: TamblePalette.surface
                        border.width: 1
                        border.color: TamblePalette.controlBorder
                        opacity: segment.selected ? 1 : 0
                        Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
                    }
                }

                FocusRing { target: segment; outset: 1; radius: 9 }
                HoverPointingHandCursor { id: cursor }
            }
        }
    }
}
