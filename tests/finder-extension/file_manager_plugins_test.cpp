#include "finder-extension/integration_files.h"
#include "finder_test_support.h"
#include "platform/user_defaults.h"
#include "shared/app_group.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// A built plug-in and the host that loads it as its file manager does.
struct PluginHost
{
    const char *name;
    QString host;
    QString plugin;
    bool drawsSeparators;
    // Nemo draws an extension's separator in a folder's background menu as a blank line.
    bool drawsBackgroundSeparators;
    // The GNOME hosts: they name each item, and the file manager is told to ask again when a late
    // answer came; Dolphin's is not.
    bool gnome = true;
};

QList<PluginHost> builtHosts()
{
    QList<PluginHost> hosts;
#ifdef TAMBLE_NAUTILUS_HOST
    // GNOME Files offers extensions no separators.
    hosts.append({"nautilus", QStringLiteral(TAMBLE_NAUTILUS_HOST), QStringLiteral(TAMBLE_NAUTILUS_PLUGIN), false, false});
#endif
#ifdef TAMBLE_NEMO_HOST
    hosts.append({"nemo", QStringLiteral(TAMBLE_NEMO_HOST), QStringLiteral(TAMBLE_NEMO_PLUGIN), true, false});
#endif
#ifdef TAMBLE_DOLPHIN_HOST
    hosts.append({"dolphin", QStringLiteral(TAMBLE_DOLPHIN_HOST), QStringLiteral(TAMBLE_DOLPHIN_PLUGIN), true, true, false});
#endif
    return hosts;
}

QList<PluginHost> gnomeHosts()
{
    QList<PluginHost> hosts = builtHosts();
    hosts.removeIf([](const PluginHost &host) { return !host.gnome; });
    return hosts;
}

struct Finished
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

Finished run(const QString &program, const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Finished result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.elapsedMs = clock.elapsed();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool isSeparator(const QJsonObject &item)
{
    return item.value(QStringLiteral("separator")).toBool() || item.value(QStringLiteral("role")).toString() == QLatin1String("separator");
}

// One line as a file manager shows it: its text, greyed when it cannot be chosen.
QString drawnLine(const QJsonObject &item)
{
    if (isSeparator(item))
        return QStringLiteral("---");
    return item.value(QStringLiteral("title")).toString() +
           (item.value(QStringLiteral("enabled")).toBool() ? QString() : QStringLiteral(" (disabled)"));
}

// Every line of a menu (the helper's answer or a drawn one), a submenu's after its own line as
// "Submenu > line"; with `separators` false, as a file manager without them shows it.
QStringList drawnLines(const QJsonArray &items, bool separators = true, const QString &within = QString())
{
    QStringList out;
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        if (isSeparator(item) && !separators)
            continue;
        out << within + drawnLine(item);
        if (item.contains(QStringLiteral("items")))
            out << drawnLines(item.value(QStringLiteral("items")).toArray(), separators,
                              within + item.value(QStringLiteral("title")).toString() + QStringLiteral(" > "));
    }
    return out;
}

// Where the line of this title is, for --activate and the script's activate: "N", or "N/M" in the
// N-th line's submenu; empty when there is none.
QString placeOf(const QJsonArray &items, const QString &title)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("title")).toString() == title)
            return QString::number(i);
        const QString inner = placeOf(item.value(QStringLiteral("items")).toArray(), title);
        if (!inner.isEmpty())
            return QString::number(i) + u'/' + inner;
    }
    return {};
}

struct Selection
{
    const char *what;
    bool background;
    QStringList names; // relative to the test folder
};

class FileManagerPlugins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The helper beside a stand-in program that notes each start, as the plug-ins find it.
        const QString bin = root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        helper = QDir(bin).filePath(QStringLiteral("tamble-finder-sync"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TAMBLE_FINDER_EXECUTABLE), helper));
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(QDir(bin).filePath(QStringLiteral("tamble")), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(QDir(bin).filePath(QStringLiteral("tamble")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TAMBLE_FINDER_SYNC", helper.toUtf8());

        container = appGroupContainer().value_or(QString());
        ASSERT_FALSE(container.isEmpty());
        writeFile(QDir(container).filePath(QStringLiteral("presets.json")), readFile(fixturePath(QStringLiteral("finder/presets.json"))));

        // The user turned the menus on.
        const Finished install = run(helper, {QStringLiteral("install")});
        ASSERT_EQ(install.exitCode, 0) << install.err.constData();

        files = root.filePath(QStringLiteral("files"));
        for (const char *name : {"photo.jpg", "scan.pdf", "clip.mp4", "voice.wav", "notes.txt"})
            writeFile(QDir(files).filePath(QString::fromLatin1(name)), "x");
        QDir().mkpath(QDir(files).filePath(QStringLiteral("Album")));
    }

    // Whether a run of this test's helper still goes on: a chosen line's run writes its request,
    // then the menus' files again, and one still writing them would turn the next test's menus on.
    bool helperRuns() const
    {
        const QString ours = QFileInfo(helper).canonicalFilePath();
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (pid.front().isDigit() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == ours)
                return true;
        }
        return false;
    }

    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([&] { return !helperRuns(); }, 60000)) << "a run of the helper did not end";
        qunsetenv("TAMBLE_FINDER_SYNC");
        UserDefaults::standard().remove(QStringLiteral("tamble.uiLanguage"));
        run(helper, {QStringLiteral("uninstall")});
    }

    QStringList hostArguments(const PluginHost &host, const Selection &selection, const QString &activate = {}) const
    {
        QStringList arguments{host.plugin};
        if (!activate.isEmpty())
            arguments << QStringLiteral("--activate") << activate;
        arguments << (selection.background ? QStringLiteral("background") : QStringLiteral("items"));
        for (const QString &name : selection.names)
            arguments << QDir(files).filePath(name);
        return arguments;
    }

    // The helper's own answer for the selection; an empty object when it gives no menu.
    QJsonObject helperMenu(const Selection &selection) const
    {
        QStringList arguments{QStringLiteral("menu")};
        if (selection.background)
            arguments << QStringLiteral("--menu-kind") << QStringLiteral("1") << QStringLiteral("--target")
                      << QDir(files).filePath(selection.names.value(0));
        else
            for (const QString &name : selection.names)
                arguments << QDir(files).filePath(name);
        const Finished answer = run(helper, arguments);
        EXPECT_TRUE(answer.finished);
        if (answer.exitCode != 0)
            return {};
        return QJsonDocument::fromJson(answer.out).object();
    }

    QJsonValue drawnMenu(const PluginHost &host, const Selection &selection, const QString &activate = {}) const
    {
        const Finished drawn = run(host.host, hostArguments(host, selection, activate));
        EXPECT_TRUE(drawn.finished);
        EXPECT_EQ(drawn.exitCode, 0) << drawn.err.constData();
        if (drawn.out.trimmed() == "null")
            return QJsonValue();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(drawn.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << drawn.out.constData() << drawn.err.constData();
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue();
    }

    // A menu the helper has for the selection: on a machine busy enough that the helper's start
    // outlasts the plug-in's bound, the file manager shows no menu that time, and the next click
    // on the same items asks again, as long as a user might go on clicking.
    QJsonValue shownMenu(const PluginHost &host, const Selection &selection, const QString &activate = {}) const
    {
        QJsonValue drawn;
        const QDeadlineTimer patience(std::chrono::minutes(2));
        for (int attempt = 0; drawn.isNull() && (attempt < 4 || !patience.hasExpired()); ++attempt)
            drawn = drawnMenu(host, selection, activate);
        return drawn;
    }

    // The requests the helper left (taken away): their preset and paths.
    QList<std::pair<QString, QStringList>> waitForRequests(int count) const
    {
        const QDir folder(QDir(container).filePath(QStringLiteral("requests")));
        waitUntil([&] { return folder.entryList({QStringLiteral("*.json")}, QDir::Files).size() >= count; }, 60000);
        QList<std::pair<QString, QStringList>> out;
        for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed)) {
            const QJsonObject request = QJsonDocument::fromJson(readFile(folder.filePath(name))).object();
            QStringList paths;
            for (const QJsonValue &path : request.value(QStringLiteral("paths")).toArray())
                paths.append(path.toString());
            out.append({request.value(QStringLiteral("presetID")).toString(), paths});
            QFile::remove(folder.filePath(name));
        }
        return out;
    }

    // The plug-ins run a stand-in that notes each of its runs in the file returned, and waits
    // `delaySeconds` before it runs the helper.
    QString countHelperRuns(double delaySeconds)
    {
        const QString runs = root.filePath(QStringLiteral("runs"));
        const QString path = root.filePath(QStringLiteral("counting-helper"));
        writeFile(path, QStringLiteral("#!/bin/sh\necho run >> '%1'\nsleep %2\nexec '%3' \"$@\"\n")
                            .arg(runs, QString::number(delaySeconds), helper)
                            .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TAMBLE_FINDER_SYNC", path.toUtf8());
        return runs;
    }

    // The script command that asks for the photo's menu.
    QStringList photoMenu() const { return {QStringLiteral("items"), QDir(files).filePath(QStringLiteral("photo.jpg"))}; }

    QTemporaryDir root;
    QString helper;
    QString container;
    QString files;
};

const Selection kSelections[] = {
    {"a JPEG", false, {QStringLiteral("photo.jpg")}},
    {"a PDF", false, {QStringLiteral("scan.pdf")}},
    {"an MP4 with a WAV", false, {QStringLiteral("clip.mp4"), QStringLiteral("voice.wav")}},
    {"a text file", false, {QStringLiteral("notes.txt")}},
    {"a folder", false, {QStringLiteral("Album")}},
    {"a folder's background", true, {QStringLiteral("Album")}},
};

} // namespace

// Each plug-in, loaded as its file manager loads it, draws exactly the helper's menu for what was
// clicked (its title, lines, order, headers and the open item), and nothing at all where no preset
// suits.
TEST_F(FileManagerPlugins, DrawTheHelpersMenuForWhatWasClicked)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    for (const PluginHost &host : hosts) {
        for (const Selection &selection : kSelections) {
            SCOPED_TRACE(std::string(host.name) + ", " + selection.what);
            const QJsonObject expected = helperMenu(selection);
            const QJsonValue drawn = expected.isEmpty() ? drawnMenu(host, selection) : shownMenu(host, selection);
            if (expected.isEmpty()) {
                EXPECT_TRUE(drawn.isNull()) << QJsonDocument(drawn.toObject()).toJson().constData();
                continue;
            }
            ASSERT_TRUE(drawn.isObject());
            const QJsonObject menu = drawn.toObject();
            EXPECT_EQ(menu.value(QStringLiteral("count")).toInt(), 1) << "one item of the program's in the menu";
            EXPECT_EQ(menu.value(QStringLiteral("title")).toString(), expected.value(QStringLiteral("title")).toString());
            const bool separators = selection.background ? host.drawsBackgroundSeparators : host.drawsSeparators;
            const QStringList got = drawnLines(menu.value(QStringLiteral("items")).toArray());
            EXPECT_EQ(got, drawnLines(expected.value(QStringLiteral("items")).toArray(), separators));
            EXPECT_EQ(got.last(), QStringLiteral("Open in Tamble"));
            // No two lines of one menu read alike.
            QStringList lines = got;
            lines.removeAll(QStringLiteral("---"));
            EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size()) << got.join(u'|').toStdString();
        }
        // The text file is the case that must give nothing; make sure it is not vacuous.
        EXPECT_TRUE(helperMenu(kSelections[3]).isEmpty());
        EXPECT_FALSE(helperMenu(kSelections[0]).isEmpty());
    }
}

// A chosen line hands the clicked items to the helper, which writes the request the program serves:
// an entry with its preset, the open item without one, a folder's background as that folder.
TEST_F(FileManagerPlugins, AChoiceWritesTheConvertRequest)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString png = QStringLiteral("54616D62-6C65-4101-8000-000000000002");
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        const auto indexOf = [&](const Selection &selection, const QString &title) {
            const QString place = placeOf(shownMenu(host, selection).toObject().value(QStringLiteral("items")).toArray(), title);
            EXPECT_FALSE(place.isEmpty()) << "no line " << title.toStdString();
            return place;
        };
        const Selection pictures{"a picture and a folder", false, {QStringLiteral("photo.jpg"), QStringLiteral("Album")}};
        shownMenu(host, pictures, indexOf(pictures, QStringLiteral("PNG")));
        EXPECT_EQ(waitForRequests(1),
                  (QList<std::pair<QString, QStringList>>{{png, {QDir(files).filePath(QStringLiteral("photo.jpg")),
                                                                 QDir(files).filePath(QStringLiteral("Album"))}}}));
        const Selection background = kSelections[5];
        shownMenu(host, background, indexOf(background, QStringLiteral("Open in Tamble")));
        EXPECT_EQ(waitForRequests(1),
                  (QList<std::pair<QString, QStringList>>{{QString(), {QDir(files).filePath(QStringLiteral("Album"))}}}));
    }
}

// Menus the user turned off (the helper's uninstall, or the permission card's remove) are gone from
// every file manager with a plug-in too, and come back when turned on again.
TEST_F(FileManagerPlugins, MenusTurnedOffAreDrawnByNoPlugin)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        EXPECT_TRUE(drawnMenu(host, kSelections[0]).isNull());
    }
    ASSERT_EQ(run(helper, {QStringLiteral("install")}).exitCode, 0);
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        EXPECT_TRUE(shownMenu(host, kSelections[0]).isObject());
    }
}

// The file manager waits for the menu no longer than the helper's answer takes: a missing helper,
// one that fails, or one that never answers, gives no menu, the last within the plug-ins' bound.
TEST_F(FileManagerPlugins, AMissingFailingOrHangingHelperGivesNoMenu)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString failing = root.filePath(QStringLiteral("failing"));
    writeFile(failing, "#!/bin/sh\necho '{\"title\":\"Tamble\",\"items\":[{\"role\":\"open\",\"title\":\"Open\",\"enabled\":true}]}'\nexit 1\n");
    const QString hanging = root.filePath(QStringLiteral("hanging"));
    writeFile(hanging, "#!/bin/sh\nexec sleep 60\n");
    for (const QString &path : {failing, hanging})
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Nothing made ready: the plug-in has to ask the helper.
    const QString prepared = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                 .filePath(QStringLiteral("tamble-finder-sync/menus.json"));
    for (const PluginHost &host : hosts) {
        for (const QString &stand : {root.filePath(QStringLiteral("missing")), failing, hanging}) {
            SCOPED_TRACE(std::string(host.name) + " with " + QFileInfo(stand).fileName().toStdString());
            QFile::remove(prepared);
            qputenv("TAMBLE_FINDER_SYNC", stand.toUtf8());
            const Finished drawn = run(host.host, hostArguments(host, kSelections[0]), 45000);
            ASSERT_TRUE(drawn.finished) << "the file manager was kept waiting";
            EXPECT_EQ(drawn.exitCode, 0) << drawn.err.constData();
            EXPECT_EQ(drawn.out.trimmed(), QByteArray("null"));
            // Below the minute the hanging helper would take, however slowly a busy machine starts the host.
            EXPECT_LT(drawn.elapsedMs, 45000);
        }
    }
}

namespace {

// A file manager's process, scripted: it keeps its plug-in, and with it what it learnt, from one
// menu to the next (the host's script commands).
class FileManagerProcess
{
public:
    explicit FileManagerProcess(const PluginHost &host) : m_gnome(host.gnome)
    {
        m_process.start(host.host, {host.plugin, QStringLiteral("--script")});
        m_started = m_process.waitForStarted(Testing::kStateWaitMs);
    }
    ~FileManagerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(Testing::kStateWaitMs)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QByteArray send(const QStringList &fields, int timeoutMs = 30000)
    {
        if (!m_started)
            return {};
        m_process.write(fields.join(u'\t').toUtf8() + '\n');
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < timeoutMs)
            m_process.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
        return m_process.readLine().trimmed();
    }

    QJsonObject menu(const QStringList &fields)
    {
        return QJsonDocument::fromJson(send(fields)).object();
    }

    // Until the helper's late answer is in: GNOME Files is told to ask again; Dolphin is not, and
    // its next right-click finds the answer once the helper has ended.
    bool waitForLateAnswer(int timeoutMs = 30000)
    {
        if (m_gnome)
            return send({QStringLiteral("wait-updated"), QString::number(timeoutMs)}, timeoutMs + 30000) == "updated";
        return send({QStringLiteral("wait-idle"), QString::number(timeoutMs)}, timeoutMs + 30000) == "idle";
    }

    // The menu once it shows what the test expects: on a machine busy enough that the helper's run
    // outlasts the plug-in's bound, the file manager first gets the menu it knew (or none), and asks
    // again once the late answer is in.
    template<typename Expected>
    QJsonObject menuOnceAnswered(const QStringList &fields, Expected expected)
    {
        QJsonObject shown = menu(fields);
        for (int attempt = 0; attempt < 3 && !expected(shown); ++attempt) {
            if (!waitForLateAnswer())
                break;
            shown = menu(fields);
        }
        return shown;
    }
    QJsonObject menuOnceAnswered(const QStringList &fields)
    {
        return menuOnceAnswered(fields, [](const QJsonObject &shown) { return shown.contains(QStringLiteral("items")); });
    }

private:
    QProcess m_process;
    bool m_started = false;
    bool m_gnome;
};

} // namespace

// GNOME Files asks for the selection's menu and the shown folder's background menu at every
// selection change and keeps the items' actions by name: a click on an entry of the selection's
// menu converts the selected file with that entry's preset, never the folder around it.
TEST_F(FileManagerPlugins, AChoiceConvertsTheSelectedFilesWithTheChosenPresetOnly)
{
    const QList<PluginHost> hosts = gnomeHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no GNOME file-manager plug-in was built (development files missing)";
    const QString png = QStringLiteral("54616D62-6C65-4101-8000-000000000002");
    const QString photo = QDir(files).filePath(QStringLiteral("photo.jpg"));
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        FileManagerProcess manager(host);
        const QJsonObject menu = manager.menuOnceAnswered({QStringLiteral("shown"), files, photo});
        const QString place = placeOf(menu.value(QStringLiteral("items")).toArray(), QStringLiteral("PNG"));
        ASSERT_FALSE(place.isEmpty()) << QJsonDocument(menu).toJson().constData();
        EXPECT_EQ(manager.send({QStringLiteral("activate"), place}), QByteArray("activated"));
        EXPECT_EQ(waitForRequests(1), (QList<std::pair<QString, QStringList>>{{png, {photo}}}));
    }
}

// A file manager may keep a menu line by its name from one menu to the next (Nemo does): a name
// always stands for the same line, in the selection's menus and in the background's, and no two
// lines of the menus shown at once share one.
TEST_F(FileManagerPlugins, EachItemNameStandsForOneLineOfOneMenu)
{
    const QList<PluginHost> hosts = gnomeHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no GNOME file-manager plug-in was built (development files missing)";
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        QHash<QString, QString> lineOfName;
        for (const Selection &selection : kSelections) {
            const QJsonValue drawn = drawnMenu(host, selection);
            if (!drawn.isObject())
                continue;
            QSet<QString> names{drawn.toObject().value(QStringLiteral("name")).toString()};
            const QString kind = selection.background ? QStringLiteral("background") : QStringLiteral("selection");
            QString previous = lineOfName.value(*names.begin());
            EXPECT_TRUE(previous.isEmpty() || previous == kind) << "one top item for both menus";
            lineOfName.insert(*names.begin(), kind);
            // A kind's submenu is a menu of its own: its lines' names are the file manager's too.
            const std::function<void(const QJsonArray &, const QString &)> visit = [&](const QJsonArray &items,
                                                                                        const QString &where) {
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const QJsonObject item = items.at(i).toObject();
                    const QString name = item.value(QStringLiteral("name")).toString();
                    const QString line = where + QString::number(i) + u'/' + drawnLine(item);
                    EXPECT_FALSE(names.contains(name)) << name.toStdString() << " twice in " << selection.what;
                    names.insert(name);
                    previous = lineOfName.value(name);
                    EXPECT_TRUE(previous.isEmpty() || previous == line)
                        << name.toStdString() << " is " << previous.toStdString() << " and " << line.toStdString();
                    lineOfName.insert(name, line);
                    visit(item.value(QStringLiteral("items")).toArray(), line + u'/');
                }
            };
            visit(drawn.toObject().value(QStringLiteral("items")).toArray(), kind + u'/');
        }
        EXPECT_GT(lineOfName.size(), 10);
    }
}

namespace {

// The fixture's manifest with one preset renamed, written as the program writes it: a new file
// moved into place.
void publishRenamed(const QString &container, const QString &from, const QString &to)
{
    QByteArray manifest = readFile(fixturePath(QStringLiteral("finder/presets.json")));
    manifest.replace(from.toUtf8(), to.toUtf8());
    const QString staged = QDir(container).filePath(QStringLiteral(".presets.json.new"));
    writeFile(staged, manifest);
    QFile::remove(QDir(container).filePath(QStringLiteral("presets.json")));
    QFile::rename(staged, QDir(container).filePath(QStringLiteral("presets.json")));
}

QStringList titles(const QJsonObject &menu)
{
    QStringList out;
    for (const QJsonValue &item : menu.value(QStringLiteral("items")).toArray())
        out << item.toObject().value(QStringLiteral("title")).toString();
    return out;
}

} // namespace

// A file manager asks at every selection change, twice: while the published presets and the
// switch stay as they were, the plug-in answers from what it learnt and from the menus the helper
// made ready, without starting the helper again; a change is seen at the next menu.
TEST_F(FileManagerPlugins, AnUnchangedManifestIsAnsweredWithoutRunningTheHelperAgain)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString runs = countHelperRuns(0);
    writeFile(QDir(files).filePath(QStringLiteral("other.jpg")), "x");
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        // The fixture's presets published anew, and no run of the helper's counted yet.
        QFile::remove(runs);
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("For the web"));
        FileManagerProcess manager(host);
        const QStringList photo = photoMenu();
        const QJsonObject first = manager.menuOnceAnswered(photo);
        ASSERT_TRUE(titles(first).contains(QStringLiteral("PNG")));
        EXPECT_EQ(manager.menu(photo), first);
        EXPECT_EQ(manager.menu(photo), first);
        EXPECT_EQ(titles(manager.menu({QStringLiteral("items"), QDir(files).filePath(QStringLiteral("other.jpg"))})),
                  titles(first));
        EXPECT_EQ(readFile(runs).count("run"), 1);

        // Another kind of file, and a selection of several kinds in any order: that run of the
        // helper's made every menu ready.
        EXPECT_EQ(manager.send({QStringLiteral("items"), QDir(files).filePath(QStringLiteral("notes.txt"))}), QByteArray("null"));
        EXPECT_EQ(manager.send({QStringLiteral("items"), QDir(files).filePath(QStringLiteral("notes.txt"))}), QByteArray("null"));
        EXPECT_EQ(readFile(runs).count("run"), 1);

        const QString pdf = QDir(files).filePath(QStringLiteral("scan.pdf"));
        const QString movie = QDir(files).filePath(QStringLiteral("clip.mp4"));
        const QJsonObject mixed = manager.menuOnceAnswered({QStringLiteral("items"), photo.at(1), pdf, movie});
        ASSERT_TRUE(mixed.contains(QStringLiteral("items")));
        EXPECT_EQ(manager.menu({QStringLiteral("items"), movie, photo.at(1), pdf}), mixed);
        EXPECT_EQ(manager.menu({QStringLiteral("items"), pdf, movie, photo.at(1)}), mixed);
        EXPECT_EQ(readFile(runs).count("run"), 1);

        // The program published a renamed preset: the next menu shows it.
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web pages"));
        const auto renamed = [](const QJsonObject &shown) { return titles(shown).contains(QStringLiteral("Web pages")); };
        EXPECT_TRUE(renamed(manager.menuOnceAnswered(photo, renamed)));
        EXPECT_EQ(readFile(runs).count("run"), 2);

        // The user turned the menus off: no menu from then on.
        ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
        EXPECT_TRUE(manager.menuOnceAnswered(photo, [](const QJsonObject &shown) { return shown.isEmpty(); }).isEmpty());
        ASSERT_EQ(run(helper, {QStringLiteral("install")}).exitCode, 0);
        EXPECT_TRUE(manager.menuOnceAnswered(photo).contains(QStringLiteral("items")));
    }
}

// A helper slower than the file manager can wait for never costs the user the menu: its answer is
// taken when it comes (GNOME Files and Nemo are told to ask again, Dolphin finds it at the next
// right-click); meanwhile the last menu known for such files stands.
TEST_F(FileManagerPlugins, ASlowHelperRunLeavesNoMenuMissing)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString runs = countHelperRuns(2.5);
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        // The fixture's presets published anew, and no run of the helper's counted yet.
        QFile::remove(runs);
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("For the web"));
        FileManagerProcess manager(host);
        const QStringList photo = photoMenu();
        // Nothing known yet: this menu goes without.
        EXPECT_EQ(manager.send(photo), QByteArray("null"));
        EXPECT_TRUE(manager.waitForLateAnswer(Testing::kStateWaitMs));
        EXPECT_TRUE(titles(manager.menu(photo)).contains(QStringLiteral("For the web")));
        EXPECT_EQ(readFile(runs).count("run"), 1);

        // A new manifest while the helper is slow: the menu known stands until the new answer is in.
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web pages"));
        EXPECT_TRUE(titles(manager.menu(photo)).contains(QStringLiteral("For the web")));
        EXPECT_TRUE(manager.waitForLateAnswer(Testing::kStateWaitMs));
        EXPECT_TRUE(titles(manager.menu(photo)).contains(QStringLiteral("Web pages")));
        EXPECT_EQ(readFile(runs).count("run"), 2);
    }
}

// The program rewrites its settings when a window moves or a run is counted; of them the menu
// follows the interface's language alone. Any other write leaves the menu known, for the selection
// and for the folder's background alike, without a run of the helper's (the background's menu
// came with the selection's answer); a new language gives the new menu at the next right-click.
TEST_F(FileManagerPlugins, OnlyANewLanguageInTheSettingsRunsTheHelperAgain)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString runs = countHelperRuns(0);
    UserDefaults &settings = UserDefaults::standard();
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        settings.remove(QStringLiteral("tamble.uiLanguage"));
        QFile::remove(runs);
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("For the web"));
        FileManagerProcess manager(host);
        const QStringList photo = photoMenu();
        const QStringList background{QStringLiteral("background"), files};
        const QJsonObject first = manager.menuOnceAnswered(photo);
        ASSERT_TRUE(titles(first).contains(QStringLiteral("Open in Tamble")));
        const QJsonObject folder = manager.menu(background);
        EXPECT_TRUE(titles(folder).contains(QStringLiteral("Open in Tamble")));
        EXPECT_EQ(readFile(runs).count("run"), 1);

        settings.set(QStringLiteral("tamble.settingsWindow.frame"), QStringLiteral("40 40 640 480"));
        settings.set(QStringLiteral("tamble.reviewPrompt.completedRuns"), 3);
        EXPECT_EQ(manager.menu(photo), first);
        EXPECT_EQ(manager.menu(background), folder);
        settings.set(QStringLiteral("tamble.reviewPrompt.completedRuns"), 4);
        EXPECT_EQ(manager.menu(background), folder);
        EXPECT_EQ(manager.menu(photo), first);
        EXPECT_EQ(readFile(runs).count("run"), 1);

        settings.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("de"));
        const auto german = [](const QJsonObject &shown) { return titles(shown).contains(QStringLiteral("In Tamble öffnen")); };
        EXPECT_TRUE(german(manager.menuOnceAnswered(photo, german)));
        EXPECT_TRUE(german(manager.menu(background)));
        EXPECT_EQ(readFile(runs).count("run"), 2);
    }
}

// The first right-click after the menus were turned on, and the first after the program published
// new presets, shows the menu at once: the helper made its answer's costly part (asking the image
// libraries which types they read) ready when it was told of them, so the click's own run of the
// helper loads no image library.
TEST_F(FileManagerPlugins, TheFirstRightClickAfterAPublishOpensNoImageLibrary)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString kept = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                             .filePath(QStringLiteral("tamble-finder-sync/image-suffixes"));
    const QString traces = root.filePath(QStringLiteral("traces"));
    const auto librariesOpened = [&] {
        QStringList opened;
        for (const QString &name : QDir(traces).entryList(QDir::Files)) {
            for (const QByteArray &line : readFile(QDir(traces).filePath(name)).split('\n')) {
                if (line.contains("file=libvips") || line.contains("file=libheif"))
                    opened << QString::fromUtf8(line.trimmed());
            }
        }
        return opened;
    };
    struct Step
    {
        const char *what;
        std::function<void()> make;
    };
    const Step steps[] = {
        {"the menus turned on",
         [&] {
             ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
             QFile::remove(kept);
             ASSERT_EQ(run(helper, {QStringLiteral("install")}).exitCode, 0);
         }},
        {"new presets published",
         [&] {
             QFile::remove(kept);
             publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web pages"));
             // As the program does after each publish.
             ASSERT_EQ(run(helper, {QStringLiteral("refresh")}).exitCode, 0);
         }},
    };
    for (const PluginHost &host : hosts) {
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(host.name) + ", after " + step.what);
            step.make();
            QDir(traces).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(traces));
            // The dynamic linker notes every library the file manager and the helper it runs open.
            qputenv("LD_DEBUG", "files");
            qputenv("LD_DEBUG_OUTPUT", QDir(traces).filePath(QStringLiteral("ld")).toUtf8());
            FileManagerProcess manager(host);
            qunsetenv("LD_DEBUG");
            qunsetenv("LD_DEBUG_OUTPUT");
            EXPECT_TRUE(manager.menuOnceAnswered(photoMenu()).contains(QStringLiteral("items")));
            EXPECT_EQ(librariesOpened(), QStringList()) << "the right-click opened the image libraries";
        }
        publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("For the web"));
    }
}

namespace {

// The selections a first right-click is tried on: each kind alone, mixes, a folder, a background,
// a file of no kind the program takes and one of no known type.
const Selection kFirstClicks[] = {
    {"a JPEG", false, {QStringLiteral("photo.jpg")}},
    {"a JPEG, a PDF and an MP4", false, {QStringLiteral("photo.jpg"), QStringLiteral("scan.pdf"), QStringLiteral("clip.mp4")}},
    {"an MP4 with a WAV", false, {QStringLiteral("clip.mp4"), QStringLiteral("voice.wav")}},
    {"a PDF", false, {QStringLiteral("scan.pdf")}},
    {"a text file", false, {QStringLiteral("notes.txt")}},
    {"a picture and a folder", false, {QStringLiteral("photo.jpg"), QStringLiteral("Album")}},
    {"a folder's background", true, {QStringLiteral("Album")}},
};

} // namespace

// After every way of turning the menus on (the helper's install, Allow in the program's settings,
// which writes the menu files itself and has the helper prepare the answer) and after the program
// published new presets and asked for a refresh, the first right-click in a fresh file-manager
// process shows the helper's menu without starting the helper: the answer was made ready in a
// file the plug-in reads.
TEST_F(FileManagerPlugins, TheFirstRightClickAnswersFromThePreparedMenusWithoutRunningTheHelper)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    writeFile(QDir(files).filePath(QStringLiteral("README")), "x");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    struct Way
    {
        const char *what;
        std::function<void()> turnOn;
    };
    const Way ways[] = {
        {"the helper's install",
         [&] {
             ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
             ASSERT_EQ(run(helper, {QStringLiteral("install")}).exitCode, 0);
         }},
        {"Allow in the settings",
         [&] {
             ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
             ASSERT_TRUE(FinderIntegration::install(dataHome, fixtureManifest().presets, helper));
             ASSERT_EQ(run(helper, {QStringLiteral("prepare")}).exitCode, 0);
         }},
        {"a publish and its refresh",
         [&] {
             publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web pages"));
             ASSERT_EQ(run(helper, {QStringLiteral("refresh")}).exitCode, 0);
         }},
        // Every file manager served by its plug-in: no menu files, so no folders of theirs, which
        // each file manager then makes at its start, empty.
        {"Allow with every plug-in installed, then the file managers' start",
         [&] {
             ASSERT_EQ(run(helper, {QStringLiteral("uninstall")}).exitCode, 0);
             const QStringList folders{QStringLiteral("kio/servicemenus"), QStringLiteral("nautilus/scripts"),
                                       QStringLiteral("nemo/actions")};
             for (const QString &folder : folders)
                 QDir(QDir(dataHome).filePath(folder)).removeRecursively();
             using FinderIntegration::FileManager;
             ASSERT_TRUE(FinderIntegration::install(dataHome, fixtureManifest().presets, helper,
                                                    {FileManager::dolphin, FileManager::nautilus, FileManager::nemo}));
             ASSERT_EQ(run(helper, {QStringLiteral("prepare")}).exitCode, 0);
             for (const QString &folder : folders)
                 ASSERT_TRUE(QDir().mkpath(QDir(dataHome).filePath(folder)));
         }},
    };
    QList<Selection> selections(std::begin(kFirstClicks), std::end(kFirstClicks));
    selections.append({"a file of no known type", false, {QStringLiteral("README")}});
    for (const Way &way : ways) {
        way.turnOn();
        const QString runs = countHelperRuns(0);
        // Every host's first right-click first, then what the helper says, which prepares anew.
        QHash<QString, QJsonValue> drawn;
        for (const PluginHost &host : hosts) {
            for (const Selection &selection : selections) {
                SCOPED_TRACE(std::string(host.name) + ", after " + way.what + ", " + selection.what);
                QFile::remove(runs);
                drawn.insert(QString::fromLatin1(host.name) + u'/' + QString::fromLatin1(selection.what),
                             drawnMenu(host, selection));
                EXPECT_EQ(readFile(runs).count("run"), 0) << "the first right-click started the helper";
            }
        }
        qputenv("TAMBLE_FINDER_SYNC", helper.toUtf8());
        for (const Selection &selection : selections) {
            const QJsonObject expected = helperMenu(selection);
            for (const PluginHost &host : hosts) {
                SCOPED_TRACE(std::string(host.name) + ", after " + way.what + ", " + selection.what);
                const QJsonValue shown = drawn.value(QString::fromLatin1(host.name) + u'/' + QString::fromLatin1(selection.what));
                if (expected.isEmpty()) {
                    EXPECT_TRUE(shown.isNull()) << QJsonDocument(shown.toObject()).toJson().constData();
                    continue;
                }
                ASSERT_TRUE(shown.isObject());
                const bool separators = selection.background ? host.drawsBackgroundSeparators : host.drawsSeparators;
                EXPECT_EQ(drawnLines(shown.toObject().value(QStringLiteral("items")).toArray()),
                          drawnLines(expected.value(QStringLiteral("items")).toArray(), separators));
            }
        }
    }
}

// The first right-click that loads a plug-in makes the file manager load no library it had not
// loaded already: each one costs the click its opening and relocation (a JSON library and what it
// links weigh more than the whole answer), and far more on a busy machine.
TEST_F(FileManagerPlugins, LoadingAPlugInLoadsNoLibraryTheFileManagerLacks)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString traces = root.filePath(QStringLiteral("traces"));
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        QDir(traces).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(traces));
        // The dynamic linker notes each library it loads and what needed it.
        qputenv("LD_DEBUG", "files");
        qputenv("LD_DEBUG_OUTPUT", QDir(traces).filePath(QStringLiteral("ld")).toUtf8());
        const QJsonValue shown = drawnMenu(host, kFirstClicks[0]);
        qunsetenv("LD_DEBUG");
        qunsetenv("LD_DEBUG_OUTPUT");
        EXPECT_TRUE(shown.isObject());
        // What the plug-in needs and what those need in turn, loaded with it.
        const QString plugin = QFileInfo(host.plugin).fileName();
        QStringList neededByPlugin;
        QSet<QString> loadedWithPlugin{plugin};
        for (const QString &name : QDir(traces).entryList(QDir::Files)) {
            for (const QByteArray &line : readFile(QDir(traces).filePath(name)).split('\n')) {
                const qsizetype file = line.indexOf("file=");
                const qsizetype needed = line.indexOf("needed by ");
                if (file < 0 || needed < 0)
                    continue;
                const QString library = QString::fromUtf8(line.mid(file + 5, line.indexOf(' ', file) - file - 5));
                const QString by = QFileInfo(QString::fromUtf8(line.mid(needed + 10).split(' ').value(0))).fileName();
                if (loadedWithPlugin.contains(by)) {
                    neededByPlugin << library;
                    loadedWithPlugin.insert(QFileInfo(library).fileName());
                }
            }
        }
        EXPECT_EQ(neededByPlugin, QStringList());
    }
}

// Something other than a file where the settings belong (a pipe no one writes) holds none of their
// keys: the first right-click answers from the prepared menus at once rather than wait on it.
TEST_F(FileManagerPlugins, APipeInPlaceOfTheSettingsDoesNotHoldTheFirstRightClickUp)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    // The settings file the prepared menus were drawn from, for one of its keys.
    const QString prepared = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                 .filePath(QStringLiteral("tamble-finder-sync/menus.json"));
    QString settings;
    for (const QJsonValue &source : QJsonDocument::fromJson(readFile(prepared)).object().value(QStringLiteral("sources")).toArray()) {
        if (source.toObject().contains(QStringLiteral("key")))
            settings = source.toObject().value(QStringLiteral("path")).toString();
    }
    ASSERT_FALSE(settings.isEmpty()) << "the prepared menus name no key of the settings";
    const QJsonObject expected = helperMenu(kFirstClicks[0]);
    ASSERT_FALSE(expected.isEmpty());
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_EQ(mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    // The pipe goes again whatever happens, before anything else reads the settings.
    const std::unique_ptr<const QString, void (*)(const QString *)> pipe(&settings, [](const QString *path) { QFile::remove(*path); });
    for (const PluginHost &host : hosts) {
        SCOPED_TRACE(host.name);
        const QString runs = countHelperRuns(0);
        const Finished drawn = run(host.host, hostArguments(host, kFirstClicks[0]), 20000);
        // A stuck host is let go of: a reader waiting on the pipe goes on once a writer comes.
        const int writer = ::open(QFile::encodeName(settings).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        ASSERT_TRUE(drawn.finished) << "the right-click waited on the pipe";
        EXPECT_EQ(drawnLines(QJsonDocument::fromJson(drawn.out).object().value(QStringLiteral("items")).toArray()),
                  drawnLines(expected.value(QStringLiteral("items")).toArray(), host.drawsSeparators));
        EXPECT_EQ(readFile(runs).count("run"), 0) << "the first right-click started the helper";
        qputenv("TAMBLE_FINDER_SYNC", helper.toUtf8());
    }
}

// Where the prepared menus are missing, or older than the presets (published without a refresh),
// or older than the menus' switch, the first right-click starts the helper and shows what it says
// now, never the prepared file's stale menu; the helper's answer makes them ready again, so the
// next file-manager process starts none.
TEST_F(FileManagerPlugins, MissingOrStalePreparedMenusRunTheHelperOnce)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    const QString prepared = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                 .filePath(QStringLiteral("tamble-finder-sync/menus.json"));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const Selection photo = kFirstClicks[0];
    int turn = 0;
    ASSERT_TRUE(QFileInfo::exists(prepared)) << "the install prepared no menus";
    for (const PluginHost &host : hosts) {
        struct Change
        {
            const char *what;
            std::function<void()> make;
            bool menu = true;
        };
        const QString name = QStringLiteral("Web %1").arg(++turn);
        const Change changes[] = {
            {"the file removed", [&] { ASSERT_TRUE(QFile::remove(prepared)); }},
            {"presets published without a refresh", [&] { publishRenamed(container, QStringLiteral("For the web"), name); }},
            {"an unreadable file in its place",
             [&] {
                 QFile::remove(prepared);
                 writeFile(prepared, "{\"version\":1,\"sources\":[");
             }},
            // The program's own turning off, which leaves the prepared menus as they were.
            {"the menus turned off by the program", [&] { FinderIntegration::uninstall(dataHome); }, false},
        };
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(host.name) + ", " + change.what);
            change.make();
            const QString runs = countHelperRuns(0);
            QFile::remove(runs);
            const QJsonValue drawn = change.menu ? shownMenu(host, photo) : drawnMenu(host, photo);
            EXPECT_GT(readFile(runs).count("run"), 0) << "the stale menu was shown without asking the helper";
            // Made ready again by that run: the next process asks nobody.
            QFile::remove(runs);
            EXPECT_EQ(drawnMenu(host, photo), drawn);
            EXPECT_EQ(readFile(runs).count("run"), 0) << "the helper's answer left the prepared menus stale";
            qputenv("TAMBLE_FINDER_SYNC", helper.toUtf8());
            if (!change.menu) {
                EXPECT_TRUE(drawn.isNull()) << QJsonDocument(drawn.toObject()).toJson().constData();
                continue;
            }
            // What the helper says now: the new presets' names among them.
            const QJsonObject expected = helperMenu(photo);
            ASSERT_TRUE(drawn.isObject());
            EXPECT_EQ(drawnLines(drawn.toObject().value(QStringLiteral("items")).toArray()),
                      drawnLines(expected.value(QStringLiteral("items")).toArray(), host.drawsSeparators));
        }
        ASSERT_EQ(run(helper, {QStringLiteral("install")}).exitCode, 0);
    }
}

// The program publishes and refreshes while file managers open their menus: each menu shown is
// whole and names the presets published before the right-click or later ones, never older.
TEST_F(FileManagerPlugins, ARefreshDuringRightClicksShowsNoHalfFileAndNoOldName)
{
    const QList<PluginHost> hosts = builtHosts();
    if (hosts.isEmpty())
        GTEST_SKIP() << "no file-manager plug-in was built (development files missing)";
    std::atomic<int> published{0};
    std::atomic<bool> stop{false};
    publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web 0"));
    ASSERT_EQ(run(helper, {QStringLiteral("refresh")}).exitCode, 0);
    // The program's side: a new name published, then the helper told to refresh, over and over.
    std::thread program([&] {
        for (int n = 1; !stop; ++n) {
            publishRenamed(container, QStringLiteral("For the web"), QStringLiteral("Web %1").arg(n));
            published = n;
            QProcess refresh;
            refresh.start(helper, {QStringLiteral("refresh")});
            refresh.waitForFinished(Testing::kStateWaitMs);
        }
    });
    for (const PluginHost &host : hosts) {
        for (int click = 0; click < 8; ++click) {
            SCOPED_TRACE(std::string(host.name) + ", click " + std::to_string(click));
            const int before = published;
            const QJsonValue drawn = shownMenu(host, kFirstClicks[0]);
            ASSERT_TRUE(drawn.isObject());
            const QStringList lines = drawnLines(drawn.toObject().value(QStringLiteral("items")).toArray());
            EXPECT_EQ(lines.last(), QStringLiteral("Open in Tamble"));
            int shown = -1;
            for (const QString &line : lines) {
                if (line.startsWith(QStringLiteral("Web ")))
                    shown = line.mid(4).toInt();
            }
            EXPECT_GE(shown, before) << lines.join(u'|').toStdString();
        }
    }
    stop = true;
    program.join();
}
