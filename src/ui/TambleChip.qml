import QtQuick
import Tamble.UI

// A small capsule label in one of five tones; its text stays on one line and the chip grows.
Rectangle {
    id: chip

    enum Tone { Neutral, Accent, Success, Warning, Danger }

    property string text: ""
    // Name of the glyph shown before the text; empty for none.
    property string symbol: ""
    property int tone: TambleChip.Neutral
    property font font: Typography.detail

    readonly property color textColor: [TamblePalette.textSecondary, TamblePalette.accentText, TamblePalette.successText,
                                        TamblePalette.warningText, TamblePalette.dangerText][tone]
    readonly property color fillColor: [TamblePalette.hoverFill, TamblePalette.accentSoft, TamblePalette.successSoft,
                                        TamblePalette.warningSoft, TamblePalette.dangerSoft][tone]
    readonly property color borderColor: [Qt.rgba(0, 0, 0, 0), TamblePalette.accentBorder, TamblePalette.successBorder,
                                          TamblePalette.warningBorder, TamblePalette.dangerBorder][tone]

    implicitWidth: row.implicitWidth + 16
    implicitHeight: Math.max(22, row.implicitHeight + 4)
    radius: height / 2
    color: fillColor
    border.width: 1
    border.color: borderColor
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2

        Glyph {
            visible: chip.symbol !== ""
            name: chip.symbol
            color: chip.textColor
            font: chip.font
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Text {
            objectName: "label"
            text: chip.text
            font: chip.font
            color: chip.textColor
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
