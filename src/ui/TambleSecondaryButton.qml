import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The outlined button of secondary actions.
Button {
    id: control

    property bool fullWidth: false
    // What a press does (PressEffect); the outline looks the same whatever it is.
    property int pressEffect: PressEffect.None
    readonly property bool showsPointingHand: hovered && enabled
    readonly property color labelColor: enabled ? TamblePalette.textPrimary : TamblePalette.textTertiary

    hoverEnabled: true
    font: Typography.body
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    Layout.fillWidth: fullWidth
    opacity: down ? 0.85 : 1
    Accessible.name: text

    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "fill"
        radius: 10
        color: control.showsPointingHand ? TamblePalette.hoverFill : TamblePalette.surface
        border.width: 1
        border.color: control.showsPointingHand ? TamblePalette.controlBorderHover : TamblePalette.controlBorder
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }

    FocusRing { target: control; radius: 12 }
    PointingHandCursor { isActive: control.showsPointingHand }
}
