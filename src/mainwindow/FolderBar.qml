import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The dropped folders above the file list: per folder its place under the home folder, how many
// of the queue's files it holds and their size, and the switch that scans it with or without its
// subfolders (only while no run is shown). From four folders on the rows scroll, at most 120 high.
Rectangle {
    id: bar
    objectName: "main.folders"

    // The FolderBarModel over the queue.
    property var model

    readonly property int rowCount: model ? model.count : 0

    visible: rowCount > 0
    color: TamblePalette.surface
    implicitHeight: visible ? Math.min(rows.contentHeight, rowCount >= 4 ? 120 : rows.contentHeight) + 1 : 0
    Accessible.role: Accessible.List
    Accessible.name: qsTrId("main.folder.include_subfolders")

    ListView {
        id: rows
        anchors { fill: parent; bottomMargin: 1 }
        clip: true
        interactive: bar.rowCount >= 4
        boundsBehavior: Flickable.StopAtBounds
        model: bar.model
        ScrollBar.vertical: TambleScrollBar { policy: bar.rowCount >= 4 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // Folders that came in are brought into view: the last of them at the bar's foot, the
        // others above it as far as the bar reaches. Once the list has taken the new rows in.
        Connections {
            target: bar.model
            function onRowsInserted(parent, first, last) {
                arrival.last = last
                arrival.restart()
            }
        }
        Timer {
            id: arrival
            property int last: -1
            interval: 0
            onTriggered: if (last < rows.count) rows.positionViewAtIndex(last, ListView.Contain)
        }

        delegate: Item {
            id: folderRow

            required property var model
            required property int index

            width: rows.width
            height: 40 + (index > 0 ? 1 : 0)
            objectName: model.identifier
            Accessible.role: Accessible.ListItem
            Accessible.name: model.parent + model.name + ", " + model.count + ", " + model.size

            TambleDivider {
                visible: folderRow.index > 0
                anchors { left: parent.left; right: parent.right; top: parent.top }
                color: TamblePalette.hairline
            }

            RowLayout {
                anchors { fill: parent; topMargin: folderRow.index > 0 ? 1 : 0; leftMargin: 16; rightMargin: 16 }
                spacing: 12

                RowLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Layout.preferredWidth: implicitWidth
                    Glyph {
                        name: "folder"
                        font: Typography.detail
                        color: TamblePalette.textTertiary
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: folderRow.model.identifier + ".path"
                        Layout.fillWidth: true
                        textFormat: Text.StyledText
                        text: "<font color=\"" + TamblePalette.textTertiary + "\">" + escaped(folderRow.model.parent)
                              + "</font>" + escaped(folderRow.model.name)
                        font: Typography.numeric
                        color: TamblePalette.textPrimary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        ToolTip.visible: pathHover.hovered
                        ToolTip.text: folderRow.model.parent + folderRow.model.name
                        HoverHandler { id: pathHover }
                        function escaped(text) {
                            return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                        }
                    }
                }
                Text {
                    objectName: folderRow.model.identifier + ".facts"
                    text: folderRow.model.count + " \u00b7 " + folderRow.model.size
                    font: Typography.numeric
                    color: TamblePalette.textSecondary
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8; Layout.maximumWidth: 100000 }
                RowLayout {
                    spacing: 4
                    enabled: folderRow.model.isEnabled
                    Text {
                        text: qsTrId("main.folder.include_subfolders")
                        font: Typography.body
                        color: TamblePalette.textSecondary
                        opacity: parent.enabled ? 1 : 0.5
                    }
                    TambleSwitch {
                        accessibilityID: folderRow.model.identifier + ".subfolders"
                        stored: folderRow.model.isRecursive
                        // Every folder has one: each says whose subfolders it includes.
                        Accessible.name: qsTrId("main.folder.include_subfolders") + ", " + folderRow.model.distinctName
                        onRequested: (on) => bar.model.setRecursive(folderRow.index, on)
                    }
                }
            }
        }
    }

    TambleDivider {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        color: TamblePalette.hairline
    }
}
