import QtQuick
import QtQuick.Layouts
import Tamble.UI

// A separator line in a colour of the caller's: horizontal, or vertical when `vertical` is set
// (a divider in a row).
Rectangle {
    property bool vertical: false

    color: TamblePalette.hairline
    implicitWidth: vertical ? 1 : 0
    implicitHeight: vertical ? 0 : 1
    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
    Accessible.ignored: true
}
