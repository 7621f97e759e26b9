import QtQuick
import QtQuick.Controls.Basic
import Tamble.UI

// Five stars that choose a rating; hovering shows the rating the pointer would give.
Row {
    id: stars

    property int rating: 0
    // The star under the pointer; 0 over none.
    property int hovered: 0
    readonly property int shown: hovered >= 1 ? hovered : rating

    signal chosen(int rating)

    spacing: 8

    Repeater {
        model: 5
        delegate: AbstractButton {
            id: star
            required property int index
            readonly property int number: index + 1
            objectName: "review_prompt.star." + number
            implicitWidth: glyph.implicitWidth
            implicitHeight: glyph.implicitHeight
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTrId("review_prompt.star.a11y %lld", number).replace("%lld", number)
            Accessible.checkable: true
            Accessible.checked: number === stars.rating
            onClicked: stars.chosen(number)
            onHoveredChanged: {
                if (hovered)
                    stars.hovered = number
                else if (stars.hovered === number)
                    stars.hovered = 0
            }

            contentItem: Glyph {
                id: glyph
                objectName: "glyph"
                readonly property bool filled: stars.shown >= star.number
                name: filled ? "star.fill" : "star"
                font.pixelSize: 26
                color: filled ? TamblePalette.accent : TamblePalette.textTertiary
                Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
            }
            background: null

            PointingHandCursor { isActive: star.hovered }
        }
    }
}
