import QtQuick
import QtQuick.Templates as T
import Tamble.UI

// A navigation button of the main toolbar: a muted glyph or label at rest that lifts onto a small
// surface tile under the pointer; a door that ends something (quit) turns to the danger colour.
T.Button {
    id: control

    // What a press does (PressEffect).
    property int pressEffect: PressEffect.None
    readonly property bool showsPointingHand: hovered && enabled
    readonly property color labelColor: showsPointingHand ? (pressEffect !== PressEffect.None ? TamblePalette.danger
                                                                                               : TamblePalette.textPrimary)
                                                          : TamblePalette.textSecondary

    hoverEnabled: true
    // A click leaves the focus where it was, as a toolbar's buttons do: the history's door hides
    // behind the screen it opens, and Return over the queue is the queue's again when it closes.
    focusPolicy: Qt.TabFocus
    font: Typography.body
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    implicitWidth: Math.max(30, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(30, implicitContentHeight)
    opacity: down ? 0.7 : 1
    Accessible.name: text

    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
    }

    background: Item {
        ShadowBox {
            objectName: "tileShadow"
            x: -margin
            y: -margin
            width: parent.width + 2 * margin
            height: parent.height + 2 * margin
            radius: 6
            blur: 1.5
            offsetX: 0
            offsetY: 1
            color: Qt.rgba(0, 0, 0, 0.08)
            opacity: control.showsPointingHand ? 1 : 0
            Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            objectName: "tile"
            anchors.fill: parent
            radius: 6
            color: control.showsPointingHand ? TamblePalette.surface : "transparent"
            Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: Motion.duration; easing.type: Easing.OutQuad } }
        }
    }

    FocusRing { target: control; radius: 8 }
    PointingHandCursor { isActive: control.showsPointingHand }
}
