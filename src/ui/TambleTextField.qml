import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// A framed single-line text field with an optional leading glyph.
TextField {
    id: control

    // Name of the glyph shown before the text; empty for none.
    property string icon: ""

    font: Typography.body
    color: TamblePalette.textPrimary
    selectionColor: TamblePalette.accentSoft
    selectedTextColor: TamblePalette.textPrimary
    placeholderTextColor: TamblePalette.textTertiary
    leftPadding: 8 + (glyph.visible ? glyph.width + 8 : 0)
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    implicitHeight: Math.max(32, contentHeight + topPadding + bottomPadding)
    verticalAlignment: TextInput.AlignVCenter

    background: FieldChrome {
        objectName: "chrome"
        isFocused: control.activeFocus
    }

    Glyph {
        id: glyph
        visible: control.icon !== ""
        name: control.icon
        color: TamblePalette.textTertiary
        font.pixelSize: 12
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }
}
