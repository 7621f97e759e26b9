import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// A small icon-only button: a glyph in a square, tinted at rest and in a second colour with a
// faint highlight while hovered, with a tooltip that is also its accessible name.
AbstractButton {
    id: control

    property string systemImage: ""
    property string help: ""
    property real side: 24
    // The glyph's font; by default it follows the side.
    property font glyphFont: side < 28 ? Typography.bodyMedium : Typography.largeGlyph
    // What a press does (PressEffect): a glyph that removes something turns to the danger colour
    // under the pointer.
    property int pressEffect: PressEffect.None
    property color restTint: TamblePalette.textSecondary
    property color hoverTint: pressEffect === PressEffect.None ? TamblePalette.accent : TamblePalette.danger
    readonly property bool showsPointingHand: hovered && enabled
    readonly property color glyphColor: !enabled ? TamblePalette.textTertiary : showsPointingHand ? hoverTint : restTint

    hoverEnabled: true
    implicitWidth: side
    implicitHeight: side
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        Glyph {
            objectName: "glyph"
            anchors.centerIn: parent
            name: control.systemImage
            font: control.glyphFont
            color: control.glyphColor
            Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        }
    }

    background: Rectangle {
        objectName: "highlight"
        radius: 4
        color: control.showsPointingHand ? Qt.rgba(control.hoverTint.r, control.hoverTint.g, control.hoverTint.b, 0.08)
                                         : "transparent"
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }

    FocusRing { target: control; radius: 6 }
    PointingHandCursor { isActive: control.showsPointingHand }
}
