import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// The full-width bar above the file list that frames one notice: its row (text, symbol, buttons)
// comes from the caller. Texts and controls in it take the strip's font and tone colour unless
// they set their own; glyphs bind to `foreground`.
Control {
    id: strip
    objectName: "main.notice"

    enum Tone { Neutral, Warning }
    property int tone: NoticeStrip.Neutral
    // The notice's row; lay it out across `width: parent.width` to use the full width.
    default property alias content: holder.data
    readonly property color foreground: tone === NoticeStrip.Warning ? TamblePalette.warning : TamblePalette.textSecondary
    readonly property color fill: tone === NoticeStrip.Warning ? TamblePalette.warningSoft : TamblePalette.surface

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    font: Typography.detail
    palette.windowText: foreground
    palette.text: foreground
    palette.buttonText: foreground

    contentItem: Item {
        id: holder
        objectName: "main.notice.content"
        implicitHeight: childrenRect.height
    }

    background: Rectangle {
        objectName: "main.notice.background"
        color: strip.fill
        TambleDivider {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            color: TamblePalette.hairline
        }
    }
}
