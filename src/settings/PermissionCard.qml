import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI

// One permission: what it is for, where it stands as a chip, and the one action that moves it
// forward: asking for it ("allow"), opening the place where the user changes it
// ("openSystemSettings"), or looking again once the user changed it outside ("retry").
TambleCard {
    id: card

    property string symbol: ""
    property string name: ""
    property string detail: ""
    // A PermissionGrant name: granted, notGranted, denied, requesting or unknown.
    property string grant: "unknown"
    property string action: "allow"
    property string identifierPrefix: ""
    // What the action does, and what the open-settings button does for an "allow" card.
    property var perform: function() {}
    property var openSettings: function() {}
    // Whether the open-settings button has a place to open. Where it has none, a denied card
    // offers to try again (`retry`) instead of a button that would do nothing.
    property bool settingsAvailable: true
    property var retry: function() {}
    // What the remove button of a granted card does; without one the card offers none.
    property var remove: null
    // A request of the card's own is under way while the state shows no change yet.
    property bool busy: false

    readonly property bool isGranted: grant === "granted"

    objectName: identifierPrefix
    level: TambleCard.Section
    padded: true
    border: isGranted ? TamblePalette.successBorder : TamblePalette.hairline
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Grouping
    Accessible.name: name

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 2

        RowLayout {
            spacing: 12
            Layout.fillWidth: true

            Glyph {
                objectName: card.identifierPrefix + ".icon"
                name: card.symbol
                font: Typography.title
                color: card.isGranted ? TamblePalette.success : TamblePalette.textSecondary
                Layout.preferredWidth: 22
                Layout.preferredHeight: 32
                Accessible.ignored: true
            }
            Text {
                text: card.name
                font: Typography.bodyStrong
                color: TamblePalette.textPrimary
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.rightMargin: 12
            }
            RowLayout {
                spacing: 8
                Layout.preferredHeight: 32

                BusyIndicator {
                    objectName: card.identifierPrefix + ".progress"
                    visible: card.grant === "requesting" || card.busy
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                }
                TambleChip {
                    objectName: card.identifierPrefix + ".status"
                    readonly property var look: ({
                        granted: ["permissions.status.granted", "checkmark.circle.fill", TambleChip.Success],
                        denied: ["permissions.status.denied", "xmark.circle.fill", TambleChip.Danger],
                        unknown: ["permissions.status.unknown", "questionmark.circle.fill", TambleChip.Neutral],
                        notGranted: ["permissions.status.notGranted", "exclamationmark.circle.fill", TambleChip.Warning]
                    })[card.grant]
                    visible: look !== undefined && !(card.grant === "notGranted" && card.action === "allow")
                    text: look ? qsTrId(look[0]) : ""
                    symbol: look ? look[1] : ""
                    tone: look ? look[2] : TambleChip.Neutral
                    font: Typography.detail
                }
                TamblePrimaryButton {
                    objectName: card.identifierPrefix + ".action.allow"
                    visible: card.action === "allow" && (card.grant === "notGranted" || card.grant === "requesting")
                    enabled: card.grant !== "requesting"
                    text: qsTrId("permissions.action.allow")
                    onClicked: card.perform()
                }
                TambleSecondaryButton {
                    objectName: card.identifierPrefix + ".action.openSettings"
                    visible: card.settingsAvailable && card.action !== "retry"
                             && (card.grant === "denied" || (card.grant === "notGranted" && card.action === "openSystemSettings"))
                    text: qsTrId("permissions.action.openSettings")
                    onClicked: card.action === "openSystemSettings" ? card.perform() : card.openSettings()
                }
                TambleSecondaryButton {
                    objectName: card.identifierPrefix + ".action.remove"
                    pressEffect: PressEffect.TurnsOff
                    visible: card.isGranted && card.remove !== null
                    text: qsTrId("permissions.action.remove")
                    onClicked: card.remove()
                }
                TambleSecondaryButton {
                    objectName: card.identifierPrefix + ".action.retry"
                    visible: card.action === "retry" ? (card.grant === "notGranted" || card.grant === "denied")
                                                     : (!card.settingsAvailable && card.grant === "denied")
                    enabled: !card.busy
                    text: qsTrId("permissions.action.retry")
                    onClicked: card.action === "retry" ? card.perform() : card.retry()
                }
            }
        }
        Text {
            objectName: card.identifierPrefix + ".detail"
            text: card.detail
            font: Typography.detail
            color: TamblePalette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 34
        }
    }
}
