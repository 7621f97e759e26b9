import QtQuick
import Tamble.UI

// Fills a pane that has nothing to show yet: an illustration, an optional title, a message and
// up to two buttons, centred. An action is {title, identifier, perform}.
Item {
    id: empty

    enum Style { Hero, Pane }

    property int style: EmptyState.Pane
    property string title: ""
    property string message: ""
    property var action: null
    property var secondaryAction: null
    // The illustration; none for an empty one.
    property Component mark: null

    readonly property real spacing: style === EmptyState.Hero ? 16 : 12

    implicitWidth: block.implicitWidth + 48
    implicitHeight: block.implicitHeight + 48

    Column {
        id: block
        anchors.centerIn: parent
        spacing: empty.spacing

        Loader {
            sourceComponent: empty.mark
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            width: Math.min(320, Math.max(titleText.implicitWidth, messageText.implicitWidth))

            Text {
                id: titleText
                objectName: "title"
                visible: empty.title !== ""
                text: empty.title
                font: empty.style === EmptyState.Hero ? Typography.title : Typography.headline
                color: TamblePalette.textPrimary
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // Read as text by screen readers, like the rest of the pane.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: messageText
                objectName: "message"
                text: empty.message
                font: Typography.body
                color: TamblePalette.textSecondary
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Row {
            objectName: "buttons"
            visible: empty.action !== null || empty.secondaryAction !== null
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            TambleSecondaryButton {
                visible: empty.action !== null
                text: empty.action ? empty.action.title : ""
                objectName: empty.action ? empty.action.identifier : ""
                onClicked: empty.action.perform()
            }
            TambleSecondaryButton {
                visible: empty.secondaryAction !== null
                text: empty.secondaryAction ? empty.secondaryAction.title : ""
                objectName: empty.secondaryAction ? empty.secondaryAction.identifier : ""
                onClicked: empty.secondaryAction.perform()
            }
        }
    }
}
