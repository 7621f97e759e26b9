#include "settings/permissions_model.h"

#include "finder-extension/integration_files.h"
#include "finder-extension/prepared_menus.h"
#include "kit/workspace.h"
#include "platform/bundle_info.h"
#include "platform/log.h"
#include "platform/home_folder.h"
#include "queue/writable_folder.h"
#include "queue/relay/preset_manifest_writer.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tamble {
namespace {

using namespace std::chrono_literals;

// The helper holds its lock for a look at the switch and a write of small files.
constexpr int kHelperLockWaitMs = 3000;

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

FileManagerMenus FileManagerMenus::standard()
{
    FileManagerMenus menus;
    menus.isInstalled = [] { return FinderIntegration::isInstalled(userDataFolder()); };
    menus.install = [] {
        const QString helper = helperPath();
        // The menu files run the helper: without one they would offer items that do nothing.
        if (helper.isEmpty()) {
            qCWarning(Log::finder) << "The file-manager helper was not found; its menus stay uninstalled";
            return false;
        }
        // What the program publishes, read from the store: during onboarding nothing is published yet.
        // Written under the helper's lock, as its own runs write them.
        {
            const PreparedMenus::Lock lock(kHelperLockWaitMs);
            if (!FinderIntegration::install(userDataFolder(), PresetManifestWriter::entries(PresetStore::shared()),
                                            helper, FinderIntegration::servedByPlugins()))
                return false;
        }
        // As after the helper's own install, the first right-click finds the answer's costly part
        // (which types the image libraries read) ready: the helper learns it now, in the background.
        PresetManifestWriter::prepareFileManagerMenus();
        return true;
    };
    menus.uninstall = [] {
        // A run of the helper's that found the menus on finishes its write first; past the bound
        // they are turned off all the same: the user's last word stands.
        const PreparedMenus::Lock lock(kHelperLockWaitMs);
        FinderIntegration::uninstall(userDataFolder());
    };
    return menus;
}

QString FileManagerMenus::helperPath()
{
    const QString name = QStringLiteral("tamble-finder-sync");
    if (const QString here = QCoreApplication::applicationDirPath(); !here.isEmpty()) {
        // Installed side by side, or each in its own folder of the build tree.
        for (const QString &candidate :
             {QDir(here).filePath(name), QDir(here).filePath(QStringLiteral("../finder-extension/") + name)}) {
            if (QFileInfo(candidate).isExecutable())
                return QFileInfo(candidate).canonicalFilePath();
        }
    }
    return QStandardPaths::findExecutable(name);
}

PermissionsModel &PermissionsModel::shared()
{
    static PermissionsModel *model =
        new PermissionsModel(nullptr, realHomeFolder(), FileManagerMenus::standard());
    return *model;
}

PermissionsModel::PermissionsModel(std::shared_ptr<LarkmoorKit::NotificationAuthorizationProbing> probe,
                                   QString homeFolder, FileManagerMenus menus, QObject *parent)
    : QObject(parent), m_homeFolder(QDir::cleanPath(homeFolder)), m_menus(std::move(menus))
{
    const QString bundleID = BundleInfo::bundleIdentifier();
    m_center = std::make_unique<LarkmoorKit::NotificationAuthorizationCenter>(
        std::move(probe), LarkmoorKit::Workspace::shared(),
        bundleID.isEmpty() ? std::nullopt : std::optional<QString>(bundleID), 400ms, true, true);
}

PermissionsModel::~PermissionsModel()
{
    delete m_driver.data();
}

PermissionGrant PermissionsModel::notificationGrant(Status status, bool requesting, bool requested)
{
    switch (status) {
    case Status::denied:
        return PermissionGrant::denied;
    case Status::authorized:
    case Status::provisional:
    case Status::ephemeral:
        return PermissionGrant::granted;
    default:
        // Not determined (or a value the platform may add): a request that left it undetermined
        // counts as refused.
        if (requesting)
            return PermissionGrant::requesting;
        return requested ? PermissionGrant::denied : PermissionGrant::notGranted;
    }
}

void PermissionsModel::setGrant(PermissionGrant grant, PermissionGrant PermissionsModel::*field,
                                void (PermissionsModel::*changed)(), const char *label)
{
    if (this->*field == grant)
        return;
    qCDebug(Log::permissions, "%s: %s -> %s", label, qPrintable(name(this->*field)), qPrintable(name(grant)));
    this->*field = grant;
    Q_EMIT(this->*changed)();
}

void PermissionsModel::refresh()
{
    const bool menusInstalled = m_menus.isInstalled && m_menus.isInstalled();
    setGrant(menusInstalled ? PermissionGrant::granted : PermissionGrant::notGranted, &PermissionsModel::m_finderExtension,
             &PermissionsModel::finderExtensionChanged, "Finder extension");
    refreshFileAccess();
    refreshNotifications();
}

QString PermissionsModel::homeFolder() const
{
    return m_homeFolder;
}

void PermissionsModel::refreshFileAccess()
{
    // A stored grant would say nothing here: only a file really created (and removed) does.
    const bool writable = isWritableFolder(m_homeFolder);
    setGrant(writable ? PermissionGrant::granted : PermissionGrant::notGranted, &PermissionsModel::m_fileAccess,
             &PermissionsModel::fileAccessChanged, "File access");
}

void PermissionsModel::recheckFileAccess()
{
    clearWritableFolderCache();
    refreshFileAccess();
}

void PermissionsModel::setRequestingNotifications(bool requesting)
{
    if (std::exchange(m_requestingNotifications, requesting) != requesting)
        Q_EMIT requestingNotificationsChanged();
}

void PermissionsModel::refreshNotifications()
{
    setGrant(notificationGrant(m_center->status(), m_requestingNotifications, m_requestedNotifications),
             &PermissionsModel::m_notifications, &PermissionsModel::notificationsChanged, "Notifications");
}

void PermissionsModel::startMonitoring()
{
    if (!m_driver) {
        QPointer<PermissionsModel> self = this;
        m_driver = new LarkmoorKit::PermissionRefreshDriver(2.0, [self] {
            if (self)
                self->refresh();
        });
    }
    m_driver->acquire();
    m_center->startPolling();
}

void PermissionsModel::stopMonitoring()
{
    if (m_driver)
        m_driver->release();
    m_center->stopPolling();
}

void PermissionsModel::requestNotificationAuthorization()
{
    if (m_requestingNotifications)
        return;
    m_requestedNotifications = true;
    setRequestingNotifications(true);
    refreshNotifications();
    // Alert, badge and sound.
    m_center->request(7, 2s).then(this, [this](Status) {
        setRequestingNotifications(false);
        refreshNotifications();
    });
}

void PermissionsModel::openNotificationSettings()
{
    m_center->openSystemSettings();
}

void PermissionsModel::installFileManagerMenus()
{
    if (m_menus.install && !m_menus.install())
        qCWarning(Log::finder) << "Could not install the file managers' menus";
    const bool installed = m_menus.isInstalled && m_menus.isInstalled();
    setGrant(installed ? PermissionGrant::granted : PermissionGrant::notGranted, &PermissionsModel::m_finderExtension,
             &PermissionsModel::finderExtensionChanged, "Finder extension");
}

void PermissionsModel::removeFileManagerMenus()
{
    if (m_menus.uninstall)
        m_menus.uninstall();
    const bool installed = m_menus.isInstalled && m_menus.isInstalled();
    if (installed)
        qCWarning(Log::finder) << "Could not remove the file managers' menus";
    setGrant(installed ? PermissionGrant::granted : PermissionGrant::notGranted, &PermissionsModel::m_finderExtension,
             &PermissionsModel::finderExtensionChanged, "Finder extension");
}

} // namespace Tamble
