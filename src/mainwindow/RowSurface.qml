import QtQuick
import Tamble.UI

// The hoverable rounded bed behind a list row. The whole rectangle tracks the pointer, also where
// the row's content is transparent; the content reads `hovering` to draw its hovered look.
Item {
    id: surface

    default property alias content: holder.data
    property real cornerRadius: 8
    // The bed rules: an always-highlighted row, or a row highlighted while selected.
    property bool quiet: false
    property bool selected: false
    // A rule of the caller's own, (hovering) => colour, in place of the two above.
    property var bed: null

    readonly property bool hovering: hover.hovered
    readonly property color bedColor: bed ? bed(hovering)
                                          : (quiet || selected) ? surface.soft(hovering ? 0.82 : 1)
                                                                : hovering ? TamblePalette.hoverFill : "transparent"

    function soft(opacity) {
        const c = TamblePalette.accentSoft
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        objectName: "bed"
        anchors.fill: parent
        radius: surface.cornerRadius
        color: surface.bedColor
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler { id: hover }
}
