import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// The scroll bar of the program's lists and panes: its thumb shows while the view moves, however it
// is moved (the wheel, a touchpad, the keys, a jump to a row), and a moment after; while the pointer
// is on it or drags it; or all the time with ScrollBar.AlwaysOn. However long the list, the thumb
// stays long enough to be seen and grabbed.
ScrollBar {
    id: bar

    // The view's position changed a moment ago.
    property bool moved: false
    readonly property bool shown: policy === ScrollBar.AlwaysOn || ((active || moved || hovered) && size < 1.0)
    // The least length of the thumb, in pixels.
    readonly property real leastThumb: 32

    hoverEnabled: true
    padding: 2
    minimumSize: {
        const length = orientation === Qt.Horizontal ? availableWidth : availableHeight
        return length > 0 ? Math.min(1, leastThumb / length) : 0
    }
    visible: policy !== ScrollBar.AlwaysOff

    onPositionChanged: {
        if (size < 1.0) {
            moved = true
            linger.restart()
        }
    }
    Timer {
        id: linger
        interval: 900
        onTriggered: bar.moved = false
    }

    contentItem: Rectangle {
        objectName: "thumb"
        implicitWidth: bar.hovered || bar.pressed ? 8 : 6
        implicitHeight: bar.hovered || bar.pressed ? 8 : 6
        radius: Math.min(width, height) / 2
        color: bar.pressed ? TamblePalette.textSecondary : TamblePalette.textTertiary
        opacity: bar.shown ? (bar.hovered || bar.pressed ? 0.9 : 0.7) : 0
        Behavior on opacity {
            enabled: !Motion.reduceMotion
            NumberAnimation { duration: bar.shown ? 100 : 300 }
        }
    }
}
