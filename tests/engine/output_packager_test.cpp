/*
 * Tests that pack converted files into one zip and check that no output is lost when a pack fails
 * or is killed. A pack moves the outputs into a hidden staging folder beside them, writes the
 * archive and takes the folder off a list of unfinished packs kept in the user defaults. Recovery
 * reads that list and looks at the age of the staging folders, so tests list folders and set
 * modification times themselves. Python's zipfile reads the archives independently of the packer,
 * and two tests kill a helper process to leave real crash debris.
 */
#include "engine/leftover_sweep.h"
#include "engine/output_packager.h"
#include "engine/batch_revert.h"
#include "platform/file_ops.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {



// The archive as Python's zipfile reads it: entry name -> content ("/" for a folder). Empty when
// the archive is not a sound zip file (a bad CRC included).
QMap<QString, QString> unzipped(const QString &archive)
{
    QProcess python;
    // With -c, Python's argv[0] is "-c" itself, so the archive path arrives as sys.argv[1].
    // json.dumps escapes non-ASCII names, which keeps the result independent of the pipe's
    // encoding. Contents are decoded as UTF-8, so an archive holding binary data makes the script
    // fail; such archives need zipNames.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "print(json.dumps({i.filename: '/' if i.is_dir() else z.read(i).decode('utf-8') "
                                 "for i in z.infolist()}))"),
                  archive});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a map.
    EXPECT_TRUE(python.waitForFinished(Testing::kStateWaitMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QMap<QString, QString> out;
    // A failed script prints nothing to standard output, which parses to an empty object and so
    // gives an empty map.
    const QJsonObject entries = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// The entry names of a sound zip file, in archive order; empty when it is not one.
QStringList zipNames(const QString &archive)
{
    QProcess python;
    // The names come back sorted, so callers compare with a sorted list and learn nothing about
    // the order inside the archive. The exit code isn't checked here: a failed script gives an
    // empty list, which then fails the caller's comparison.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "print(json.dumps(sorted(z.namelist())))"),
                  archive});
    EXPECT_TRUE(python.waitForFinished(Testing::kStateWaitMs));
    QStringList names;
    for (const QJsonValue &name : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        names.append(name.toString());
    return names;
}

// Every entry below a folder, as relative paths, folders with a trailing "/".
QStringList tree(const QString &folder)
{
    QStringList out;
    const QDir root(folder);
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const QString &)> walk = [&](const QString &dir) {
        // QDir::Hidden makes leftover staging folders and temporary files show up in comparisons.
        // QDir::System is needed for the named pipe in the killed-pack test, which would otherwise
        // be missing from the list.
        for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString relative = root.relativeFilePath(info.filePath());
            // A link to a folder is listed as a plain entry and not entered, so a link pointing
            // back up can't make the walk endless.
            if (info.isDir() && !info.isSymLink()) {
                // The folder goes in before its contents, so expected lists read "keep/" and then
                // "keep/notes.txt".
                out << relative + u'/';
                walk(info.filePath());
            } else {
                out << relative;
            }
        }
    };
    walk(folder);
    return out;
}

// Sets the modification time back so that recovery takes the item for an old one. Call it after
// filling a folder, since creating an entry directly in the folder renews its time. The ASSERT
// inside ends this helper and not the calling test.
void ageOutput(const QString &path, int seconds)
{
    ASSERT_TRUE(Testing::setModified(path, QDateTime::currentDateTime().addSecs(-seconds))) << path.toStdString();
}

// Gives each test its own temporary folder, removed with the fixture object.
class OutputPackagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list of unfinished packs outlives a single test because it is in the user defaults.
        // Without this line, a folder listed by an earlier test would show up in the checks for an
        // empty list.
        UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder.
        ASSERT_TRUE(m_dir.isValid());
    }
    QString at(const QString &relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(OutputPackagerTest, PacksOutputsInTheirSubfoldersUnderOneFolderAndRemovesTheFoldersTheyEmptied)
{
    writeFile(at(QStringLiteral("T/2021/a.jpg")), "a pixels");
    writeFile(at(QStringLiteral("T/2021/.DS_Store")), "finder state");
    writeFile(at(QStringLiteral("T/b.jpg")), "b pixels");
    writeFile(at(QStringLiteral("T/keep/c.jpg")), "c pixels");
    writeFile(at(QStringLiteral("T/keep/notes.txt")), "not an output");
    writeFile(at(QStringLiteral("T/source.png")), "a source stays");

    // The deepest folder that holds all three outputs is T. The archive is put there, and the
    // paths below T are kept inside it: T/2021/a.jpg becomes Holiday/2021/a.jpg.
    const auto packed = OutputPackager::pack({at(QStringLiteral("T/2021/a.jpg")), at(QStringLiteral("T/b.jpg")),
                                              at(QStringLiteral("T/keep/c.jpg"))},
                                             QStringLiteral("Holiday"));
    ASSERT_TRUE(packed.has_value()) << packed.error().description.toStdString();
    EXPECT_EQ(packed->archive, QUrl::fromLocalFile(at(QStringLiteral("T/Holiday.zip"))));
    EXPECT_EQ(packed->byteCount, QFileInfo(at(QStringLiteral("T/Holiday.zip"))).size());
    EXPECT_GT(packed->byteCount, 0);

    const QMap<QString, QString> expected{
        {QStringLiteral("Holiday/"), QStringLiteral("/")},
        {QStringLiteral("Holiday/2021/"), QStringLiteral("/")},
        {QStringLiteral("Holiday/2021/a.jpg"), QStringLiteral("a pixels")},
        {QStringLiteral("Holiday/b.jpg"), QStringLiteral("b pixels")},
        {QStringLiteral("Holiday/keep/"), QStringLiteral("/")},
        {QStringLiteral("Holiday/keep/c.jpg"), QStringLiteral("c pixels")},
    };
    // The map also shows what must stay out: neither .DS_Store nor notes.txt nor source.png has an
    // entry.
    EXPECT_EQ(unzipped(at(QStringLiteral("T/Holiday.zip"))), expected);
    // Only the archive is left of the outputs; 2021 held nothing else but Finder's state and is gone.
    EXPECT_EQ(tree(at(QStringLiteral("T"))),
              (QStringList{QStringLiteral("Holiday.zip"), QStringLiteral("keep/"), QStringLiteral("keep/notes.txt"),
                           QStringLiteral("source.png")}));
    // A pack that ends normally has to take its folder off the list, or a later recovery would
    // keep looking there.
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());

    // Later packs of the same name are numbered.
    for (const QString &next : {QStringLiteral("Holiday 2.zip"), QStringLiteral("Holiday 3.zip")}) {
        // Both files are written anew in each round, because the pack before has moved them into
        // its archive.
        writeFile(at(QStringLiteral("T/d.jpg")), "d");
        writeFile(at(QStringLiteral("T/e.jpg")), "e");
        const auto again = OutputPackager::pack({at(QStringLiteral("T/d.jpg")), at(QStringLiteral("T/e.jpg"))}, QStringLiteral("Holiday"));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->archive.toLocalFile(), at(QStringLiteral("T/") + next));
        EXPECT_EQ(unzipped(again->archive.toLocalFile()).value(QStringLiteral("Holiday/d.jpg")), u"d");
    }
}

TEST_F(OutputPackagerTest, NamesArchivesSafelyAndPacksALoneFolderUnderItsOwnName)
{
    // "/" and ":" each turn into "-", so "2026/03: Trip" gives "2026-03- Trip". An empty name
    // falls back to "Tamble". Of 300 letters 251 remain, which with the 4 characters of ".zip"
    // make 255, the usual limit for a file name.
    const struct
    {
        QString name;
        QString archive;
    } names[] = {
        {QStringLiteral("2026/03: Trip"), QStringLiteral("2026-03- Trip.zip")},
        {QString(), QStringLiteral("Tamble.zip")},
        // A name too long for a file keeps room for its extension.
        {QString(300, u'n'), QString(251, u'n') + QStringLiteral(".zip")},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.name.toStdString());
        writeFile(at(QStringLiteral("N/x.jpg")), "x");
        writeFile(at(QStringLiteral("N/y.jpg")), "y");
        const auto packed = OutputPackager::pack({at(QStringLiteral("N/x.jpg")), at(QStringLiteral("N/y.jpg"))}, c.name);
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(packed->archive.toLocalFile(), at(QStringLiteral("N/") + c.archive));
        // Dropping the 4 characters of ".zip" gives the folder expected inside the archive: it
        // carries the cleaned and shortened name, not the one passed in.
        const QString top = c.archive.chopped(4);
        EXPECT_EQ(unzipped(packed->archive.toLocalFile()).keys(),
                  (QStringList{top + u'/', top + QStringLiteral("/x.jpg"), top + QStringLiteral("/y.jpg")}));
    }
    // Its number takes the place of the name's end.
    writeFile(at(QStringLiteral("N/z.jpg")), "z");
    // The 251-letter archive from the loop is still in N, so this one needs a number: 249 letters,
    // " 2" and ".zip" again make 255.
    const auto numbered = OutputPackager::pack({at(QStringLiteral("N/z.jpg"))}, QString(300, u'n'));
    ASSERT_TRUE(numbered.has_value());
    EXPECT_EQ(numbered->archive.toLocalFile(), at(QStringLiteral("N/") + QString(249, u'n') + QStringLiteral(" 2.zip")));

    writeFile(at(QStringLiteral("W/Scans/page 1.png")), "one");
    writeFile(at(QStringLiteral("W/Scans/more/page 2.png")), "two");
    // With a single folder the given name goes to the archive file alone. Inside, the folder keeps
    // its own name, Scans, with no extra folder around it.
    const auto whole = OutputPackager::pack({at(QStringLiteral("W/Scans"))}, QStringLiteral("Anything"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->archive.toLocalFile(), at(QStringLiteral("W/Anything.zip")));
    const QMap<QString, QString> expected{
        {QStringLiteral("Scans/"), QStringLiteral("/")},
        {QStringLiteral("Scans/more/"), QStringLiteral("/")},
        {QStringLiteral("Scans/more/page 2.png"), QStringLiteral("two")},
        {QStringLiteral("Scans/page 1.png"), QStringLiteral("one")},
    };
    EXPECT_EQ(unzipped(whole->archive.toLocalFile()), expected);
    // Scans itself is gone too, not just its files.
    EXPECT_EQ(tree(at(QStringLiteral("W"))), QStringList{QStringLiteral("Anything.zip")});
}

TEST_F(OutputPackagerTest, PacksWhatStillExistsAndChangesNothingWhenNothingDoes)
{
    writeFile(at(QStringLiteral("M/kept.jpg")), "kept");
    // One missing output doesn't fail the pack. The one that is left still goes into a folder
    // named after the pack, unlike a lone folder.
    const auto packed = OutputPackager::pack({at(QStringLiteral("M/gone.jpg")), at(QStringLiteral("M/kept.jpg"))}, QStringLiteral("Run"));
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(unzipped(packed->archive.toLocalFile()).keys(), (QStringList{QStringLiteral("Run/"), QStringLiteral("Run/kept.jpg")}));

    // Taken after the first pack, so it contains Run.zip. An equal tree afterwards means that the
    // refused pack left neither a "Run 2.zip" nor a staging folder.
    const QStringList before = tree(at(QStringLiteral("M")));
    const auto nothing = OutputPackager::pack({at(QStringLiteral("M/gone.jpg")), at(QStringLiteral("M/also gone.jpg"))}, QStringLiteral("Run"));
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().kind, OutputPackager::Failure::Kind::nothingToPack);
    EXPECT_EQ(tree(at(QStringLiteral("M"))), before);
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
}

TEST_F(OutputPackagerTest, AMoveThatFailsPutsEveryOutputBackAndLeavesNoStagingFolder)
{
    // The third output lies so deep that its place inside the staging folder is longer than a path
    // may be: its move into the staging folder fails.
    const QString base = at(QStringLiteral("F"));
    QString deep = base;
    // Short enough to create, but too long once staged: 3950 characters plus "/3.jpg" and the 201
    // that "/" and the pack's 200-letter name add make 4157, above Linux's limit of 4096 even
    // before the staging folder's own name is counted.
    const qsizetype wanted = 3950;
    // Each pass adds a slash and at most 200 letters, so no single name passes the 255 limit. With
    // 50 characters left it adds a slash and 49 letters; with 1 left, qMax still asks for one
    // letter and the path ends at 3951.
    while (deep.size() < wanted)
        deep += u'/' + QString(qMin<qsizetype>(200, qMax<qsizetype>(1, wanted - deep.size() - 1)), u'd');
    ASSERT_TRUE(QDir().mkpath(deep)) << "the test needs a folder path of about 3950 characters";

    // The output that fails is in the middle of the list, with two before it and two after, so the
    // check covers files that may have been moved already as well as files not yet reached.
    QStringList outputs{base + QStringLiteral("/1.jpg"), base + QStringLiteral("/2.jpg"), deep + QStringLiteral("/3.jpg"),
                        base + QStringLiteral("/4.jpg"), base + QStringLiteral("/5.jpg")};
    for (const QString &output : outputs)
        writeFile(output, QFileInfo(output).fileName().toUtf8());
    const QStringList before = tree(base);

    const auto packed = OutputPackager::pack(outputs, QString(200, u'N'));
    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error().kind, OutputPackager::Failure::Kind::file);
    ASSERT_TRUE(packed.error().error.has_value());
    EXPECT_EQ(packed.error().error->code, ENAMETOOLONG);
    EXPECT_EQ(tree(base), before);
    // The tree compares names alone; this makes sure that each file also came back with its own
    // content.
    for (const QString &output : outputs)
        EXPECT_EQ(readFile(output), QFileInfo(output).fileName().toUtf8());
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
}

// An archive whose writing the system refuses midway (here the process may write no file larger
// than a limit, as a full disk would stop it): every output is back where it was, the reason is the
// system's, and nothing of the attempt is left, neither the staging folder nor a partial archive.
TEST_F(OutputPackagerTest, AnArchiveThatCannotBeWrittenLeavesTheOutputsAsTheyWereAndNothingElse)
{
    const QString base = at(QStringLiteral("F"));
    QStringList outputs;
    // Random bytes hardly compress, so the archive grows to about the size of its sources, 3 x 96
    // = 288 KiB. The fixed seed gives the same files in each run.
    QRandomGenerator random(5);
    for (int i = 0; i < 3; ++i) {
        outputs << base + QStringLiteral("/%1.png").arg(i);
        QByteArray bytes(96 * 1024, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        writeFile(outputs.last(), bytes);
    }
    const QStringList before = tree(base);

    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept so that the old limit can be restored. Just the soft limit is lowered below, because a
    // process without privileges can't raise its hard limit again.
    const struct rlimit kept = limit;
    // Above the 96 KiB of a single source but well below the 288 KiB of all three, so the archive
    // hits the limit after its writing has begun.
    limit.rlim_cur = 128 * 1024;
    // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit
    // fails with EFBIG instead, so this has to come before the limit is set.
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit and the signal handler are restored before anything is asserted: a failing ASSERT
    // would leave the test here, and later tests would run under the small limit.
    const auto packed = OutputPackager::pack(outputs, QStringLiteral("Run"));
    ::setrlimit(RLIMIT_FSIZE, &kept);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error().error.value_or(SystemError::posix(0)).code, EFBIG) << "the system's reason";
    EXPECT_EQ(tree(base), before);
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
}

// An item that cannot go back must not be deleted with the staging folder: it stays there, and
// the folder stays listed for the recovery.
TEST_F(OutputPackagerTest, PuttingBackNeverDeletesWhatCouldNotGoBack)
{
    // The staging folder is built by hand, in the state a pack leaves after its moves: a hidden
    // folder beside the outputs, with a folder named after the pack inside.
    const QString staging = at(QStringLiteral("P/.tamble-pack-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    writeFile(staging + QStringLiteral("/Run/a.jpg"), "a output");
    writeFile(staging + QStringLiteral("/Run/b.jpg"), "b output");
    writeFile(at(QStringLiteral("P/b.jpg")), "a file that took b's place");
    // Each pair gives the original place first and the staged place second. Item a goes back
    // although b can't, and the result is false because something is still staged.
    EXPECT_FALSE(OutputPackager::putBack({{at(QStringLiteral("P/a.jpg")), staging + QStringLiteral("/Run/a.jpg")},
                                          {at(QStringLiteral("P/b.jpg")), staging + QStringLiteral("/Run/b.jpg")}},
                                         staging));
    EXPECT_EQ(readFile(at(QStringLiteral("P/a.jpg"))), "a output");
    EXPECT_EQ(readFile(at(QStringLiteral("P/b.jpg"))), "a file that took b's place");
    EXPECT_EQ(readFile(staging + QStringLiteral("/Run/b.jpg")), "b output");

    // With everything back, the staging folder goes.
    QFile::remove(at(QStringLiteral("P/b.jpg")));
    // With b's place free again, the same pair succeeds. The staging folder is then removed
    // together with the empty Run folder in it.
    EXPECT_TRUE(OutputPackager::putBack({{at(QStringLiteral("P/b.jpg")), staging + QStringLiteral("/Run/b.jpg")}}, staging));
    EXPECT_FALSE(FileOps::exists(staging));
}

TEST_F(OutputPackagerTest, RecoveryPutsBackStaleStagingFoldersWithoutReplacingAnythingAndLeavesYoungOnes)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A pack of several outputs interrupted after the moves; a new photo.jpg took a name meanwhile.
    const QString stale = at(QStringLiteral("A/.tamble-pack-") + uuid);
    // Holiday is the pack's own top folder and is dropped on the way back: a.jpg returns to A/2021
    // and not to A/Holiday/2021.
    writeFile(stale + QStringLiteral("/Holiday/2021/a.jpg"), "a");
    writeFile(stale + QStringLiteral("/Holiday/photo.jpg"), "the packed photo");
    writeFile(at(QStringLiteral("A/photo.jpg")), "a new photo");
    // The original subfolder still exists, so recovery has to put a.jpg into it and not treat it
    // as a name already taken.
    QDir().mkpath(at(QStringLiteral("A/2021")));
    // A pack of one folder.
    const QString wholeStaging = at(QStringLiteral("B/.tamble-pack-whole-") + uuid);
    writeFile(wholeStaging + QStringLiteral("/Scans/p1.png"), "p1");
    // A pack that may still be running.
    const QString young = at(QStringLiteral("C/.tamble-pack-") + uuid);
    writeFile(young + QStringLiteral("/Run/c.jpg"), "c");
    // Aged only after their files are written. Against the limit of 600 seconds used below, 700
    // counts as stale and 60 as young.
    for (const QString &folder : {stale, wholeStaging})
        ageOutput(folder, 700);
    ageOutput(young, 60);
    // The list holds the folders that contain staging folders, not the staging folders themselves.
    listUnfinishedPacks({at(QStringLiteral("A")), at(QStringLiteral("B")), at(QStringLiteral("C"))});

    LogCapture log;
    const QSet<QString> listed = OutputPackager::recoverUnfinished(QDateTime::currentDateTime().addSecs(-600));
    // The result names the folders that were listed when recovery began, including C, where
    // nothing was put back. What is still listed afterwards is checked separately below.
    EXPECT_EQ(listed, (QSet<QString>{at(QStringLiteral("A")), at(QStringLiteral("B")), at(QStringLiteral("C"))}));
    // The packed photo gets the number, and the newer file keeps its name.
    EXPECT_EQ(tree(at(QStringLiteral("A"))),
              (QStringList{QStringLiteral("2021/"), QStringLiteral("2021/a.jpg"), QStringLiteral("photo 2.jpg"), QStringLiteral("photo.jpg")}));
    EXPECT_EQ(readFile(at(QStringLiteral("A/photo 2.jpg"))), "the packed photo");
    EXPECT_EQ(readFile(at(QStringLiteral("A/photo.jpg"))), "a new photo");
    EXPECT_EQ(tree(at(QStringLiteral("B"))), (QStringList{QStringLiteral("Scans/"), QStringLiteral("Scans/p1.png")}));
    EXPECT_TRUE(FileOps::exists(young + QStringLiteral("/Run/c.jpg")));
    EXPECT_EQ(listedUnfinishedPacks(), QStringList{at(QStringLiteral("C"))});
    // One message for each staging folder put back, A's and B's; the young one in C gives none.
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.convert"), QtInfoMsg),
              (QStringList{QStringLiteral("Put back the outputs of an unfinished zip"), QStringLiteral("Put back the outputs of an unfinished zip")}));
}

// A crash, a quick restart (the recovery leaves the young staging folder for later) and a new pack
// in the same folder: the folder must stay listed until the older staging folder is put back.
TEST_F(OutputPackagerTest, APackBesideAnInterruptedOneLeavesItsFolderListedForTheRecovery)
{
    const QString interrupted = at(QStringLiteral("R/.tamble-pack-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    writeFile(interrupted + QStringLiteral("/Earlier/first.jpg"), "from the interrupted pack");
    listUnfinishedPacks({at(QStringLiteral("R"))});
    // The staging folder was created a moment ago, so it is younger than the limit and stays. The
    // size of 1 is R being reported as listed, not a sign that something was put back.
    EXPECT_EQ(OutputPackager::recoverUnfinished(QDateTime::currentDateTime().addSecs(-600)).size(), 1);
    EXPECT_EQ(listedUnfinishedPacks(), QStringList{at(QStringLiteral("R"))});

    writeFile(at(QStringLiteral("R/second.jpg")), "second");
    writeFile(at(QStringLiteral("R/third.jpg")), "third");
    // A finished pack normally takes its folder off the list. Doing so here would hide the older
    // staging folder from later recoveries, and first.jpg would stay buried in it.
    ASSERT_TRUE(OutputPackager::pack({at(QStringLiteral("R/second.jpg")), at(QStringLiteral("R/third.jpg"))}, QStringLiteral("Later")).has_value());
    EXPECT_EQ(listedUnfinishedPacks(), QStringList{at(QStringLiteral("R"))});

    // Now past the limit of 600 seconds, so the same call that left the folder alone before puts
    // first.jpg back and clears the list.
    ageOutput(interrupted, 700);
    OutputPackager::recoverUnfinished(QDateTime::currentDateTime().addSecs(-600));
    EXPECT_EQ(readFile(at(QStringLiteral("R/first.jpg"))), "from the interrupted pack");
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
}

TEST_F(OutputPackagerTest, ChoosesDefaultArchiveNames)
{
    writeFile(at(QStringLiteral("photo.heic")), "x");
    QDir().mkpath(at(QStringLiteral("Scans")));
    // The 59 seconds show that the time is cut to the minute and not rounded: 14:07:59 gives
    // "14.07". The dot avoids a colon, which archive names don't keep.
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 59));
    // A single item gives its own name without the extension, and both the fallback name and the
    // date are ignored. Two items, or none, give the fallback name with the date.
    EXPECT_EQ(OutputPackager::defaultArchiveName({at(QStringLiteral("photo.heic"))}, QStringLiteral("Web"), date), u"photo");
    EXPECT_EQ(OutputPackager::defaultArchiveName({at(QStringLiteral("Scans"))}, QStringLiteral("Web"), date), u"Scans");
    EXPECT_EQ(OutputPackager::defaultArchiveName({at(QStringLiteral("photo.heic")), at(QStringLiteral("Scans"))}, QStringLiteral("Web"), date),
              u"Web 2026-03-05 14.07");
    EXPECT_EQ(OutputPackager::defaultArchiveName({}, QStringLiteral("Tamble"), date), u"Tamble 2026-03-05 14.07");
}

// A pack killed while it writes the archive: the next start's recovery (run by the sweep) puts every
// output back and the sweep removes the half-written archive.
TEST_F(OutputPackagerTest, APackKilledMidwayIsPutBackAtTheNextStartWithNothingLost)
{
    const QString folder = at(QStringLiteral("K"));
    writeFile(folder + QStringLiteral("/a.jpg"), "a pixels");
    writeFile(folder + QStringLiteral("/sub/b.jpg"), "b pixels");
    // A pipe with no writer: the packer blocks when it comes to read it, in the middle of the archive.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/c.raw")).constData(), 0600), 0);
    // Includes the pipe, so the comparison at the end also requires c.raw to return.
    const QStringList before = tree(folder);

    // The pack runs in a process of its own, because it has to die by a kill that leaves it no
    // chance to clean up.
    QProcess packer;
    packer.start(QStringLiteral(TAMBLE_PACK_HELPER),
                 {QStringLiteral("Run"), folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/sub/b.jpg"),
                  folder + QStringLiteral("/c.raw")});
    ASSERT_TRUE(packer.waitForStarted());
    // QDir::Files leaves out the staging folder, whose name begins the same way, so a match means
    // that the archive's temporary file exists.
    const auto archiveTemporary = [&] {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(QStringLiteral(".tamble-")))
                return name;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !archiveTemporary().isEmpty(); })) << tree(folder).join(u' ').toStdString();
    packer.kill();
    ASSERT_TRUE(packer.waitForFinished());
    // Shows that the kill ended the helper, and that it had not already finished by itself.
    EXPECT_EQ(packer.exitStatus(), QProcess::CrashExit);

    // The next start: the outputs are in the staging folder, the folder is listed.
    EXPECT_EQ(listedUnfinishedPacks(), QStringList{folder});
    EXPECT_FALSE(FileOps::exists(folder + QStringLiteral("/a.jpg")));
    // Covers both the staging folder and the half-written archive, since both names start with a
    // dot.
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(u'.'))
            ageOutput(folder + u'/' + name, 700);

    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    sweepLeftoverTemporaries(history, 20);

    // The tree includes hidden entries, so equality also means that no staging folder and no
    // partial archive remain.
    EXPECT_EQ(tree(folder), before);
    EXPECT_EQ(readFile(folder + QStringLiteral("/a.jpg")), "a pixels");
    EXPECT_EQ(readFile(folder + QStringLiteral("/sub/b.jpg")), "b pixels");
    // Checked with lstat and not by reading: opening a pipe that has no writer would block the
    // test. It must come back as a pipe, not as a regular file.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder + QStringLiteral("/c.raw")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
}

// A pack killed once every output was staged, while the archive was being written: the next
// sweep finishes the archive at once (its packer is gone, whatever the age), and the history names
// the archive in place of the outputs, as after a pack that ran through.
TEST_F(OutputPackagerTest, APackKilledWhileZippingIsFinishedAtTheNextStart)
{
    const QString folder = at(QStringLiteral("Z"));
    const QString a = folder + QStringLiteral("/a.bin");
    const QString b = folder + QStringLiteral("/sub/b.bin");
    // Incompressible and large enough that deflating it takes a moment to catch.
    QByteArray noise(24 * 1024 * 1024, '\0');
    // fillRange counts 32-bit values and not bytes, hence the division by 4: 24 MiB are 6,291,456
    // values.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile(a, noise);
    writeFile(b, "b pixels");
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    const QUuid batch = QUuid::createUuid();
    // Recorded before the pack, with a and b as the outputs of two separate jobs, so that the
    // sweep has entries to replace with the archive.
    history.record(RunSummary{batch,
                              {converted(jobFor({sourceAt(folder + QStringLiteral("/a.png"), 10)}), {a}, 10, 1),
                               converted(jobFor({sourceAt(folder + QStringLiteral("/b.png"), 20)}), {b}, 20, 1)},
                              {}, false},
                   QStringLiteral("Run"));

    QProcess packer;
    packer.start(QStringLiteral(TAMBLE_PACK_HELPER), {QStringLiteral("Run"), a, b});
    ASSERT_TRUE(packer.waitForStarted());
    const auto writingArchive = [&] {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(QStringLiteral(".tamble-")) && name.contains(QStringLiteral(".tmp")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(writingArchive));
    packer.kill();
    ASSERT_TRUE(packer.waitForFinished());
    // The kill can come too late. Run.zip present and the folder no longer listed means the pack
    // was complete, which leaves nothing to test. If the folder is still listed, the sweep has
    // work to do and the test goes on.
    if (FileOps::exists(folder + QStringLiteral("/Run.zip")) && !listedUnfinishedPacks().contains(folder))
        GTEST_SKIP() << "the pack ended before it could be killed";
    EXPECT_FALSE(FileOps::exists(a));

    LogCapture log;
    // No file is aged first, unlike in the test with the pipe: the staging folder is seconds old,
    // and the sweep must finish it all the same.
    sweepLeftoverTemporaries(history, 20);
    const QString archive = folder + QStringLiteral("/Run.zip");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Run.zip")})
        << "no loose outputs, staging folder or half-written archive";
    // Names alone are compared, because the noise in a.bin is not valid UTF-8 and unzipped would
    // fail to decode it.
    EXPECT_EQ(zipNames(archive), (QStringList{QStringLiteral("Run/"), QStringLiteral("Run/a.bin"), QStringLiteral("Run/sub/"),
                                                QStringLiteral("Run/sub/b.bin")}));
    EXPECT_TRUE(listedUnfinishedPacks().isEmpty());
    // Collects the output paths of all listed records. A single path at the end shows that the
    // archive replaced both outputs and is not repeated for each job.
    QStringList recorded;
    for (const HistoryBatchSummary &entry : listedRuns(history))
        for (const auto &record : entry.newestRecords)
            recorded += record->outputPaths();
    EXPECT_EQ(recorded, QStringList{archive});
}

// After packing, the queue hands the archive to the history: the run then reports the archive in
// place of the packed files, and undo takes the archive back.
TEST_F(OutputPackagerTest, APackedRunIsRecordedAsItsArchiveAndUndoTrashesIt)
{
    // Placed in the home folder so that undo moves the archive to the home trash, where the last
    // check looks. A folder on another file system may use a trash of its own.
    QTemporaryDir home(QDir::homePath() + QStringLiteral("/Packed-XXXXXX"));
    const QString a = home.filePath(QStringLiteral("Web/a.jpg"));
    const QString b = home.filePath(QStringLiteral("Web/b.jpg"));
    writeFile(a, "a");
    writeFile(b, "b");
    const auto first = converted(jobFor({sourceAt(home.filePath(QStringLiteral("a.png")), 10)}), {a}, 10, 1);
    const auto second = converted(jobFor({sourceAt(home.filePath(QStringLiteral("b.png")), 20)}), {b}, 20, 1);
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    const QUuid batch = QUuid::createUuid();
    history.record(RunSummary{batch, {first, second}, {}, false}, QStringLiteral("Web"));

    // Two outputs, so the default name is "Web" with the current date and time, not the name of
    // either photo.
    const auto packed = OutputPackager::pack({a, b}, OutputPackager::defaultArchiveName({a, b}, QStringLiteral("Web"), QDateTime::currentDateTime()));
    ASSERT_TRUE(packed.has_value());
    // The run must already be recorded under this batch. The two job ids say which conversions'
    // outputs the archive now stands for.
    history.recordArchive(packed->archive, batch, {first.job.id, second.job.id});
    const RunReport report = history.runReport(batch, false);
    // One output but two conversions: the archive replaces the files in the report without
    // changing how many images were converted.
    EXPECT_EQ(report.outputs, QList<QUrl>{packed->archive});
    EXPECT_EQ(report.converted, 2);
    EXPECT_EQ(listedRuns(history).first().outputURLs(), QList<QUrl>{packed->archive});

    EXPECT_EQ(history.undo(batch), (ConversionHistory::UndoResult{1, 0, false}));
    EXPECT_FALSE(FileOps::exists(packed->archive.toLocalFile()));
    // The archive has to be found in the trash under its own name, which shows that undo moved it
    // there and did not delete it.
    EXPECT_TRUE(QDir(Trash::homeTrash() + QStringLiteral("/files")).exists(packed->archive.fileName()));
}
