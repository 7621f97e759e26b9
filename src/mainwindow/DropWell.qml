import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Tamble.UI

// What the main window shows while the queue is empty: a large dashed card that is also the
// browse button, with artwork, a title and a hint, and a subtitle below it. It has no state: the
// window's drop highlight covers it during a drag.
Rectangle {
    id: well
    objectName: "main.drop.zone"

    signal choose()

    color: TamblePalette.windowBackground
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Grouping

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        T.AbstractButton {
            id: browse
            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     implicitContentHeight + topPadding + bottomPadding)
            objectName: "main.browse_button"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 400
            Layout.preferredHeight: Math.max(184, Math.min(360, content.implicitHeight + 32))
            hoverEnabled: true
            Accessible.name: qsTrId("main.drop.title")
            onClicked: well.choose()

            HoverPointingHandCursor {}
            FocusRing { target: browse; radius: 25 }

            background: Rectangle {
                radius: 22
                color: TamblePalette.surface
            }
            contentItem: Item {
                ColumnLayout {
                    id: content
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 16

                    Item {
                        objectName: "main.drop.artwork"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 112
                        implicitHeight: 104
                        Accessible.ignored: true
                        Rectangle {
                            width: 84
                            height: 60
                            radius: 12
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: 14
                            rotation: -8
                            color: TamblePalette.accentSoft
                        }
                        Rectangle {
                            width: 68
                            height: 80
                            radius: 12
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: 6
                            color: TamblePalette.surface
                            border.width: 2
                            border.color: TamblePalette.controlBorder
                            Glyph {
                                anchors.centerIn: parent
                                width: 27
                                height: 27
                                name: "arrow.down.to.line"
                                color: TamblePalette.accent
                            }
                        }
                    }
                    Text {
                        objectName: "main.drop.title"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTrId("main.drop.title")
                        font: Typography.title
                        color: TamblePalette.textPrimary
                    }
                    Text {
                        objectName: "main.drop.hint"
                        Layout.fillWidth: true
                        Layout.topMargin: -12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTrId("main.drop.hint_click")
                        font: Typography.body
                        color: TamblePalette.textTertiary
                    }
                }
            }

            // The dashed edge over the card: 8 drawn, 6 left out, 2 wide, inside the edge.
            DropOutline {
                anchors.fill: parent
                radius: 21
                color: TamblePalette.controlBorder
            }
        }

        Text {
            objectName: "main.drop.subtitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTrId("main.drop.subtitle")
            font: Typography.body
            color: TamblePalette.textSecondary
        }
    }
}
