/*
 * Checks how the program is registered to start at login and how it later tells that it was
 * started that way. LaunchAtLogin works through an XdgAutostartBackend, whose whole state is one
 * desktop entry file, so the tests arrange files and folders and compare the reported status.
 * LaunchOrigin then combines a marker variable, that status and the uptime into one answer that
 * stays for the life of the process. The helper program shows the result across a real process
 * start.
 */
#include "kit/launch_at_login.h"

#include "platform/bundle_info.h"
#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LarkmoorKit;

namespace {

using Reason = decltype(LaunchAtLoginError::reason);

// Codes have a meaning only within the kit's own error domain, so the table below needs errors
// that carry it.
LaunchAtLoginBackendError kitError(int code, const char *description = "")
{
    return LaunchAtLoginBackendError{QString::fromLatin1(kLaunchAtLoginErrorDomain), code, QString::fromUtf8(description)};
}

// The autostart entry of the kit's helper program under a configuration folder of the test's own.
struct AutostartFixture
{
    // The order of these members matters: folder is built from config and backend from folder, and
    // members are initialised as they are declared.
    QTemporaryDir config;
    QString folder = config.filePath(QStringLiteral("autostart"));
    XdgAutostartBackend backend{Tamble::BundleInfo::bundleIdentifier(), QStringLiteral("Tamble"),
                                QStringLiteral(LARKMOORKIT_HELPER), folder};

    // Runs the entry's command as a desktop does at login: the key file's escapes undone, then
    // split into the program and its arguments.
    QByteArray launchAsTheDesktopDoes()
    {
        // Stays empty when the file has no Exec line or cannot be read, which the check below
        // reports.
        QString exec;
        for (const QByteArray &line : Tamble::Testing::readFile(backend.entryPath()).split('\n')) {
            // Five is the length of "Exec=". In the file a backslash is written as two, and
            // halving them here gives the command line that is then split by its quotes.
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5)).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        }
        QStringList command = QProcess::splitCommand(exec);
        EXPECT_FALSE(command.isEmpty()) << exec.toStdString();
        // Only the plain system environment is passed, so a login marker the helper sees has to
        // come from the entry's command itself.
        return run(command.takeFirst(), command, QProcessEnvironment::systemEnvironment());
    }
    QByteArray run(const QString &program, const QStringList &arguments, QProcessEnvironment environment)
    {
        // The environment is this function's own copy. Pointing the configuration folder at the
        // fixture makes the helper look at the fixture's entry and not at the user's.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(Tamble::Testing::kStateWaitMs));
        return process.readAllStandardOutput();
    }
};

} // namespace

TEST(LaunchAtLoginTest, TheUsersAutostartEntryRegistersReportsAndUnregisters)
{
    AutostartFixture f;
    EXPECT_EQ(f.backend.entryPath(), f.folder + u'/' + Tamble::BundleInfo::bundleIdentifier() + QStringLiteral(".desktop"));
    EXPECT_EQ(f.backend.status(), LaunchAtLoginStatus::notRegistered);
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false, f.backend).has_value()) << "nothing to remove is no error";

    ASSERT_TRUE(LaunchAtLogin::setEnabled(true, f.backend).has_value());
    EXPECT_EQ(f.backend.status(), LaunchAtLoginStatus::enabled);
    const QByteArray entry = Tamble::Testing::readFile(f.backend.entryPath());
    // Only the beginning is compared, because the rest of the entry depends on where the helper
    // was built.
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Tamble\n")) << entry.constData();

    // The desktop's startup settings switch an entry off, or hide it, without removing it.
    for (const char *off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The whole file is replaced, so the entry exists but is switched off. Its presence alone
        // must not count as enabled.
        Tamble::Testing::writeFile(f.backend.entryPath(), "[Desktop Entry]\nType=Application\n" + QByteArray(off) + '\n');
        EXPECT_EQ(f.backend.status(), LaunchAtLoginStatus::notRegistered) << off;
    }
    // The loop leaves a switched-off entry behind, and disabling has to delete that file too,
    // though its status was already notRegistered.
    ASSERT_TRUE(LaunchAtLogin::setEnabled(false, f.backend).has_value());
    EXPECT_FALSE(QFile::exists(f.backend.entryPath()));
    EXPECT_EQ(f.backend.status(), LaunchAtLoginStatus::notRegistered);
}

TEST(LaunchAtLoginTest, TheEntryLivesUnderTheUsersConfigurationFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
    // standard() takes its folder from this variable, so it must be set before the call.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(XdgAutostartBackend::standard().entryPath(),
              config.path() + QStringLiteral("/autostart/") + Tamble::BundleInfo::bundleIdentifier() + QStringLiteral(".desktop"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(LaunchAtLoginTest, FailuresReachTheCallerWithTheUsersText)
{
    struct Case
    {
        // Names the case in a failure message.
        const char *what;
        LaunchAtLoginBackendError error;
        Reason reason;
        QString description;
    };
    const QString notFound = QStringLiteral("Tamble's program file could not be found, so it cannot be launched at login.");
    // In the kit's domain code 1 means approval is needed and code 2 that the program was not
    // found; code 3 becomes Failed with the backend's own text. The last case has code 1 again but
    // another domain, so it must be Failed as well.
    const Case cases[] = {
        {"approval", kitError(1), LaunchAtLoginError::RequiresApproval{},
         QStringLiteral("Allow Tamble in your desktop's startup applications settings to launch it at login.")},
        {"not found", kitError(2), LaunchAtLoginError::NotFound{}, notFound},
        {"another code", kitError(3, "could not save"), LaunchAtLoginError::Failed{QStringLiteral("could not save")},
         QStringLiteral("could not save")},
        {"another domain", LaunchAtLoginBackendError{QStringLiteral("elsewhere"), 1, QStringLiteral("other text")},
         LaunchAtLoginError::Failed{QStringLiteral("other text")}, QStringLiteral("other text")},
    };
    for (const Case &c : cases) {
        const LaunchAtLoginError error = LaunchAtLoginError::from(c.error);
        // Compares both the kind of reason and the text inside it, so a Failed with the wrong
        // message is caught.
        EXPECT_EQ(error.reason, c.reason) << c.what;
        EXPECT_EQ(error.description(), c.description) << c.what;
    }

    // A program file that is gone: not found, and nothing written.
    QTemporaryDir dir;
    // Nothing is ever created at this program path, so the status is notFound before any entry is
    // written.
    XdgAutostartBackend moved(QStringLiteral("com.example.app"), QStringLiteral("Example"), dir.filePath(QStringLiteral("gone")),
                              dir.filePath(QStringLiteral("autostart")));
    EXPECT_EQ(moved.status(), LaunchAtLoginStatus::notFound);
    const auto refused = LaunchAtLogin::setEnabled(true, moved);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), notFound);
    // The refusal has to come before the write, or the desktop would be left with an entry for a
    // missing program.
    EXPECT_FALSE(QFile::exists(moved.entryPath()));

    // A folder that cannot be made (a file stands in its way), and an entry that cannot be removed.
    Tamble::Testing::writeFile(dir.filePath(QStringLiteral("blocked")), "a file");
    // The program exists this time, so the only obstacle is the folder, whose parent is a file.
    XdgAutostartBackend blocked(QStringLiteral("com.example.app"), QStringLiteral("Example"), QStringLiteral(LARKMOORKIT_HELPER),
                                dir.filePath(QStringLiteral("blocked/autostart")));
    const auto unwritten = LaunchAtLogin::setEnabled(true, blocked);
    ASSERT_FALSE(unwritten.has_value());
    EXPECT_EQ(unwritten.error(), LaunchAtLoginError{LaunchAtLoginError::Failed{QStringLiteral("The login item could not be saved.")}});
    XdgAutostartBackend stuck(QStringLiteral("com.example.app"), QStringLiteral("Example"), QStringLiteral(LARKMOORKIT_HELPER),
                              dir.filePath(QStringLiteral("stuck")));
    // Makes a folder with content where the entry file belongs. Deleting it as a file fails, and
    // its status can be neither enabled nor absent, hence unknown.
    ASSERT_TRUE(QDir().mkpath(stuck.entryPath() + QStringLiteral("/inside")));
    EXPECT_EQ(stuck.status(), LaunchAtLoginStatus::unknown);
    const auto kept = LaunchAtLogin::setEnabled(false, stuck);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), LaunchAtLoginError{LaunchAtLoginError::Failed{QStringLiteral("The login item could not be removed.")}});
}

TEST(LaunchOriginTest, ALaunchByTheAutostartEntrySaysSoAndPassesNoMarkerOn)
{
    AutostartFixture f;
    ASSERT_TRUE(LaunchAtLogin::setEnabled(true, f.backend).has_value());
    // The first line shows that the marker was recognised, the second that the helper no longer
    // has it in its environment, so programs it starts do not inherit it.
    EXPECT_EQ(f.launchAsTheDesktopDoes(), QByteArray("launchedAsLoginItem=true\nmarker=gone\n"));

    // Started by hand, with no entry: not a login launch, however soon after boot.
    ASSERT_TRUE(LaunchAtLogin::setEnabled(false, f.backend).has_value());
    QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    // A marker inherited from whatever started the tests would make this launch look like a login
    // launch.
    plain.remove(QString::fromLatin1(LaunchOrigin::kMarkerVariable));
    EXPECT_EQ(f.run(QStringLiteral(LARKMOORKIT_HELPER), {}, plain), QByteArray("launchedAsLoginItem=false\nmarker=gone\n"));
}

TEST(LaunchOriginTest, AnEnabledItemStartedSoonAfterBootCountsAndTheFirstAnswerStays)
{
    // A marker decides alone, even at an uptime of 5000. Without one the item must be enabled and
    // the uptime below 90: 89.9 counts and 90 does not. Waiting for approval is not enabled, even
    // at 10.
    const struct
    {
        bool marked;
        LaunchAtLoginStatus status;
        double uptime;
        bool expected;
    } cases[] = {{true, LaunchAtLoginStatus::notRegistered, 5000, true},
                 {false, LaunchAtLoginStatus::enabled, 89.9, true},
                 {false, LaunchAtLoginStatus::enabled, 90, false},
                 {false, LaunchAtLoginStatus::requiresApproval, 10, false},
                 {false, LaunchAtLoginStatus::notRegistered, 10, false}};
    for (const auto &c : cases)
        EXPECT_EQ(LaunchOrigin::decide(c.marked, c.status, c.uptime), c.expected) << c.uptime;

    AutostartFixture f;
    qputenv(LaunchOrigin::kMarkerVariable, "1");
    // Capturing settles the answer and removes the marker from the environment, which the next
    // checks confirm.
    LaunchOrigin::capture(f.backend);
    // The value itself is not checked, only that there is one; what matters is that it stays the
    // same.
    const auto first = LaunchOrigin::launchedAsLoginItem();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(qEnvironmentVariableIsSet(LaunchOrigin::kMarkerVariable));
    // Sets the marker again so that the second capture has something to react to; the first answer
    // must still stand.
    qputenv(LaunchOrigin::kMarkerVariable, "1");
    LaunchOrigin::capture(f.backend);
    EXPECT_EQ(LaunchOrigin::launchedAsLoginItem(), first);
    // The environment belongs to the whole process, so a marker left here would reach later tests
    // and the helpers they start.
    qunsetenv(LaunchOrigin::kMarkerVariable);
}
