import QtQuick
import Tamble.UI

// A capsule-shaped determinate progress bar in the accent colour.
Item {
    id: bar

    property real value: 0
    // Read by assistive technologies in place of the percentage.
    property string spokenValue: ""
    readonly property real fraction: isFinite(value) ? Math.max(0, Math.min(1, value)) : 0

    implicitWidth: 200
    implicitHeight: 8
    Accessible.role: Accessible.ProgressBar
    Accessible.name: spokenValue !== "" ? spokenValue : SpokenValues.percent(fraction)

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: TamblePalette.track
    }
    Rectangle {
        objectName: "fill"
        height: parent.height
        width: bar.fraction * bar.width
        radius: height / 2
        color: TamblePalette.accentFill
        Behavior on width { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }
}
