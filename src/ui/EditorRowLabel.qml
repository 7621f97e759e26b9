import QtQuick
import Tamble.UI

// The label column of an editor row: 200 wide, the title wrapping within it.
Item {
    id: label

    // Localisation key of the title.
    property string title: ""
    property string symbol: ""

    implicitWidth: 200
    width: 200
    implicitHeight: Math.max(32, row.implicitHeight)

    Row {
        id: row
        width: parent.width
        spacing: 8
        anchors.verticalCenter: parent.verticalCenter

        Item {
            visible: label.symbol !== ""
            width: 16
            height: glyph.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Glyph {
                id: glyph
                anchors.centerIn: parent
                name: label.symbol
                font: Typography.detail
                color: TamblePalette.accent
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "title"
            width: row.width - (label.symbol !== "" ? 24 : 0)
            text: qsTrId(label.title)
            font: Typography.bodyStrong
            color: TamblePalette.textPrimary
            wrapMode: Text.Wrap
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
