import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The filled button of a screen's main action, in the accent or the danger tone.
Button {
    id: control

    enum Tone { Accent, Danger }

    // What a press does (PressEffect). A button that loses the user something is drawn in the
    // danger tone, unless its screen keeps it in the accent one.
    property int pressEffect: PressEffect.None
    property int tone: pressEffect === PressEffect.None ? TamblePrimaryButton.Accent : TamblePrimaryButton.Danger
    // Stretches over the width its layout offers.
    property bool fullWidth: false
    readonly property bool showsPointingHand: hovered && enabled
    readonly property color fillColor: !enabled ? TamblePalette.track
                                       : tone === TamblePrimaryButton.Danger ? TamblePalette.danger : TamblePalette.accentFill
    readonly property color labelColor: !enabled ? TamblePalette.textTertiary
                                        : tone === TamblePrimaryButton.Danger ? TamblePalette.onDanger : TamblePalette.onAccent

    hoverEnabled: true
    font: Typography.bodyStrong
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
        // Hovered, the fill alone brightens a little.
        color: control.showsPointingHand ? Qt.rgba(Math.min(1, control.fillColor.r + 0.04),
                                                   Math.min(1, control.fillColor.g + 0.04),
                                                   Math.min(1, control.fillColor.b + 0.04), 1)
                                         : control.fillColor
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }

    FocusRing { target: control; radius: 12 }
    PointingHandCursor { isActive: control.showsPointingHand }
}
