import QtQuick

// A dashed rounded outline drawn inside its bounds: 1-pt line, dashes of 8 with gaps of 6.
Canvas {
    id: outline

    property real radius: 14
    property color color: "black"

    Accessible.ignored: true
    onColorChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = outline.color
        ctx.lineWidth = 1
        ctx.miterLimit = 10
        ctx.setLineDash([8, 6])
        const inset = 0.5
        const r = Math.min(outline.radius, width / 2, height / 2)
        ctx.beginPath()
        ctx.roundedRect(inset, inset, width - 2 * inset, height - 2 * inset, r, r)
        ctx.stroke()
    }
}
