import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The About pane: who the program is, its update check, and the maker's links.
SettingsPane {
    id: pane

    // The kit's update checker and the program's identity and links.
    property var updates
    property var about

    readonly property string updateState: updates ? updates.stateName : "idle"

    objectName: "settings.pane.about"
    title: qsTrId("settings.section.about")

    // Leaving the pane abandons a check still running.
    Component.onDestruction: if (updates) updates.reset()

    TambleCard {
        level: TambleCard.Section
        border: TamblePalette.hairline
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 32

        RowLayout {
            id: header
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            AppIconImage {
                size: 64
                implicitWidth: 64
                implicitHeight: 64
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "about.name"
                    text: pane.about ? pane.about.appName : "Tamble"
                    font: Typography.title
                    color: TamblePalette.textPrimary
                }
                Text {
                    objectName: "about.version"
                    text: TextFormat.fill(qsTrId("about.panel.version %@"), [pane.about ? pane.about.version : ""])
                    font: Typography.body
                    color: TamblePalette.textSecondary
                }
                Text {
                    text: qsTrId("settings.about.byline")
                    font: Typography.body
                    color: TamblePalette.textSecondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    // A build without an update feed has nothing to check: the card stays away rather than fail.
    SettingsCard {
        objectName: "about.updates"
        visible: pane.updates ? pane.updates.available : false
        heading: qsTrId("settings.about.updates")

        SettingsRow {
            objectName: "about.updates.status"
            symbol: "arrow.triangle.2.circlepath"
            title: qsTrId("settings.about.updates.row")
            detail: pane.updateState === "checking" ? qsTrId("settings.about.updates.checking")
                  : pane.updateState === "upToDate" ? TextFormat.fill(qsTrId("settings.about.updates.up_to_date %@"), [pane.updates.version])
                  : pane.updateState === "updateAvailable" ? TextFormat.fill(qsTrId("settings.about.updates.available %@"), [pane.updates.version])
                  : pane.updateState === "failed" ? qsTrId("settings.about.updates.failed")
                  : qsTrId("settings.about.updates.idle")

            BusyIndicator {
                objectName: "about.updates.progress"
                visible: pane.updateState === "checking"
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            TambleSecondaryButton {
                objectName: "about.checkForUpdates"
                visible: pane.updateState !== "updateAvailable"
                enabled: pane.updateState !== "checking"
                text: pane.updateState === "failed" ? qsTrId("settings.about.updates.retry")
                                               : qsTrId("settings.about.updates.check")
                onClicked: pane.updates.check()
            }
            TamblePrimaryButton {
                objectName: "about.installUpdate"
                visible: pane.updateState === "updateAvailable"
                text: qsTrId("settings.about.updates.install")
                onClicked: pane.updates.installUpdate()
            }
        }
    }

    SettingsCard {
        heading: qsTrId("settings.about.links_heading")

        // In a column of their own, not in the layout: Qt Quick Layouts 6.4 can go on reading a
        // repeated item it has already lost when the links arrive while the pane is laid out.
        Column {
            id: linkColumn
            visible: linkRows.count > 0
            Layout.fillWidth: true
            // Its rows follow the card's width, not its own (which the card's layout only gives
            // it once it has rows of some size), and their own until the card has one; it asks
            // no width of its own.
            Layout.preferredWidth: 0
            Repeater {
                id: linkRows
                model: pane.about ? pane.about.links : []
                delegate: ColumnLayout {
                    id: link
                    required property var modelData
                    required property int index
                    spacing: 0
                    width: linkColumn.parent && linkColumn.parent.width > 0 ? linkColumn.parent.width : implicitWidth

                    TambleDivider {
                        objectName: "settings.about.divider." + link.modelData.key
                        visible: link.index > 0
                        color: TamblePalette.hairline
                    }
                    Rectangle {
                        id: linkSurface
                        objectName: "settings.about.link." + link.modelData.key
                        readonly property url url: link.modelData.url
                        function activate() { pane.about.open(link.modelData.url) }
                        Layout.fillWidth: true
                        Layout.leftMargin: 2
                        Layout.rightMargin: 2
                        implicitHeight: Math.max(40, linkRow.implicitHeight + 16)
                        radius: 6
                        color: linkHover.hovered ? Qt.rgba(TamblePalette.accent.r, TamblePalette.accent.g,
                                                           TamblePalette.accent.b, 0.08) : "transparent"
                        Accessible.role: Accessible.Link
                        Accessible.name: linkTitle.text
                        Accessible.focusable: true
                        Accessible.onPressAction: activate()
                        // A Tab stop of its own; Return or Space opens it.
                        activeFocusOnTab: true
                        Keys.onReturnPressed: activate()
                        Keys.onEnterPressed: activate()
                        Keys.onSpacePressed: activate()
                        // Drawn within the link: the card cuts whatever stands out of it.
                        FocusRing { target: linkSurface; outset: -1; radius: 6 }

                        RowLayout {
                            id: linkRow
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 12
                            Glyph {
                                name: link.modelData.symbol
                                font: Typography.body
                                color: TamblePalette.accent
                                Layout.preferredWidth: 20
                            }
                            Text {
                                id: linkTitle
                                text: qsTrId(link.modelData.title)
                                font: Typography.body
                                color: TamblePalette.textPrimary
                                Layout.fillWidth: true
                            }
                            Glyph {
                                name: "arrow.up.right"
                                font: Typography.detail
                                color: TamblePalette.textTertiary
                            }
                        }
                        HoverHandler {
                            id: linkHover
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: linkSurface.activate()
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "about.copyright"
        text: qsTrId("settings.about.copyright")
        font: Typography.detail
        color: TamblePalette.textTertiary
        Layout.leftMargin: 12
    }
}
