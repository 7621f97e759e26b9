import QtQuick
import QtQuick.Layouts

// Two controls together: side by side with equal halves when the editor is wide, else stacked.
GridLayout {
    property bool isWide: false

    columns: isWide ? 2 : 1
    columnSpacing: 12
    rowSpacing: 12
    Layout.fillWidth: true
}
