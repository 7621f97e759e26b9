import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The frame of every settings pane: its header (title and optional subtitle) over its content,
// padded 24 by 16, scrolling vertically when `scrolls` is set.
Flickable {
    id: pane

    property string title: ""
    property string subtitle: ""
    property bool scrolls: true
    default property alias content: body.data

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    interactive: scrolls && contentHeight > height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: TambleScrollBar { policy: pane.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    FocusFollower {
        flickable: pane
    }

    ColumnLayout {
        id: column
        x: 24
        y: 16
        width: pane.width - 48
        spacing: 16

        SectionHeader {
            objectName: "settings.pane.header"
            title: pane.title
            subtitle: pane.subtitle
        }
        ColumnLayout {
            id: body
            spacing: 16
            Layout.fillWidth: true
        }
    }
}
