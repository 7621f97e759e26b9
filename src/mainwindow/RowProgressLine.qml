import QtQuick
import Tamble.UI

// The 2-point line under a queue row: a bar for a known fraction, or a segment sweeping to and fro.
Item {
    id: line

    // A number in 0...1, or undefined/null for the sweeping form.
    property var fraction: undefined

    readonly property bool sweeping: fraction === undefined || fraction === null
    readonly property real clampedFraction: {
        const value = Number(fraction)
        return isNaN(value) ? 0 : Math.max(0, Math.min(1, value))
    }

    implicitHeight: 2
    height: 2
    clip: true
    Accessible.ignored: true

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        color: TamblePalette.accentBorder
    }
    Rectangle {
        id: bar
        objectName: "bar"
        height: parent.height
        color: TamblePalette.accentFill
        width: line.sweeping ? line.width * 0.25 : line.width * line.clampedFraction
        x: 0
        Behavior on width {
            enabled: !line.sweeping && !Motion.reduceMotion
            NumberAnimation { duration: 500; easing.type: Easing.OutCubic }
        }

        SequentialAnimation on x {
            running: line.sweeping && line.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: line.width * 0.75; duration: 800; easing.type: Easing.InOutQuad }
            NumberAnimation { from: line.width * 0.75; to: 0; duration: 800; easing.type: Easing.InOutQuad }
        }
    }
    onSweepingChanged: if (!sweeping) bar.x = 0
}
