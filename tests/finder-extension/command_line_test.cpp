#include "finder-extension/integration_files.h"
#include "finder-extension/prepared_menus.h"
#include "finder_test_support.h"
#include "platform/file_name.h"
#include "shared/app_group.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The built helper, as a file manager runs it; it shares this test's data folder.
Outcome runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.start(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), arguments);
    EXPECT_TRUE(helper.waitForFinished(Testing::kStateWaitMs));
    return {helper.exitCode(), helper.readAllStandardOutput(), helper.readAllStandardError()};
}

// The menu files under the data folder: everything but the shared folder.
QStringList menuFiles(const QString &dataHome, const QString &container)
{
    QStringList out;
    QDirIterator it(dataHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(container + u'/'))
            out.append(path);
    }
    out.sort();
    return out;
}

} // namespace

TEST(FinderCommandLine, AnswersTheMenuAndInstallsTheFileManagerItemsFromThePublishedManifest)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString picture = files.filePath(QStringLiteral("a.jpg"));
    writeFile(picture, "x");
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    const QString manifest = QDir(*container).filePath(QStringLiteral("presets.json"));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);

    // Nothing published: no menu, and an install says why it wrote nothing.
    QFile::remove(manifest);
    EXPECT_EQ(runHelper({QStringLiteral("menu"), QStringLiteral("--"), picture}).exitCode, 1);
    const Outcome unpublished = runHelper({QStringLiteral("install")});
    EXPECT_EQ(unpublished.exitCode, 1);
    EXPECT_TRUE(unpublished.err.contains("has not published its presets yet")) << unpublished.err.constData();
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome));

    writeFile(manifest, readFile(fixturePath(QStringLiteral("finder/presets.json"))));
    // File managers may name the files as file URLs.
    const Outcome menu = runHelper({QStringLiteral("menu"), QStringLiteral("--"), QUrl::fromLocalFile(picture).toString()});
    ASSERT_EQ(menu.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(menu.out).object();
    EXPECT_EQ(answer.value(QStringLiteral("title")).toString(), QStringLiteral("Tamble"));
    QStringList titles;
    for (const QJsonValue &item : answer.value(QStringLiteral("items")).toArray())
        titles.append(item.toObject().value(QStringLiteral("title")).toString());
    EXPECT_EQ(titles, (QStringList{"Formats", "JPEG", "PNG", "", "Presets", "For the web", "Anything", "", "Open in Tamble"}));
    // The sidebar gets none.
    EXPECT_EQ(runHelper({QStringLiteral("menu"), QStringLiteral("--menu-kind"), QStringLiteral("2"), picture}).exitCode, 1);

    EXPECT_EQ(runHelper({QStringLiteral("install")}).exitCode, 0);
    EXPECT_TRUE(FinderIntegration::isInstalled(dataHome));
    EXPECT_TRUE(QFile::exists(dataHome + QStringLiteral("/nautilus/scripts/Tamble/PDFs/For the web")));

    // The manifest gone (the program not started since, or rewriting it): installing, refreshing or a
    // menu choice leaves the menus as they were.
    const QStringList installed = menuFiles(dataHome, *container);
    ASSERT_FALSE(installed.isEmpty());
    QFile::remove(manifest);
    for (const QStringList &arguments : {QStringList{QStringLiteral("refresh")}, QStringList{QStringLiteral("install")},
                                         QStringList{QStringLiteral("run"), QStringLiteral("--preset"),
                                                     QStringLiteral("54616D62-6C65-4101-8000-000000000001")}})
        runHelper(arguments);
    EXPECT_EQ(menuFiles(dataHome, *container), installed);
    EXPECT_TRUE(FinderIntegration::isInstalled(dataHome));

    EXPECT_EQ(runHelper({QStringLiteral("uninstall")}).exitCode, 0);
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome));

    // A choice with nothing named does nothing; a command it does not know is a usage error.
    EXPECT_EQ(runHelper({QStringLiteral("open")}).exitCode, 0);
    EXPECT_FALSE(QDir(*container).exists(QStringLiteral("requests")));
    EXPECT_EQ(runHelper({QStringLiteral("convert"), picture}).exitCode, 2);
    EXPECT_EQ(runHelper({QStringLiteral("run"), QStringLiteral("--preset")}).exitCode, 2);
}

// The menu never waits on what stands in place of the manifest: a named pipe with no writer, or
// a link to a device that never ends, gives no menu at once.
TEST(FinderCommandLine, TheMenuNeverWaitsOnAManifestThatIsNoPlainFile)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString picture = files.filePath(QStringLiteral("a.jpg"));
    writeFile(picture, "x");
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    QDir().mkpath(*container);
    const QString manifest = QDir(*container).filePath(QStringLiteral("presets.json"));

    const std::function<bool()> standIns[] = {
        [&] { return ::mkfifo(QFile::encodeName(manifest).constData(), 0600) == 0; },
        [&] { return QFile::link(QStringLiteral("/dev/zero"), manifest); },
        [&] { return QFile::link(fixturePath(QStringLiteral("finder/presets.json")), manifest); },
    };
    const int expected[] = {1, 1, 0}; // a link to a plain file is still read
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        QFile::remove(manifest);
        ASSERT_TRUE(standIns[k]());
        QProcess helper;
        helper.start(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), {QStringLiteral("menu"), QStringLiteral("--"), picture});
        const bool ended = helper.waitForFinished(Testing::kStateWaitMs);
        if (!ended) {
            helper.kill();
            helper.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the menu blocked";
        EXPECT_EQ(helper.exitCode(), expected[k]);
    }
    QFile::remove(manifest);
}

namespace {

// The requests the helper left (taken away): their preset and paths.
QList<std::pair<QString, QStringList>> takeRequests(const QString &container)
{
    QList<std::pair<QString, QStringList>> out;
    QDir folder(QDir(container).filePath(QStringLiteral("requests")));
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QJsonObject request = QJsonDocument::fromJson(readFile(folder.filePath(name))).object();
        QStringList paths;
        for (const QJsonValue &path : request.value(QStringLiteral("paths")).toArray())
            paths.append(path.toString());
        out.append({request.value(QStringLiteral("presetID")).toString(), paths});
        folder.remove(name);
    }
    return out;
}

} // namespace

// The installed Nemo actions and Nautilus scripts, run the way those file managers run them, hand
// the clicked items (or the folder whose background was clicked) to the program with the entry's
// preset, whatever their names hold.
TEST(FinderCommandLine, FileManagerItemsHandTheClickedItemsToTheProgram)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The helper beside a stand-in program that notes each start.
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString helper = QDir(bin).filePath(QStringLiteral("tamble-finder-sync"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), helper));
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString starts = root.filePath(QStringLiteral("starts"));
    writeFile(QDir(bin).filePath(QStringLiteral("tamble")), QStringLiteral("#!/bin/sh\necho started >> '%1'\n").arg(starts).toUtf8());
    QFile::setPermissions(QDir(bin).filePath(QStringLiteral("tamble")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    writeFile(QDir(*container).filePath(QStringLiteral("presets.json")), readFile(fixturePath(QStringLiteral("finder/presets.json"))));
    QProcess install;
    install.start(helper, {QStringLiteral("install")});
    ASSERT_TRUE(install.waitForFinished(Testing::kStateWaitMs));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);

    const QString folder = root.filePath(QStringLiteral("it's $HOME"));
    QDir().mkpath(folder);
    const QString first = QDir(folder).filePath(QStringLiteral("été \"1\" `x`.jpg"));
    const QString second = QDir(folder).filePath(QStringLiteral("b c.pdf"));
    writeFile(first, "x");
    writeFile(second, "x");
    const QString web = QStringLiteral("0C6F3E1A-9B2D-4E57-8A10-3F2B7C9D4E11");

    const auto runAndWait = [](const QString &program, const QStringList &arguments, const QString &workingFolder = {}) {
        QProcess process;
        process.setWorkingDirectory(workingFolder);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(Testing::kStateWaitMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    };

    // Nemo: the action of the preset, for two selected files and for the folder's background.
    QString exec;
    QDirIterator actions(dataHome + QStringLiteral("/nemo/actions"), {QStringLiteral("*.nemo_action")}, QDir::Files);
    while (actions.hasNext()) {
        const QString content = QString::fromUtf8(readFile(actions.next()));
        if (content.contains(QStringLiteral("\nName=For the web\n")))
            exec = content.section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0);
    }
    ASSERT_FALSE(exec.isEmpty());
    const auto nemo = [&](const QStringList &items) {
        QStringList argv = nemoCommand(exec, items);
        ASSERT_FALSE(argv.isEmpty());
        runAndWait(argv.takeFirst(), argv);
    };
    nemo({QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded), QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded)});
    QList<std::pair<QString, QStringList>> requests = takeRequests(*container);
    nemo({folder});
    requests += takeRequests(*container);
    EXPECT_EQ(requests, (QList<std::pair<QString, QStringList>>{{web, {first, second}}, {web, {folder}}}));

    // Nautilus: the script of the preset in the PDFs folder, with names selected, then with none.
    const QString script = dataHome + QStringLiteral("/nautilus/scripts/Tamble/PDFs/For the web");
    ASSERT_TRUE(QFileInfo(script).isExecutable());
    runAndWait(script, {QFileInfo(first).fileName(), QFileInfo(second).fileName()}, folder);
    requests = takeRequests(*container);
    runAndWait(script, {}, folder);
    requests += takeRequests(*container);
    EXPECT_EQ(requests, (QList<std::pair<QString, QStringList>>{{web, {first, second}}, {web, {folder}}}));

    // Each hand-off started the program.
    EXPECT_TRUE(Testing::waitUntil([&] { return readFile(starts).count("started") == 4; })) << readFile(starts).constData();
    runAndWait(helper, {QStringLiteral("uninstall")});
}

// A file manager hands over names as their bytes, as paths or as file URLs whose escapes are the
// bytes: names that are not UTF-8 reach the program's request as the same files, and a folder of
// such a name has its menu.
TEST(FinderCommandLine, NamesThatAreNotUTF8AreHandedOverByTheirBytes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The helper beside a stand-in program, so that no real one starts.
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString helper = QDir(bin).filePath(QStringLiteral("tamble-finder-sync"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), helper));
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(QDir(bin).filePath(QStringLiteral("tamble")), "#!/bin/sh\n");
    QFile::setPermissions(QDir(bin).filePath(QStringLiteral("tamble")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    writeFile(QDir(*container).filePath(QStringLiteral("presets.json")), readFile(fixturePath(QStringLiteral("finder/presets.json"))));
    takeRequests(*container);

    const QByteArray base = QFile::encodeName(root.path());
    ASSERT_EQ(::mkdir((base + "/d\xe9").constData(), 0700), 0);
    for (const QByteArray &name : {QByteArray("/d\xe9/caf\xe9.jpg"), QByteArray("/r\xe9sum\xe9.pdf"), QByteArray("/x\xff.png")}) {
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const auto shell = [&](const QString &script) {
        QProcess process;
        process.setWorkingDirectory(root.path());
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, helper});
        EXPECT_TRUE(process.waitForFinished(Testing::kStateWaitMs));
        return std::pair{process.exitCode(), process.readAllStandardOutput()};
    };

    // A path relative to the working folder, a file URL with escaped bytes, and a path as Qt-based
    // file managers name it (U+FFFD for the byte).
    const QString url = QStringLiteral("file://") + QString::fromLatin1(base.toPercentEncoding("/"))
                        + QStringLiteral("/r%E9sum%E9.pdf");
    const QString shownByQt = root.path() + QStringLiteral("/x\ufffd.png");
    const auto [ran, ignored] = shell(QStringLiteral("exec \"$0\" run --preset 0C6F3E1A-9B2D-4E57-8A10-3F2B7C9D4E11 -- "
                                                     "\"$(printf 'd\\351/caf\\351.jpg')\" '%1' '%2'").arg(url, shownByQt));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(takeRequests(*container),
              (QList<std::pair<QString, QStringList>>{{QStringLiteral("0C6F3E1A-9B2D-4E57-8A10-3F2B7C9D4E11"),
                                                       {FileName::decode(base + "/d\xe9/caf\xe9.jpg"), FileName::decode(base + "/r\xe9sum\xe9.pdf"),
                                                        FileName::decode(base + "/x\xff.png")}}}));

    // The folder is told from a file: its menu holds the entries for folders.
    const auto [answered, menu] = shell(QStringLiteral("exec \"$0\" menu -- \"$(printf 'd\\351')\""));
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(menu.contains("For the web")) << menu.constData();
    std::filesystem::remove_all(base.toStdString()); // Qt's own removal cannot name these files
}

// The helper's tests hold whatever the machine's system folders hold: with the plug-ins installed
// there (the README's `cmake --install`), every case above still passes. The machine is left as it
// is: the folders are replaced, for a run of those cases alone, inside a mount namespace of its own.
TEST(FinderCommandLine, HoldsWithThePluginsInstalledInTheSystemFolders)
{
    if (qEnvironmentVariableIsSet("TAMBLE_TEST_PLUGINS_INSTALLED"))
        GTEST_SKIP() << "already inside the namespace";
    QStringList mounts;
    const QByteArray root = qgetenv("TAMBLE_PLUGIN_ROOT");
    qunsetenv("TAMBLE_PLUGIN_ROOT");
    for (const FinderIntegration::Plugin &plugin : FinderIntegration::plugins()) {
        const QString folder = QFileInfo(plugin.path).absolutePath();
        // Only folders that exist are stood in for: making one would change the machine.
        if (QFileInfo(folder).isDir())
            mounts << QStringLiteral("mount -t tmpfs none '%1' && : > '%2'").arg(folder, plugin.path);
    }
    if (!root.isNull())
        qputenv("TAMBLE_PLUGIN_ROOT", root);
    if (mounts.isEmpty())
        GTEST_SKIP() << "no file manager's plug-in folder exists here";
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "unshare is not installed";

    const QString script = mounts.join(QStringLiteral(" && ")) + QStringLiteral(" && exec \"$0\" \"$@\"");
    const QStringList cases{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=FinderCommandLine.*")};
    for (const QStringList &unshare : {QStringList{QStringLiteral("-m")}, QStringList{QStringLiteral("-r"), QStringLiteral("-m")}}) {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), mounts.first()});
        if (!probe.waitForFinished(Testing::kStateWaitMs) || probe.exitCode() != 0)
            continue;
        QProcess inside;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAMBLE_TEST_PLUGINS_INSTALLED"), QStringLiteral("1"));
        inside.setProcessEnvironment(environment);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script} + cases);
        ASSERT_TRUE(inside.waitForFinished(300000));
        const QByteArray output = inside.readAll();
        EXPECT_EQ(inside.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.constData();
        return;
    }
    GTEST_SKIP() << "no private mount namespace can be made here";
}

namespace {

// Whether the process has the helper's lock file open: it is at the lock, waiting its turn.
bool atTheLock(qint64 pid)
{
    const QString lock = QFileInfo(PreparedMenus::Lock::path()).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (!lock.isEmpty() && QFileInfo(fds.filePath(fd)).symLinkTarget() == lock)
            return true;
    }
    return false;
}

} // namespace

// A chosen item's run looks at the menus' switch and, where they are on, writes their files anew:
// a user who turns the menus off in that moment (the helper's uninstall) finds them off after
// both, never on again. The run is held, through the pipe it is named, between its look and its
// write; the turning off arrives there and must wait for it rather than go between.
TEST(FinderCommandLine, MenusTurnedOffWhileARunWritesThemStayOff)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString helper = QDir(bin).filePath(QStringLiteral("tamble-finder-sync"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), helper));
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(QDir(bin).filePath(QStringLiteral("tamble")), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(QDir(bin).filePath(QStringLiteral("tamble")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto container = appGroupContainer();
    ASSERT_TRUE(container.has_value());
    writeFile(QDir(*container).filePath(QStringLiteral("presets.json")), readFile(fixturePath(QStringLiteral("finder/presets.json"))));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString picture = root.filePath(QStringLiteral("a.jpg"));
    writeFile(picture, "x");

    QProcess install;
    install.start(helper, {QStringLiteral("install")});
    ASSERT_TRUE(install.waitForFinished(Testing::kStateWaitMs));
    ASSERT_TRUE(FinderIntegration::isInstalled(dataHome));

    const QString gate = root.filePath(QStringLiteral("gate"));
    QFile::remove(gate);
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    QProcess chosen;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAMBLE_FINDER_SYNC_GATE"), gate);
    chosen.setProcessEnvironment(environment);
    chosen.start(helper, {QStringLiteral("run"), QStringLiteral("--preset"),
                          QStringLiteral("54616D62-6C65-4101-8000-000000000002"), QStringLiteral("--"), picture});
    ASSERT_TRUE(chosen.waitForStarted(Testing::kStateWaitMs));
    // The run holds at the gate once it has a reader there: it looked, it has not written.
    int writer = -1;
    ASSERT_TRUE(Testing::waitUntil([&] {
        writer = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0 || chosen.state() == QProcess::NotRunning;
    }));
    ASSERT_GE(writer, 0) << "the run never came to its write";

    QProcess off;
    off.start(helper, {QStringLiteral("uninstall")});
    ASSERT_TRUE(off.waitForStarted(Testing::kStateWaitMs));
    // Done at once, or waiting its turn behind the run.
    ASSERT_TRUE(Testing::waitUntil([&] { return off.state() == QProcess::NotRunning || atTheLock(off.processId()); }));
    ::close(writer);
    for (QProcess *process : {&chosen, &off})
        EXPECT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(Testing::kStateWaitMs));
    EXPECT_FALSE(FinderIntegration::isInstalled(dataHome)) << "the menus were turned off and came on again";
    takeRequests(*container);
}
