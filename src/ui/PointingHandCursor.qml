import QtQuick

// Shows the pointing hand over its parent while `isActive` holds.
HoverHandler {
    property bool isActive: false
    cursorShape: isActive ? Qt.PointingHandCursor : Qt.ArrowCursor
}
