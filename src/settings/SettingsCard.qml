import QtQuick
import QtQuick.Layouts
import Tamble.UI

// A card of rows inside a settings pane, under an optional heading. Callers put a divider between
// rows.
// Placed by hand rather than by a layout: the rows' wrapped texts settle their heights while the
// card is being laid out, and a layout here kept the earlier, shorter height and cut the last row.
Item {
    id: card

    property string heading: ""
    default property alias content: rows.data

    readonly property real spacing: 8

    Layout.fillWidth: true
    implicitWidth: rows.implicitWidth
    implicitHeight: frame.y + frame.height

    Text {
        id: headingText
        objectName: "heading"
        visible: card.heading !== ""
        width: card.width
        text: card.heading
        font: Typography.headline
        color: TamblePalette.textPrimary
    }
    TambleCard {
        id: frame
        level: TambleCard.Section
        border: TamblePalette.hairline
        y: headingText.visible ? headingText.height + card.spacing : 0
        width: card.width
        height: rows.implicitHeight

        ColumnLayout {
            id: rows
            width: parent.width
            spacing: 0
        }
    }
}
