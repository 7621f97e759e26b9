import QtQuick
import QtQuick.Layouts
import Tamble.UI

// A control with an optional label above it and an optional wrapping footnote below.
ColumnLayout {
    id: labelled

    property string label: ""
    property string footnote: ""
    default property alias content: slot.data

    spacing: 2
    Layout.fillWidth: true

    Text {
        objectName: "label"
        visible: labelled.label !== ""
        text: labelled.label
        font: Typography.detail
        color: TamblePalette.textSecondary
        Layout.fillWidth: true
    }
    ColumnLayout {
        id: slot
        spacing: 0
        Layout.fillWidth: true
    }
    Text {
        objectName: "footnote"
        visible: labelled.footnote !== ""
        text: labelled.footnote
        font: Typography.detail
        color: TamblePalette.textTertiary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
