import QtQuick
import Tamble.UI

// The ring around a control that has the keyboard focus: shown for focus that came from the
// keyboard (a control's visualFocus), or for any active focus of an item that has no such flag.
Rectangle {
    id: ring

    // The control the ring is drawn around (and parented to).
    property Item target: null
    // How far the ring stands out of the target.
    property real outset: 3
    // Drawn only while the target itself has the focus, not an item within it (a list whose current
    // row shows a ring of its own).
    property bool itselfOnly: false
    readonly property bool shown: target !== null && target.enabled
                                  && (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus)
                                  && (!itselfOnly || target.Window.activeFocusItem === target)

    objectName: "focusRing"
    parent: target
    x: -outset
    y: -outset
    width: target ? target.width + 2 * outset : 0
    height: target ? target.height + 2 * outset : 0
    radius: 12
    z: 100
    color: "transparent"
    // Hidden, the ring has no border and so nothing to draw: the software renderer would otherwise
    // keep a picture of its rounded outline for every control of the window, shown or not.
    border.width: shown ? 2 : 0
    border.color: TamblePalette.focusRing
    visible: shown
    Accessible.ignored: true
}
