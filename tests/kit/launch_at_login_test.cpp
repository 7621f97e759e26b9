#include "kit/launch_at_login.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace LarkmoorKit;

namespace {

LaunchAtLoginBackendError kitError(int code, const char *description = "")
{
    return LaunchAtLoginBackendError{QString::fromLatin1(kLaunchAtLoginErrorDomain), code, QString::fromUtf8(description)};
}

struct FixedBackend : LaunchAtLoginBackend
{
    LaunchAtLoginStatus current = LaunchAtLoginStatus::notRegistered;
    std::optional<LaunchAtLoginBackendError> failure;
    LaunchAtLoginStatus status() const override { return current; }
    std::expected<void, LaunchAtLoginBackendError> registerApp() override
    {
        if (failure)
            return std::unexpected(*failure);
        return {};
    }
    std::expected<void, LaunchAtLoginBackendError> unregisterApp() override { return registerApp(); }
};

} // namespace

TEST(LaunchAtLoginTest, ErrorsMapByTheKitsDomainAndCode)
{
    EXPECT_EQ(LaunchAtLoginError::from(kitError(1)).reason, decltype(LaunchAtLoginError::reason)(LaunchAtLoginError::RequiresApproval{}));
    EXPECT_EQ(LaunchAtLoginError::from(kitError(2)).reason, decltype(LaunchAtLoginError::reason)(LaunchAtLoginError::NotFound{}));
    EXPECT_EQ(LaunchAtLoginError::from(kitError(3, "could not save")).description(), QStringLiteral("could not save"));
    const LaunchAtLoginBackendError elsewhere{QStringLiteral("other"), 1, QStringLiteral("other text")};
    EXPECT_EQ(LaunchAtLoginError::from(elsewhere).description(), QStringLiteral("other text"));
    EXPECT_EQ(LaunchAtLoginError::from(kitError(1)).description(),
              QStringLiteral("Allow Tamble in your desktop's startup applications settings to launch it at login."));
    EXPECT_EQ(LaunchAtLoginError::from(kitError(2)).description(),
              QStringLiteral("Tamble's program file could not be found, so it cannot be launched at login."));

    FixedBackend backend;
    backend.failure = kitError(2);
    const auto refused = LaunchAtLogin::setEnabled(true, backend);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), LaunchAtLoginError{LaunchAtLoginError::NotFound{}});
    backend.failure.reset();
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false, backend).has_value());
}

TEST(LaunchAtLoginTest, ExecArgumentsAreQuotedWhole)
{
    const struct
    {
        const char *argument;
        const char *written;
    } cases[] = {
        {"/usr/bin/tamble", R"("/usr/bin/tamble")"},
        {"/opt/My App/tamble", R"("/opt/My App/tamble")"},
        {R"(/tmp/a"b)", R"("/tmp/a\\"b")"},
        {"/tmp/$HOME`x`", R"("/tmp/\\$HOME\\`x\\`")"},
        {R"(/tmp/back\slash)", R"("/tmp/back\\\\slash")"},
        {"/tmp/50%u", R"("/tmp/50%%u")"},
        {"/tmp/line\nbreak", R"("/tmp/line\nbreak")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.written)) << c.argument;
}

TEST(LaunchAtLoginTest, TheAutostartEntryRegistersAndUnregisters)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    XdgAutostartBackend backend(QStringLiteral("com.example.app"), QStringLiteral("Example"),
                                QCoreApplication::applicationFilePath(), folder);
    EXPECT_EQ(backend.status(), LaunchAtLoginStatus::notRegistered);
    EXPECT_TRUE(backend.unregisterApp().has_value()); // nothing to remove is no error
    ASSERT_TRUE(backend.registerApp().has_value());
    EXPECT_EQ(backend.status(), LaunchAtLoginStatus::enabled);
    const QString entry = QString::fromUtf8(Tamble::Testing::readFile(backend.entryPath()));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=env LARKMOOR_LAUNCHED_AT_LOGIN=1 ")
                               + desktopExecArgument(QCoreApplication::applicationFilePath()) + u'\n'));
    EXPECT_EQ(backend.entryPath(), folder + QStringLiteral("/com.example.app.desktop"));

    Tamble::Testing::writeFile(backend.entryPath(), "[Desktop Entry]\nType=Application\nHidden=true\n");
    EXPECT_EQ(backend.status(), LaunchAtLoginStatus::notRegistered);
    ASSERT_TRUE(backend.unregisterApp().has_value());
    EXPECT_FALSE(QFile::exists(backend.entryPath()));

    XdgAutostartBackend moved(QStringLiteral("com.example.app"), QStringLiteral("Example"), dir.filePath(QStringLiteral("gone")), folder);
    EXPECT_EQ(moved.status(), LaunchAtLoginStatus::notFound);
    const auto refused = moved.registerApp();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(LaunchAtLoginError::from(refused.error()).reason, decltype(LaunchAtLoginError::reason)(LaunchAtLoginError::NotFound{}));
    EXPECT_FALSE(QFile::exists(moved.entryPath()));
}

TEST(LaunchOriginTest, ALoginLaunchIsMarkedOrComesSoonAfterBoot)
{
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
    EXPECT_GT(LaunchOrigin::systemUptime(), 0.0);

    qunsetenv("LARKMOOR_LAUNCHED_AT_LOGIN");
    LaunchOrigin::capture();
    const auto first = LaunchOrigin::launchedAsLoginItem();
    ASSERT_TRUE(first.has_value());
    qputenv("LARKMOOR_LAUNCHED_AT_LOGIN", "1");
    EXPECT_TRUE(LaunchOrigin::isLoginItemLaunch());
    LaunchOrigin::capture();
    EXPECT_EQ(LaunchOrigin::launchedAsLoginItem(), first); // the first answer stays
    qunsetenv("LARKMOOR_LAUNCHED_AT_LOGIN");
}

TEST(TerminationSignalTest, SigtermAsksTheApplicationToQuit)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), {QStringLiteral("terminate")});
    QByteArray output;
    while (!output.contains("ready\n") && process.waitForReadyRead(10000))
        output += process.readAllStandardOutput();
    ASSERT_TRUE(output.contains("ready\n"));
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    output += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(output.contains("quit\n"));
}
