import QtQuick
import Tamble.UI

// A card of one of three levels around its content: a section inside a pane (radius 10), a panel
// (14), or a floating card (14) that casts a shadow.
Item {
    id: card

    enum Level { Section, Panel, Floating }

    property int level: TambleCard.Section
    // Colour of the card's 1-pt outline.
    property color border: TamblePalette.hairline
    // Whether the card adds 12 of inner padding on every side.
    property bool padded: false
    // The colour of what lies behind the card, which shows past its rounded corners.
    property color backdrop: TamblePalette.windowBackground
    readonly property real cornerRadius: level === TambleCard.Section ? 10 : 14
    readonly property real padding: padded ? 12 : 0
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: card.cornerRadius
        color: TamblePalette.surface
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: card.padding
        clip: true
    }

    // Drawn only while the card itself has the focus: the keyboard rests on a card whose control
    // went away and left none other in it.
    FocusRing { target: card; outset: 2; radius: card.cornerRadius + 2 }

    // The content is cut at the rounded corners: what lies behind the card covers them.
    CardCorners {
        anchors.fill: parent
        radius: card.cornerRadius
        color: card.backdrop
    }

    // Drawn around the card only, so it shows over the covered corners too.
    ShadowBox {
        objectName: "shadow"
        visible: card.level === TambleCard.Floating
        x: -margin
        y: -margin
        width: card.width + 2 * margin
        height: card.height + 2 * margin
        color: TamblePalette.cardShadow
        radius: card.cornerRadius
        blur: 20
        offsetX: 0
        offsetY: 8
    }

    // The outline is drawn over the content so nothing covers the card's edge.
    Rectangle {
        objectName: "outline"
        anchors.fill: parent
        radius: card.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: card.border
    }
}
