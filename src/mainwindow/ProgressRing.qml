import QtQuick
import Tamble.UI

// The program's circular progress mark: an arc from 12 o'clock for a known fraction, or a short
// arc that keeps turning while the fraction is unknown.
Item {
    id: ring

    // A number in 0...1, or undefined/null for the turning form.
    property var fraction: undefined
    property real lineWidth: 2.5
    property color track: TamblePalette.track
    property color tint: TamblePalette.accentFill

    readonly property bool turning: fraction === undefined || fraction === null
    // The share of the circle the arc covers; a zero fraction still shows a dot.
    readonly property real arcFraction: turning ? 0.28
                                                : Math.max(Math.min(isNaN(Number(fraction)) ? 0 : Number(fraction), 1), 0.02)
    // Follows arcFraction, animated.
    property real shownFraction: arcFraction

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Behavior on shownFraction {
        enabled: !ring.turning && !Motion.reduceMotion
        NumberAnimation { duration: 500; easing.type: Easing.OutCubic }
    }

    Canvas {
        id: canvas
        objectName: "arc"
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - ring.lineWidth) / 2
            if (r <= 0)
                return
            const cx = width / 2
            const cy = height / 2
            ctx.lineWidth = ring.lineWidth
            ctx.strokeStyle = ring.track
            ctx.lineCap = "butt"
            ctx.beginPath()
            ctx.arc(cx, cy, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = ring.tint
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * ring.shownFraction)
            ctx.stroke()
        }

        // One full turn every 0.9 s, also under reduced motion: it says that work goes on.
        NumberAnimation on rotation {
            running: ring.turning && ring.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }

    onShownFractionChanged: canvas.requestPaint()
    onTrackChanged: canvas.requestPaint()
    onTintChanged: canvas.requestPaint()
    onLineWidthChanged: canvas.requestPaint()
    onTurningChanged: if (!turning) canvas.rotation = 0
}
