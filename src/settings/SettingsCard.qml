import QtQuick
import QtQuick.Layouts
import Tamble.UI

// A card of rows inside a settings pane, under an optional heading. Callers put a divider between
// rows.
ColumnLayout {
    id: card

    property string heading: ""
    default property alias content: rows.data

    spacing: 8
    Layout.fillWidth: true

    Text {
        objectName: "heading"
        visible: card.heading !== ""
        text: card.heading
        font: Typography.headline
        color: TamblePalette.textPrimary
        Layout.fillWidth: true
    }
    TambleCard {
        level: TambleCard.Section
        border: TamblePalette.hairline
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight

        ColumnLayout {
            id: rows
            width: parent.width
            spacing: 0
        }
    }
}
