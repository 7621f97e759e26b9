#pragma once

#include "kit/notification_authorization.h"
#include "platform/enum_names.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Tamble {


// Where one permission stands. `requesting` only while this program's own notification request
// runs; `unknown` until the first refresh.
enum class PermissionGrant { granted, notGranted, denied, requesting, unknown };

template <>
struct EnumNames<PermissionGrant>
{
    static constexpr std::array<std::pair<PermissionGrant, const char *>, 5> cases{{
        {PermissionGrant::granted, "granted"},
        {PermissionGrant::notGranted, "notGranted"},
        {PermissionGrant::denied, "denied"},
        {PermissionGrant::requesting, "requesting"},
        {PermissionGrant::unknown, "unknown"},
    }};
};

// The file managers' context menus of the helper (tamble-finder-sync): on Linux they are what an
// enabled file-manager extension is elsewhere, and the program can install them itself.
struct FileManagerMenus
{
    std::function<bool()> isInstalled;
    // Writes the menus from the published presets; false when they could not be written.
    std::function<bool()> install;
    // Takes the menus away again, from the plug-ins too.
    std::function<void()> uninstall;

    // Under the user's data folder, run by the helper installed beside the program.
    static FileManagerMenus standard();
    // The helper's executable beside the program (or in the build tree, or on the PATH); empty
    // when there is none.
    static QString helperPath();
};

// The three things only the user can grant: desktop notifications, the home folder, and the file
// managers' menus. Kept fresh while a permissions screen is visible; asks for notifications.
// Linux has no sandbox, so no grant opens the home folder and none is asked for: its state is
// whether a file can really be created there, which only the folder's permissions decide.
// One shared instance; main thread.
class PermissionsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString finderExtension READ finderExtensionName NOTIFY finderExtensionChanged)
    Q_PROPERTY(QString notifications READ notificationsName NOTIFY notificationsChanged)
    Q_PROPERTY(QString fileAccess READ fileAccessName NOTIFY fileAccessChanged)
    Q_PROPERTY(QString homeFolder READ homeFolder CONSTANT)
    Q_PROPERTY(bool offersNotificationSettings READ offersNotificationSettings CONSTANT)
    Q_PROPERTY(bool requestingNotifications READ isRequestingNotifications NOTIFY requestingNotificationsChanged)
public:
    using Status = LarkmoorKit::NotificationAuthorizationStatus;

    static PermissionsModel &shared();
    // `probe` none: the desktop's notification server on the session bus.
    PermissionsModel(std::shared_ptr<LarkmoorKit::NotificationAuthorizationProbing> probe, QString homeFolder,
                     FileManagerMenus menus, QObject *parent = nullptr);
    ~PermissionsModel() override;

    PermissionGrant finderExtension() const { return m_finderExtension; }
    PermissionGrant notifications() const { return m_notifications; }
    PermissionGrant fileAccess() const { return m_fileAccess; }
    QString finderExtensionName() const { return name(m_finderExtension); }
    QString notificationsName() const { return name(m_notifications); }
    QString fileAccessName() const { return name(m_fileAccess); }

    // The real home folder, which the file-access state is about.
    QString homeFolder() const;
    // Whether the desktop has a place for the program's notification settings; where it has none,
    // a denied card asks again instead.
    bool offersNotificationSettings() const { return m_center->hasSystemSettings(); }

    bool isRequestingNotifications() const { return m_requestingNotifications; }

    // Re-reads all three grants: the menus, whether the home folder takes a new file, then
    // notifications from the center's last status.
    Q_INVOKABLE void refresh();
    // Probes the home folder again at once (the folder's permissions may have been changed).
    Q_INVOKABLE void recheckFileAccess();
    // A visible permissions screen holds the refreshing; screens may overlap.
    Q_INVOKABLE void startMonitoring();
    Q_INVOKABLE void stopMonitoring();

    // At most one at a time; the grant shows `requesting` until the desktop answers or 2 s pass.
    Q_INVOKABLE void requestNotificationAuthorization();
    Q_INVOKABLE void openNotificationSettings();
    // Installs the file managers' menus, then re-reads their state.
    Q_INVOKABLE void installFileManagerMenus();
    // Removes them again, then re-reads their state.
    Q_INVOKABLE void removeFileManagerMenus();

    // The notification rule: the center's status and this model's request flags to a grant.
    static PermissionGrant notificationGrant(Status status, bool requesting, bool requested);

Q_SIGNALS:
    void finderExtensionChanged();
    void notificationsChanged();
    void fileAccessChanged();
    void requestingNotificationsChanged();

private:
    void setGrant(PermissionGrant grant, PermissionGrant PermissionsModel::*field, void (PermissionsModel::*changed)(),
                  const char *label);
    void refreshNotifications();
    void refreshFileAccess();
    void setRequestingNotifications(bool requesting);

    PermissionGrant m_finderExtension = PermissionGrant::unknown;
    PermissionGrant m_notifications = PermissionGrant::unknown;
    PermissionGrant m_fileAccess = PermissionGrant::unknown;
    std::unique_ptr<LarkmoorKit::NotificationAuthorizationCenter> m_center;
    QPointer<LarkmoorKit::PermissionRefreshDriver> m_driver;
    bool m_requestingNotifications = false;
    bool m_requestedNotifications = false;
    QString m_homeFolder;
    FileManagerMenus m_menus;
};

} // namespace Tamble
