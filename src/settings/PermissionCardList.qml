import QtQuick
import QtQuick.Layouts
import Tamble.UI
import Tamble.Settings

// The three permission cards in their order (notifications, the home folder, the file managers'
// menus) over the permissions model, with the identifier prefix of their screen.
ColumnLayout {
    id: list

    property var permissions
    // "settings.permissions" or "onboarding.permissions".
    property string prefix: "settings.permissions"
    readonly property string homeFolder: permissions ? permissions.homeFolder : ""

    spacing: 12
    Layout.fillWidth: true

    PermissionCard {
        symbol: "bell.fill"
        name: qsTrId("permissions.notifications.name")
        // Without a settings place to send the user to, a denial means no notification service
        // answered: the card says so and asks again.
        detail: grant === "denied" && !settingsAvailable ? qsTrId("permissions.notifications.no_service")
                                                         : qsTrId("permissions.notifications.body")
        grant: list.permissions ? list.permissions.notifications : "unknown"
        action: "allow"
        identifierPrefix: list.prefix + ".notifications"
        perform: function() { list.permissions.requestNotificationAuthorization() }
        openSettings: function() { list.permissions.openNotificationSettings() }
        settingsAvailable: list.permissions ? list.permissions.offersNotificationSettings : true
        retry: function() { list.permissions.requestNotificationAuthorization() }
        busy: list.permissions ? list.permissions.requestingNotifications && grant === "denied" : false
    }
    PermissionCard {
        symbol: "folder.badge.person.crop"
        name: qsTrId("permissions.fileAccess.name")
        // Nothing can be granted here: the card tells whether the home folder takes new files,
        // naming it, and looks again once the user changed the folder's permissions.
        detail: grant === "granted" ? TextFormat.fill(qsTrId("permissions.fileAccess.writable %@"), [list.homeFolder])
              : grant === "notGranted" ? TextFormat.fill(qsTrId("permissions.fileAccess.unwritable %@"), [list.homeFolder])
              : qsTrId("permissions.fileAccess.body")
        grant: list.permissions ? list.permissions.fileAccess : "unknown"
        action: "retry"
        identifierPrefix: list.prefix + ".fileAccess"
        perform: function() { list.permissions.recheckFileAccess() }
    }
    // Linux file managers take the program's menus from files it installs itself, so this card
    // asks rather than sending the user elsewhere, and can take them away again.
    PermissionCard {
        symbol: "puzzlepiece.extension.fill"
        name: qsTrId("permissions.finderExtension.name")
        detail: qsTrId("permissions.finderExtension.body")
        grant: list.permissions ? list.permissions.finderExtension : "unknown"
        action: "allow"
        identifierPrefix: list.prefix + ".finderExtension"
        perform: function() { list.permissions.installFileManagerMenus() }
        openSettings: function() { list.permissions.installFileManagerMenus() }
        remove: function() { list.permissions.removeFileManagerMenus() }
    }
}
