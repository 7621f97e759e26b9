import QtQuick
import Tamble.UI

// The heading of an editor section: an optional accent glyph, then the title in small capitals.
Row {
    id: heading

    // Localisation key of the title.
    property string title: ""
    property string symbol: ""

    spacing: 4

    Glyph {
        visible: heading.symbol !== ""
        name: heading.symbol
        font: Typography.detail
        color: TamblePalette.accent
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }
    Text {
        objectName: "title"
        text: qsTrId(heading.title)
        font.family: Typography.eyebrow.family
        font.pointSize: Typography.eyebrow.pointSize
        font.weight: Typography.eyebrow.weight
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
        color: TamblePalette.textTertiary
        anchors.verticalCenter: parent.verticalCenter
    }
}
