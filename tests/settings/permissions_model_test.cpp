#include "settings/permissions_model.h"

#include "finder-extension/integration_files.h"
#include "finder-extension/prepared_menus.h"
#include "platform/folder_bookmark.h"
#include "platform/user_defaults.h"
#include "permission_monitoring.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace Tamble;
using Tamble::Testing::waitUntil;
using Grant = PermissionGrant;

namespace {

// One format target of the published presets.
PresetManifest::Entry oneEntry()
{
    return {QUuid::createUuid(), QStringLiteral("PNG"), QStringLiteral("photo"), {QStringLiteral("image")}, true, std::nullopt};
}

// The desktop's notification server, as far as the permission needs one.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    QString GetServerInformation(QString &vendor, QString &version, QString &spec)
    {
        vendor = QStringLiteral("Test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }
};

// A home folder and the model over the test's private bus; the file managers'
// menus live in the test's own data folder.
class PermissionsOnBus : public Testing::PrivateBus
{
protected:
    void SetUp() override
    {
        PrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        m_dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        FinderIntegration::uninstall(m_dataHome);
    }
    void TearDown() override
    {
        m_model.reset();
        if (!m_dataHome.isEmpty())
            FinderIntegration::uninstall(m_dataHome);
        PrivateBus::TearDown();
    }

    PermissionsModel &model()
    {
        if (!m_model) {
            FileManagerMenus menus;
            const QString dataHome = m_dataHome;
            menus.isInstalled = [dataHome] { return FinderIntegration::isInstalled(dataHome); };
            menus.install = [dataHome] { return FinderIntegration::install(dataHome, {oneEntry()}, QStringLiteral("/usr/bin/true")); };
            menus.uninstall = [dataHome] { FinderIntegration::uninstall(dataHome); };
            m_model = std::make_unique<PermissionsModel>(
                std::make_shared<LarkmoorKit::SystemNotificationAuthorizationProbe>(QStringLiteral("test-program")),
                m_home.path(), menus);
        }
        return *m_model;
    }

    void serveNotifications()
    {
        ASSERT_TRUE(desktop().registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_server,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop().registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    QTemporaryDir m_home;
    QString m_dataHome;
    std::unique_ptr<PermissionsModel> m_model;
    NotificationServer m_server;
};

TEST_F(PermissionsOnBus, GrantsAreUnknownUntilTheFirstRefreshThenFollowTheDesktop)
{
    serveNotifications();
    PermissionsModel &permissions = model();
    EXPECT_EQ(permissions.notifications(), Grant::unknown);
    EXPECT_EQ(permissions.fileAccess(), Grant::unknown);
    EXPECT_EQ(permissions.finderExtension(), Grant::unknown);

    // The center reads the server once when it is made, by itself; a refresh derives the grants from
    // its latest reading.
    ASSERT_TRUE(waitUntil([&] {
        permissions.refresh();
        return permissions.notifications() == Grant::granted;
    }));
    EXPECT_EQ(permissions.fileAccess(), Grant::granted); // the home folder takes files; nothing to grant
    EXPECT_EQ(permissions.finderExtension(), Grant::notGranted);
    EXPECT_EQ(permissions.notificationsName(), QStringLiteral("granted"));

    // The file managers' menus installed from outside (the helper's own install) count at the next refresh.
    ASSERT_TRUE(FinderIntegration::install(m_dataHome, {oneEntry()}, QStringLiteral("/usr/bin/true")));
    permissions.refresh();
    EXPECT_EQ(permissions.finderExtension(), Grant::granted);
    FinderIntegration::uninstall(m_dataHome);
    permissions.refresh();
    EXPECT_EQ(permissions.finderExtension(), Grant::notGranted);

    // The card's action installs them itself, and its remove action takes them away again.
    permissions.installFileManagerMenus();
    EXPECT_EQ(permissions.finderExtension(), Grant::granted);
    EXPECT_TRUE(FinderIntegration::isInstalled(m_dataHome));
    permissions.removeFileManagerMenus();
    EXPECT_EQ(permissions.finderExtension(), Grant::notGranted);
    EXPECT_FALSE(FinderIntegration::isInstalled(m_dataHome));
    EXPECT_TRUE(QDir(m_dataHome + QStringLiteral("/nemo/actions")).entryList(QDir::Files).isEmpty());
}

TEST_F(PermissionsOnBus, WithoutANotificationServerARequestShowsRequestingThenDenied)
{
    PermissionsModel &permissions = model();
    Testing::processEvents();
    permissions.refresh();
    EXPECT_EQ(permissions.notifications(), Grant::notGranted);

    Testing::LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("com.larkmoor.tamble.permissions.debug=true"));
    QSignalSpy changes(&permissions, &PermissionsModel::notificationsChanged);
    permissions.requestNotificationAuthorization();
    EXPECT_EQ(permissions.notifications(), Grant::requesting);
    // A second request while one runs changes nothing.
    permissions.requestNotificationAuthorization();
    EXPECT_EQ(changes.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !permissions.isRequestingNotifications(); }));
    EXPECT_EQ(permissions.notifications(), Grant::denied);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.permissions"), QtDebugMsg),
              (QStringList{QStringLiteral("Notifications: notGranted -> requesting"),
                           QStringLiteral("Notifications: requesting -> denied")}));

    // Refreshing an unchanged state publishes and logs nothing; the model remembers that it asked.
    permissions.refresh();
    EXPECT_EQ(permissions.notifications(), Grant::denied);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.permissions"), QtDebugMsg).size(), 2);
    QLoggingCategory::setFilterRules(QString());
}

TEST_F(PermissionsOnBus, ARequestAnsweredByTheServerEndsGranted)
{
    serveNotifications();
    PermissionsModel &permissions = model();
    permissions.requestNotificationAuthorization();
    ASSERT_TRUE(waitUntil([&] { return !permissions.isRequestingNotifications(); }));
    EXPECT_EQ(permissions.notifications(), Grant::granted);
}

TEST_F(PermissionsOnBus, MonitoringLastsWhileAnyScreenHoldsIt)
{
    PermissionsModel &permissions = model();
    EXPECT_FALSE(SettingsTesting::refreshesOnActivation(permissions, m_dataHome));
    permissions.startMonitoring();
    // The first hold refreshes at once.
    EXPECT_NE(permissions.fileAccess(), Grant::unknown);
    permissions.startMonitoring();
    permissions.stopMonitoring();

    // One hold is left. The center polls: a notification server that appears is seen within its
    // 2 s tick, and the model's own tick shows it, with no activation in between.
    serveNotifications();
    EXPECT_TRUE(waitUntil([&] { return permissions.notifications() == Grant::granted; }));
    EXPECT_TRUE(SettingsTesting::refreshesOnActivation(permissions, m_dataHome));

    // The last stop ends both: no refresh on activation, and the center no longer polls, so a server
    // that goes away stays unseen.
    permissions.stopMonitoring();
    EXPECT_FALSE(SettingsTesting::refreshesOnActivation(permissions, m_dataHome));
    desktop().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    waitUntil([] { return false; }, 2500);
    permissions.refresh();
    EXPECT_EQ(permissions.notifications(), Grant::granted);

    permissions.stopMonitoring();
    permissions.startMonitoring();
    EXPECT_TRUE(SettingsTesting::refreshesOnActivation(permissions, m_dataHome))
        << "the stop without a start counted for nothing";
    permissions.stopMonitoring();
}

TEST_F(PermissionsOnBus, FileAccessFollowsWhetherTheHomeFolderTakesAFile)
{
    // The home folder is a link, first to /proc, which takes no new file even from root, then to a
    // real folder.
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString home = place.filePath(QStringLiteral("alice"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), home));
    PermissionsModel permissions(std::make_shared<LarkmoorKit::SystemNotificationAuthorizationProbe>(QStringLiteral("test-program")),
                                 home, FileManagerMenus());
    EXPECT_EQ(permissions.homeFolder(), home);
    permissions.refresh();
    EXPECT_EQ(permissions.fileAccess(), Grant::notGranted);

    // The user mends the folder; looking again shows it at once, and no probe file is left behind.
    ASSERT_TRUE(QFile::remove(home));
    ASSERT_TRUE(QDir(place.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(place.filePath(QStringLiteral("real")), home));
    QSignalSpy changes(&permissions, &PermissionsModel::fileAccessChanged);
    permissions.recheckFileAccess();
    EXPECT_EQ(permissions.fileAccess(), Grant::granted);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(QDir(place.filePath(QStringLiteral("real"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(PermissionsOnBus, WithoutANotificationSettingsPlaceADeniedCardAsksAgain)
{
    PermissionsModel &permissions = model();
    // Desktops give their notification settings no common address.
    EXPECT_FALSE(permissions.offersNotificationSettings());

    // No server: the request is denied. One appears: asking again grants.
    QSignalSpy requesting(&permissions, &PermissionsModel::requestingNotificationsChanged);
    permissions.requestNotificationAuthorization();
    ASSERT_TRUE(waitUntil([&] { return !permissions.isRequestingNotifications(); }));
    EXPECT_EQ(requesting.count(), 2);
    EXPECT_EQ(permissions.notifications(), Grant::denied);
    serveNotifications();
    permissions.requestNotificationAuthorization();
    ASSERT_TRUE(waitUntil([&] { return permissions.notifications() == Grant::granted; }));
}

TEST(PermissionGrantTest, TheNotificationRule)
{
    using S = PermissionsModel::Status;
    const struct
    {
        S status;
        bool requesting;
        bool requested;
        Grant grant;
    } cases[] = {
        {S::denied, true, true, Grant::denied},            {S::authorized, false, false, Grant::granted},
        {S::provisional, false, true, Grant::granted},      {S::ephemeral, true, true, Grant::granted},
        {S::notDetermined, false, false, Grant::notGranted}, {S::notDetermined, true, true, Grant::requesting},
        {S::notDetermined, false, true, Grant::denied},     {S(7), false, false, Grant::notGranted},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PermissionsModel::notificationGrant(c.status, c.requesting, c.requested), c.grant) << int(c.status);
}

} // namespace

#include "permissions_model_test.moc"

// The program turns the menus off under the file-manager helper's lock: while a run of the
// helper's holds it (between its look at the switch and its write), the turning off waits for it
// rather than go between, then goes through.
TEST(FileManagerMenusTest, TurningTheMenusOffWaitsForTheHelpersWrite)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    PresetManifest::Entry jpeg;
    jpeg.id = QUuid::createUuid();
    jpeg.name = QStringLiteral("JPEG");
    jpeg.kinds = {QStringLiteral("image")};
    jpeg.isFormat = true;
    ASSERT_TRUE(FinderIntegration::install(dataHome, {jpeg}, QStringLiteral("/usr/bin/true")));

    auto helperRun = std::make_optional<PreparedMenus::Lock>();
    ASSERT_TRUE(helperRun->held());
    const QString lock = QFileInfo(PreparedMenus::Lock::path()).canonicalFilePath();
    const auto openOnTheLock = [&] {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        int count = 0;
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            count += QFileInfo(fds.filePath(fd)).symLinkTarget() == lock;
        return count;
    };
    std::atomic<bool> done{false};
    std::thread off([&] {
        FileManagerMenus::standard().uninstall();
        done = true;
    });
    // The program's turning off has come to the lock, or went through without it.
    EXPECT_TRUE(waitUntil([&] { return done || openOnTheLock() >= 2; }));
    EXPECT_TRUE(FinderIntegration::isInstalled(dataHome)) << "turned off in the middle of the helper's write";
    helperRun.reset();
    off.join();
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome));
}
