import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// An on/off switch in the accent colour, without a label of its own. It shows `stored`, the value
// its model keeps, and asks for a change with `requested`, whatever flipped it (see StoredCheck);
// its `checked` is never set from outside.
Switch {
    id: control

    property string accessibilityID: ""
    property alias stored: storedCheck.stored

    signal requested(bool on)

    // A switch that is on turns something off when pressed: a screen cannot forget to say so.
    readonly property int pressEffect: checked ? PressEffect.TurnsOff : PressEffect.None

    objectName: accessibilityID
    hoverEnabled: true
    padding: 0
    spacing: 0
    text: ""
    implicitWidth: 32
    implicitHeight: 18

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 32
        implicitHeight: 18
        radius: height / 2
        color: control.checked ? TamblePalette.accentFill : TamblePalette.track
        border.width: control.checked ? 0 : 1
        border.color: TamblePalette.controlBorder
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.checked ? TamblePalette.onAccent : TamblePalette.surface
            border.width: 1
            border.color: TamblePalette.controlBorder
            Behavior on x { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        }
    }
    contentItem: Item {}
    background: Item {}

    FocusRing { target: control; radius: height / 2 + 3 }
    StoredCheck {
        id: storedCheck
        button: control
        onRequested: (on) => control.requested(on)
    }
}
