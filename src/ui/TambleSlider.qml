import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// A slider in whole steps with its current value printed beside it.
RowLayout {
    id: control

    property real value: 0
    property real from: 0
    property real to: 100
    property string accessibilityID: ""
    // What a screen reader calls the slider.
    property string accessibleName: ""

    spacing: 12

    Slider {
        id: slider
        objectName: control.accessibilityID
        from: control.from
        to: control.to
        stepSize: 1
        snapMode: Slider.SnapAlways
        value: control.value
        Layout.fillWidth: true
        Accessible.name: control.accessibleName
        onMoved: control.value = value

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 160
            implicitHeight: 4
            width: slider.availableWidth
            height: 4
            radius: 2
            color: TamblePalette.track
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: TamblePalette.accentFill
            }
        }
        FocusRing { target: slider; outset: 0; radius: 8 }

        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 16
            implicitHeight: 16
            radius: 8
            color: TamblePalette.surface
            border.width: 1
            border.color: TamblePalette.controlBorderHover
        }
    }

    Text {
        objectName: control.accessibilityID !== "" ? control.accessibilityID + ".value" : "value"
        text: SpokenValues.wholeNumber(control.value)
        font: Typography.numeric
        color: TamblePalette.textSecondary
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 64
        Accessible.ignored: true
    }
}
