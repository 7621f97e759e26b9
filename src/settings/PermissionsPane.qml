import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The Permissions pane: the three permission cards, kept fresh while the pane is on screen.
SettingsPane {
    id: pane

    property var permissions

    objectName: "settings.pane.permissions"
    title: qsTrId("settings.section.permissions")
    subtitle: qsTrId("settings.permissions.subtitle")

    Component.onCompleted: if (permissions) permissions.startMonitoring()
    Component.onDestruction: if (permissions) permissions.stopMonitoring()

    PermissionCardList {
        permissions: pane.permissions
        prefix: "settings.permissions"
    }
}
