import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tamble.UI

// A question over a window, drawn as the desktop's own alerts are: a raised card with its title and
// message, and its answers at the foot, at the right, the default answer filled with the accent.
// The answers are the caller's buttons (`actions`, left to right), laid out in a row where they fit
// and one under the other where they do not. The focus starts on `focusButton` when the alert opens,
// so that Return presses it; Escape dismisses the alert.
Dialog {
    id: alert

    property string message
    property alias actions: actionRow.data
    // The answer the focus starts on: the default, or a safer one where the default is destructive.
    property Item focusButton: null

    modal: true
    closePolicy: Popup.CloseOnEscape
    // A screen reader names the question by its title and reads its message as its description.
    // The popup's frame is what it meets: the item that holds the content.
    readonly property Item frame: contentItem ? contentItem.parent : null
    onFrameChanged: if (frame) frame.Accessible.description = Qt.binding(() => alert.message)
    width: Math.min(440, parent ? parent.width - 32 : 440)
    padding: 20
    onOpened: {
        if (!focusButton)
            return
        focusButton.forceActiveFocus(Qt.TabFocusReason)
        // Opened again, the dialog hands its last focused answer the focus before this, for a reason
        // that draws no ring: it is shown as the keyboard's all the same.
        if (focusButton.activeFocus)
            focusButton.focusReason = Qt.TabFocusReason
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, TamblePalette.dark ? 0.45 : 0.25)
    }

    background: Item {
        ShadowBox {
            objectName: "shadow"
            readonly property real margin: 24
            x: -margin
            y: -margin
            width: parent.width + 2 * margin
            height: parent.height + 2 * margin
            color: TamblePalette.cardShadow
            radius: 14
            blur: 20
            offsetX: 0
            offsetY: 8
        }
        Rectangle {
            objectName: "card"
            anchors.fill: parent
            radius: 14
            color: TamblePalette.surface
            border.width: 1
            border.color: TamblePalette.hairline
        }
    }

    // The title is drawn with the message; the dialog's own title stays its name for screen readers.
    header: null
    footer: null

    contentItem: ColumnLayout {
        spacing: 8

        Text {
            objectName: "title"
            Layout.fillWidth: true
            visible: text !== ""
            text: alert.title
            textFormat: Text.PlainText
            font: Typography.headline
            color: TamblePalette.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            visible: text !== ""
            text: alert.message
            textFormat: Text.PlainText
            font: Typography.body
            color: TamblePalette.textSecondary
            wrapMode: Text.Wrap
        }

        GridLayout {
            id: actionRow
            objectName: "actions"
            // A notice without answers ends with its message.
            visible: children.length > 0
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignRight
            Layout.fillWidth: stacked
            columnSpacing: 8
            rowSpacing: 8
            readonly property real rowWidth: {
                let width = 0
                let count = 0
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].visible) {
                        width += children[i].implicitWidth
                        ++count
                    }
                }
                return width + Math.max(0, count - 1) * columnSpacing
            }
            // Answers too wide for one row go one under the other, each as wide as the alert.
            readonly property bool stacked: rowWidth > alert.availableWidth
            columns: stacked ? 1 : Math.max(1, children.length)
            function fill() {
                for (let i = 0; i < children.length; ++i)
                    children[i].Layout.fillWidth = stacked
            }
            onStackedChanged: fill()
            Component.onCompleted: fill()
        }
    }
}
