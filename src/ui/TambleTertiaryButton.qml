import QtQuick
import QtQuick.Templates as T
import Tamble.UI

// The text-like button of minor actions: accent or quiet, in the danger colour for a press that loses
// the user something.
T.Button {
    id: control

    enum Tone { Accent, Quiet }

    property int tone: TambleTertiaryButton.Accent
    // What a press does (PressEffect); the danger colour follows it unless the screen keeps the tone.
    property int pressEffect: PressEffect.None
    property bool dangerLook: pressEffect !== PressEffect.None
    readonly property bool showsPointingHand: hovered && enabled
    readonly property color labelColor: colorFor(enabled)

    function colorFor(isEnabled) {
        if (!isEnabled)
            return TamblePalette.textTertiary
        if (dangerLook)
            return TamblePalette.danger
        if (tone === TambleTertiaryButton.Accent)
            return TamblePalette.accent
        return hovered ? TamblePalette.accent : TamblePalette.textSecondary
    }

    hoverEnabled: true
    font: Typography.body
    leftPadding: 8
    rightPadding: 8
    topPadding: 2
    bottomPadding: 2
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    opacity: down ? 0.7 : 1
    Accessible.name: text

    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // Only on screen: a change made before the window shows (the interface becoming available
        // at start) is drawn at once in its final colour.
        Behavior on color {
            enabled: !Motion.reduceMotion && control.Window.window !== null && control.Window.window.visible
            ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad }
        }
    }

    // A faint wash of the text colour while hovered.
    background: Rectangle {
        objectName: "fill"
        radius: 4
        readonly property color wash: control.colorFor(true)
        color: control.showsPointingHand ? Qt.rgba(wash.r, wash.g, wash.b, 0.08) : "transparent"
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }

    FocusRing { target: control; radius: 12 }
    PointingHandCursor { isActive: control.showsPointingHand }
}
