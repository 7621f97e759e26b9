import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The heading block that opens a pane or section: an optional eyebrow in small capitals, the
// title, an optional wrapping subtitle, and an optional accessory at the trailing end.
RowLayout {
    id: header

    property string eyebrow: ""
    property string title: ""
    property string subtitle: ""
    // The trailing view; none for an empty one.
    property Component accessory: null

    // Keeps more than the least 8 between the texts and the accessory.
    spacing: 12
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        Text {
            objectName: "eyebrow"
            visible: header.eyebrow !== ""
            text: header.eyebrow
            font.family: Typography.eyebrow.family
            font.pointSize: Typography.eyebrow.pointSize
            font.weight: Typography.eyebrow.weight
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.6
            color: TamblePalette.textTertiary
        }
        Text {
            objectName: "title"
            text: header.title
            font: Typography.title
            color: TamblePalette.textPrimary
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "subtitle"
            visible: header.subtitle !== ""
            text: header.subtitle
            font: Typography.body
            color: TamblePalette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Loader {
        objectName: "accessory"
        visible: header.accessory !== null
        sourceComponent: header.accessory
        Layout.alignment: Qt.AlignTop
    }
}
