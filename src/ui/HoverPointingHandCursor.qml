import QtQuick

// Shows the pointing hand while the pointer is over its enabled parent.
HoverHandler {
    readonly property bool isActive: hovered && parent !== null && parent.enabled
    cursorShape: isActive ? Qt.PointingHandCursor : Qt.ArrowCursor
}
