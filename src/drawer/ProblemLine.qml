import QtQuick
import QtQuick.Layouts
import Tamble.UI

// Why some outputs of a target were skipped: an informative line when they all were already
// converted or already small enough, a warning otherwise.
RowLayout {
    id: line

    property string text
    property bool isNeutral: false
    readonly property color tint: isNeutral ? TamblePalette.textSecondary : TamblePalette.warning
    readonly property string symbol: isNeutral ? "info.circle" : "exclamationmark.triangle"

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Glyph {
        objectName: line.objectName + ".symbol"
        Layout.alignment: Qt.AlignTop
        name: line.symbol
        font: Typography.detail
        color: line.tint
        Accessible.ignored: true
    }
    Text {
        objectName: line.objectName + ".text"
        Layout.fillWidth: true
        text: line.text
        textFormat: Text.PlainText
        font: Typography.detail
        color: line.tint
        wrapMode: Text.Wrap
    }
}
