import QtQuick
import Tamble.UI

// The frame of a text field: the field background with a border that turns to the focus ring.
Rectangle {
    property bool isFocused: false

    radius: 10
    color: TamblePalette.fieldBackground
    border.width: isFocused ? 1.5 : 1
    border.color: isFocused ? TamblePalette.focusRing : TamblePalette.controlBorder

    Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    Behavior on border.width { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
}
