// A crash of the running window, as the crash reporter stores it for the next start.

#include "platform/bundle_info.h"
#include "support/elf_build_id.h"
#include "support/private_bus.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Tamble;

namespace {

// Whether the process has a handler of its own for the signal.
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that is gone has no status file, so it counts as one without a handler.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // SigCgt is a hexadecimal mask whose lowest bit stands for signal 1, so signal n sits
            // at bit n - 1: SIGSEGV is 11 on Linux, and a mask of 400 shifted right by 10 leaves
            // 1. A mask that does not parse counts as no handler.
            return ok && (mask >> (signalNumber - 1)) & 1U;
        }
    }
    return false;
}

class WindowCrash : public Testing::PrivateBus
{
};

} // namespace

// The report names the launcher's build and that of the window part, each by its build ID in the
// form of a UUID, so that a crash can be matched with the build that made it.
TEST_F(WindowCrash, TheReportOfAFatalSignalNamesTheBuildOfTheLauncherAndOfTheWindowPart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The XDG rules want the runtime directory open to its owner alone, and mkpath leaves the mode
    // to the umask.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    // The stored report is looked for below this data directory, so the path built after the crash
    // has to follow this value.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TAMBLE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    // A signal sent before the program has its handler would end it by the default action, with no
    // report stored. The second condition ends the wait early if the program exits by itself,
    // which the next assertion then reports.
    ASSERT_TRUE(Testing::waitUntil([&] { return catches(pid, SIGSEGV) || program.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(pid_t(pid), SIGSEGV);
    ASSERT_TRUE(program.waitForFinished(60000));
    // Handling the signal must not swallow it: the process still has to die of it, and for such an
    // end QProcess on Unix gives the signal number as the exit code.
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), SIGSEGV);

    const QDir queue(home.filePath(QStringLiteral("data/") + BundleInfo::bundleIdentifier() + QStringLiteral("/larkmoor-kit/crashes")));
    const QStringList stored = queue.entryList(QDir::Files);
    // A missing directory lists as empty, so this fails both when nothing was stored and when one
    // crash left more than one file.
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject report = QJsonDocument::fromJson(Testing::readFile(queue.filePath(stored.first()))).object();
    EXPECT_EQ(report.value(QStringLiteral("signal")).toInt(), SIGSEGV);

    const QByteArray launcherId = Testing::fileBuildId(QStringLiteral(TAMBLE_EXECUTABLE));
    const QByteArray windowId = Testing::fileBuildId(QStringLiteral(TAMBLE_WINDOW_PART));
    // A UUID holds 16 bytes, so a build ID of another length, such as the 20 bytes of a SHA-1 one,
    // could not be written as one.
    ASSERT_EQ(launcherId.size(), 16);
    ASSERT_EQ(windowId.size(), 16);
    EXPECT_EQ(report.value(QStringLiteral("buildUuid")).toString(), Testing::uuidText(launcherId));
    // Keyed by name, so the order of the images in the report does not matter; an image that is
    // not listed gives an empty text and fails the comparison.
    QMap<QString, QString> images;
    for (const QJsonValue &image : report.value(QStringLiteral("binaryImages")).toArray())
        images.insert(image[QStringLiteral("name")].toString(), image[QStringLiteral("uuid")].toString());
    EXPECT_EQ(images.value(QStringLiteral("tamble")), Testing::uuidText(launcherId));
    EXPECT_EQ(images.value(QStringLiteral("tamble-window.so")), Testing::uuidText(windowId));
}
