import QtQuick
import QtQuick.Layouts
import Tamble.UI

// The three permission cards in their order (notifications, the home folder, the file managers'
// menus) over the permissions model, with the identifier prefix of their screen.
ColumnLayout {
    id: list

    property var permissions
    // "settings.permissions" or "onboarding.permissions".
    property string prefix: "settings.permissions"

    spacing: 12
    Layout.fillWidth: true

    PermissionCard {
        symbol: "bell.fill"
        name: qsTrId("permissions.notifications.name")
        detail: qsTrId("permissions.notifications.body")
        grant: list.permissions ? list.permissions.notifications : "unknown"
        action: "allow"
        identifierPrefix: list.prefix + ".notifications"
        perform: function() { list.permissions.requestNotificationAuthorization() }
        openSettings: function() { list.permissions.openNotificationSettings() }
    }
    PermissionCard {
        symbol: "folder.badge.person.crop"
        name: qsTrId("permissions.fileAccess.name")
        detail: qsTrId("permissions.fileAccess.body")
        grant: list.permissions ? list.permissions.fileAccess : "unknown"
        action: "allow"
        identifierPrefix: list.prefix + ".fileAccess"
        perform: function() { list.permissions.requestFileAccess() }
        openSettings: function() { list.permissions.requestFileAccess() }
    }
    // Linux file managers take the program's menus from files it installs itself, so this card
    // asks rather than sending the user elsewhere.
    PermissionCard {
        symbol: "puzzlepiece.extension.fill"
        name: qsTrId("permissions.finderExtension.name")
        detail: qsTrId("permissions.finderExtension.body")
        grant: list.permissions ? list.permissions.finderExtension : "unknown"
        action: "allow"
        identifierPrefix: list.prefix + ".finderExtension"
        perform: function() { list.permissions.installFileManagerMenus() }
        openSettings: function() { list.permissions.installFileManagerMenus() }
    }
}
