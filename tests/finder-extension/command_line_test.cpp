#include "finder-extension/integration_files.h"
#include "finder_test_support.h"
#include "shared/app_group.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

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
    EXPECT_TRUE(helper.waitForFinished(30000));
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
    EXPECT_TRUE(QFile::exists(dataHome + QStringLiteral("/nautilus/scripts/Tamble/For the web")));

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
        const bool ended = helper.waitForFinished(30000);
        if (!ended) {
            helper.kill();
            helper.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the menu blocked";
        EXPECT_EQ(helper.exitCode(), expected[k]);
    }
    QFile::remove(manifest);
}
