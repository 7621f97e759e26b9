/*
 * Checks what a sweep at the next start does with the remains of earlier runs: staging files and
 * page folders, loose outputs of a zip run, and notes of jobs that were never recorded. Some tests
 * lay out the files by hand, others kill a helper process midway. sweepLeftoverTemporaries works
 * within the call, while startLeftoverSweep returns a future and reads the store file, so its
 * tests keep the store on disk and wait. A staging name can carry its writer's mark: whether that
 * process lives then decides, and without a mark age does.
 */
#include "engine/leftover_sweep.h"
#include "engine/output_packager.h"
#include "engine/batch_revert.h"
#include "engine/pending_packs.h"
#include "engine/replacement_ledger.h"
#include "engine/staging_owner.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"
#include "store/conversion_record.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "support/engine_jobs.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {


// Moves the modification time back by the given seconds, since the sweep judges unmarked leftovers
// by age. The assertion returns only from this helper: a failure is reported, but the calling test
// goes on.
void age(const QString &path, int seconds)
{
    ASSERT_TRUE(Testing::setModified(path, QDateTime::currentDateTime().addSecs(-seconds)));
}

// A random id in upper case without braces, used here for staging names that carry no writer's
// mark.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TEST(LeftoverSweep, RemovesOnlyOldLeftoverTemporariesBesideRecentOutputsAndUnfinishedPacks)
{
    // The list of unfinished packs is shared through the user defaults; an entry from another test
    // would send the sweep to a folder this one does not expect.
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString recent = dir.filePath(QStringLiteral("recent"));
    const QString old = dir.filePath(QStringLiteral("old"));
    const QString packing = dir.filePath(QStringLiteral("packing"));

    // Twenty-one runs: the oldest put its output in "old", the twenty newer ones theirs in "recent".
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    // Counting from 0 to 20 gives 21 runs, one more than the 20 the sweep is asked for, so just
    // run 0 falls out, and the folder "old" with it.
    for (int n = 0; n <= 20; ++n) {
        const QString output = (n == 0 ? old : recent) + QStringLiteral("/out %1.jpg").arg(n);
        history.record(RunSummary{QUuid::createUuid(), {converted(jobFor({sourceAt(dir.filePath(QStringLiteral("s.png")), 1)}), {output}, 1, 1)}, {}, false},
                       QStringLiteral("Run"));
    }
    // No run wrote into this folder, so the list of unfinished packs is what leads the sweep
    // there.
    listUnfinishedPacks({packing});

    struct Entry
    {
        QString path;
        int ageSeconds;
        bool folder;
        bool removed;
    };
    const QString staged = QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.jpg");
    // The age limit lies between the two young ages: a staging name stays at 5 * 60 = 300 seconds
    // and goes at 11 * 60 = 660. The day-old entries stay for their name or place: a probe, a pack
    // folder, a name without the leading dot, a finished output, and a file beside the run that is
    // too far back.
    const QList<Entry> entries{
        {recent + staged, 11 * 60, false, true},
        {recent + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.png"), 5 * 60, false, false},
        {recent + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp"), 11 * 60, true, true}, // a page folder
        {recent + QStringLiteral("/.tamble-probe-") + uuid(), 24 * 3600, false, false},
        {recent + QStringLiteral("/.tamble-pack-") + uuid(), 24 * 3600, true, false}, // the pack recovery's
        {recent + QStringLiteral("/tamble-") + uuid() + QStringLiteral(".tmp.jpg"), 24 * 3600, false, false},
        {recent + QStringLiteral("/out 20.jpg"), 24 * 3600, false, false},
        {old + staged, 24 * 3600, false, false},
        {packing + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp"), 11 * 60, false, true}, // an archive copy
    };
    for (const Entry &entry : entries) {
        writeFile(entry.folder ? entry.path + QStringLiteral("/page 1.jpg") : entry.path, "x");
        // Set after the write, because creating the page inside a folder renews the folder's own
        // modification time.
        age(entry.path, entry.ageSeconds);
    }
    // The staging folder of a pack that is not listed keeps a file, which must stay too.
    const QString packFile = entries.at(4).path + QStringLiteral("/page 1.jpg");

    LogCapture log;
    sweepLeftoverTemporaries(history, 20);
    for (const Entry &entry : entries)
        EXPECT_EQ(FileOps::exists(entry.path), !entry.removed) << entry.path.toStdString();
    EXPECT_TRUE(FileOps::exists(packFile));
    const QStringList lines = log.texts(QStringLiteral("com.larkmoor.tamble.convert"), QtInfoMsg);
    // One line for each of the three entries marked as removed. The path is masked in the text, so
    // the lines are equal and three copies can be compared.
    EXPECT_EQ(lines, QStringList(3, QStringLiteral("Removed a leftover temporary: <private>")));
}

TEST(LeftoverSweep, TheLaunchSweepReadsAStoreFileOnItsOwnThreadAndLooksOnlyBesideTheNewestRuns)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString recent = dir.filePath(QStringLiteral("recent"));
    const QString old = dir.filePath(QStringLiteral("old"));
    PersistenceController store(false, dir.filePath(QStringLiteral("store/tamble.sqlite")));
    // The sweep reads the store from its file on another thread; with a store that fell back to
    // memory there would be nothing for it to read.
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    // The oldest of twenty-one runs wrote into "old"; its job is recorded as it finished, the rest at the end.
    for (int n = 0; n <= 20; ++n) {
        const QUuid batch = QUuid::createUuid();
        const JobOutcome job = converted(jobFor({sourceAt(dir.filePath(QStringLiteral("s.png")), 1)}),
                                         {(n == 0 ? old : recent) + QStringLiteral("/out %1.jpg").arg(n)}, 1, 1);
        history.recordFinished(job, batch, QStringLiteral("Run"));
        // The same batch id ties the job recorded above to this summary, so both calls describe
        // one run.
        history.record(RunSummary{batch, {job}, {}, false}, QStringLiteral("Run"));
    }
    const QString staged = QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.jpg");
    for (const QString &folder : {recent, old}) {
        writeFile(folder + staged, "x");
        // Both files are an hour old, well past the age limit, so only the number of runs looked
        // at can explain why one stays.
        age(folder + staged, 3600);
    }

    // Waiting for the future runs no event loop on this thread, so the sweep has to finish without
    // work posted back here.
    QFuture<void> sweep = startLeftoverSweep(history, 20);
    sweep.waitForFinished();
    EXPECT_FALSE(FileOps::exists(recent + staged));
    EXPECT_TRUE(FileOps::exists(old + staged)) << "beside the oldest run, which is not among the newest twenty";
}

// A run killed midway leaves its staging files in a folder no batch of the history names; the
// next sweep removes them at once, however young, and leaves those of a live run and unmarked
// young ones alone.
TEST(LeftoverSweep, StagingFilesOfAKilledRunGoAtOnceAndOnlyTheirs)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("batch"));
    QDir().mkpath(folder);
    // Six large photos make it likely that the helper is still converting when it is killed.
    for (int n = 0; n < 6; ++n)
        writePhotoJPEG(folder + QStringLiteral("/p%1.jpg").arg(n), 2400, 1800, n);

    QProcess helper;
    // A process of its own writes staging names with its own mark, and can be killed without
    // ending the test.
    helper.start(QStringLiteral(TAMBLE_RUN_BATCH), {folder});
    ASSERT_TRUE(helper.waitForStarted());
    // Killed while its first jobs are under way: they have staging files then.
    ASSERT_TRUE(waitUntil([&] { return !stagingEntries(folder).isEmpty(); }, 60000));
    helper.kill();
    // This also collects the exit status of the child. Until then its process id would still
    // exist, and the run could pass for a live one.
    ASSERT_TRUE(helper.waitForFinished());
    const QStringList killed = stagingEntries(folder);
    ASSERT_FALSE(killed.isEmpty());

    // Ours (a live run) and an unmarked young one beside them.
    const QString live = folder + u'/' + StagingOwner::stagingName(QStringLiteral("jpg"));
    const QString unmarked = folder + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.jpg");
    writeFile(live, "x");
    writeFile(unmarked, "x");
    // At an hour old only the mark of this living process can keep it. The unmarked file stays for
    // the opposite reason: it is too young.
    age(live, 3600);

    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    // The history is empty and names no folder, so the sweep can reach this one only through what
    // is known of the dead run.
    sweepLeftoverTemporaries(history, 20);
    for (const QString &name : killed)
        EXPECT_FALSE(FileOps::exists(folder + u'/' + name)) << name.toStdString();
    EXPECT_TRUE(FileOps::exists(live));
    EXPECT_TRUE(FileOps::exists(unmarked));
    EXPECT_TRUE(StagingOwner::deadRuns().isEmpty()) << "the dead run is forgotten once swept";
}

// Outputs in a folder whose name is not UTF-8: the old staging file and page folder beside them
// go, whatever bytes their own names hold.
TEST(LeftoverSweep, LeftoversInAFolderWhoseNameIsNotUTF8Go)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    // A lone E9 byte is not valid UTF-8, and an ordinary conversion to QString would lose it. The
    // names are therefore built as bytes and go through FileName::decode wherever a QString is
    // needed.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.record(RunSummary{QUuid::createUuid(),
                              {converted(jobFor({sourceAt(FileName::decode(folder + "/s\xff.png"), 1)}),
                                         {FileName::decode(folder + "/out\xff.jpg")}, 1, 1)},
                              {}, false},
                   QStringLiteral("Run"));
    // Creates an empty file from the raw bytes of its name. With O_EXCL a name that exists already
    // makes the open fail, so a success proves the file is new.
    const auto put = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << path.toStdString();
        ::close(fd);
    };
    // Even the extension holds a byte that is not UTF-8, so the check of the name must accept it
    // there too.
    const QByteArray staged = folder + "/.tamble-" + uuid().toLatin1() + ".tmp.j\xe9g";
    const QByteArray pages = folder + "/.tamble-" + uuid().toLatin1() + ".tmp";
    const QByteArray young = folder + "/.tamble-" + uuid().toLatin1() + ".tmp.jpg";
    put(staged);
    ASSERT_EQ(::mkdir(pages.constData(), 0700), 0);
    put(pages + "/page \xe9 1.jpg");
    put(young);
    put(folder + "/out\xff.jpg");
    // These two alone are set back to 660 seconds; the young file and the output keep the present
    // time.
    for (const QByteArray &old : {staged, pages})
        age(FileName::decode(old), 11 * 60);

    sweepLeftoverTemporaries(history, 20);
    EXPECT_FALSE(FileOps::exists(FileName::decode(staged)));
    EXPECT_FALSE(FileOps::exists(FileName::decode(pages)));
    EXPECT_TRUE(FileOps::exists(FileName::decode(young))) << "a young one waits out its age";
    EXPECT_TRUE(FileOps::exists(FileName::decode(folder + "/out\xff.jpg")));
    std::filesystem::remove_all(folder.toStdString()); // Qt's own removal cannot name these files
}

TEST(LeftoverSweep, AStagingNameCarriesItsWritersMark)
{
    const QString name = StagingOwner::stagingName(QStringLiteral("png"));
    // A marked name must still count as a leftover by its form, or the files of a dead run would
    // be passed over.
    EXPECT_TRUE(isLeftoverTemporary(name));
    EXPECT_TRUE(name.endsWith(QLatin1String(".tmp.png")));
    EXPECT_EQ(StagingOwner::tokenOf(name), StagingOwner::token());
    EXPECT_EQ(StagingOwner::liveness(StagingOwner::token()), StagingOwner::Liveness::alive);
    // A plain uuid in the place of the mark yields no token, which leaves age as the measure for
    // such a file.
    EXPECT_EQ(StagingOwner::tokenOf(QStringLiteral(".tamble-") + uuid() + QStringLiteral(".tmp.png")), std::nullopt);
    // The same process id with another start time is a later process: the marked one is gone.
    const QStringList parts = StagingOwner::token().split(u'-');
    // The parts are the boot, the process id and the start time of the process, and the indices
    // below rely on that order.
    ASSERT_EQ(parts.size(), 3);
    // The text added at the end is the separating dash and a start time of 1, not a negative
    // number.
    EXPECT_EQ(StagingOwner::liveness(parts[0] + u'-' + parts[1] + QStringLiteral("-1")), StagingOwner::Liveness::dead);
    // A process id from another boot says nothing about the processes of this one, so the answer
    // is unknown and not dead.
    EXPECT_EQ(StagingOwner::liveness(QStringLiteral("zzzzzzzz-") + parts[1] + u'-' + parts[2]),
              StagingOwner::Liveness::unknown) << "another boot";
}

namespace {

// Returns the sorted entry names of a zip. An archive that cannot be opened gives an empty list,
// which the comparison in the test then reports.
QStringList archiveEntries(const QString &archive)
{
    QStringList names;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)));
    // Closes the archive without writing, which is enough for one opened read-only.
    zip_discard(zip);
    names.sort();
    return names;
}

} // namespace

// A zip run killed before it packed anything (here: while it still converts) leaves its outputs
// loose and its note behind; the next start zips the outputs the history recorded for it, as the
// run would have, and the history then names the archive in their place.
TEST(LeftoverSweep, AZipRunKilledBeforeItPackedIsZippedAtTheNextStart)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    for (int n = 0; n < 5; ++n)
        writePhotoJPEG(folder + QStringLiteral("/p%1.jpg").arg(n), 800, 600, n);
    const QString storeFile = dir.filePath(QStringLiteral("store/tamble.sqlite"));

    QProcess helper;
    // The second argument is the store the helper records into; the test opens the same file after
    // the kill.
    helper.start(QStringLiteral(TAMBLE_RUN_BATCH), {folder, storeFile});
    ASSERT_TRUE(helper.waitForStarted());
    QUuid batch;
    int recorded = 0;
    QByteArray pending;
    // Splits the helper's output into lines and turns true at two recorded outputs. Output can
    // arrive in pieces, so an unfinished line stays in pending until its rest comes. The id starts
    // at index 6, after "batch ", and the count at index 9, after "recorded ".
    const auto readLines = [&] {
        pending += helper.readAllStandardOutput();
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n'));
            pending.remove(0, line.size() + 1);
            if (line.startsWith("batch "))
                batch = QUuid(QString::fromLatin1(line.mid(6)));
            else if (line.startsWith("recorded "))
                recorded = line.mid(9).toInt();
        }
        return recorded >= 2;
    };
    // The inner wait gives up after 100 ms, so a quiet helper cannot keep the overall time limit
    // from being checked.
    ASSERT_TRUE(waitUntil([&] { helper.waitForReadyRead(100); return readLines(); }, 120000));
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished());
    ASSERT_FALSE(batch.isNull());
    ASSERT_EQ(QDir(PendingPacks::folder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1)
        << "the run's note is left";

    PersistenceController store(false, storeFile);
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    // Fetches the batch anew on each call, so it can be polled while the history changes. A failed
    // fetch counts as no outputs.
    const auto batchOutputs = [&] {
        QStringList paths;
        const auto records = store.container().mainContext().fetchRecordCopies(batch);
        for (const auto &record : records.value_or(decltype(records)::value_type()))
            paths += record->outputPaths();
        return paths;
    };
    // Taken before the sweep, because afterwards the batch names the archive and no longer the
    // single files.
    QStringList recordedOutputs;
    for (const QString &path : batchOutputs())
        recordedOutputs += QFileInfo(path).fileName();
    recordedOutputs.sort();
    // At least two and not exactly two: the helper may record more between the line that was read
    // and the kill.
    ASSERT_GE(recordedOutputs.size(), 2);
    const QStringList loose = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);

    // A long history beside it: the recovery reads only the batch it packed.
    for (int n = 0; n < 150; ++n) {
        // 150 runs of two jobs add 300 records, so a recovery that loaded the whole history would
        // go far past the bound of 10 checked near the end.
        const ConversionJob a = jobFor({sourceAt(dir.filePath(QStringLiteral("old/a.jpg")), 10)});
        const ConversionJob b = jobFor({sourceAt(dir.filePath(QStringLiteral("old/b.jpg")), 10)});
        history.record(RunSummary{QUuid::createUuid(),
                                  {converted(a, {dir.filePath(QStringLiteral("old/a%1.png").arg(n))}, 10, 5),
                                   converted(b, {dir.filePath(QStringLiteral("old/b%1.png").arg(n))}, 10, 5)},
                                  {}, false},
                       QStringLiteral("Web"));
    }
    // Recording can leave records loaded in the context. They are let go here so that the later
    // count shows what the recovery and the look-ups load.
    store.container().mainContext().releaseRecords();

    LogCapture log;
    startLeftoverSweep(history, 20).waitForFinished();
    const auto archives = [&] { return QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files); };
    ASSERT_EQ(archives().size(), 1) << QDir(folder).entryList().join(u' ').toStdString();
    const QString archive = folder + u'/' + archives().first();
    EXPECT_TRUE(archives().first().startsWith(QStringLiteral("Run "))) << "named like the run's own archive";
    // The archive holds one folder named like itself: chopped(4) takes off ".zip", so "Run x.zip"
    // has the entries "Run x/" and, for instance, "Run x/p0.png".
    QStringList expected{archives().first().chopped(4) + u'/'};
    for (const QString &name : recordedOutputs)
        expected.append(expected.first() + name);
    // Sorted only after the loop, which needs the folder's entry in first place.
    expected.sort();
    EXPECT_EQ(archiveEntries(archive), expected);
    // Only the outputs the history knows went into the archive: one placed as the run was killed stays.
    QStringList left = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    // Exactly one of the two must hold: a recorded output is gone from the folder, an unrecorded
    // one still lies there. Both true would mean a file left beside its packed copy, both false a
    // file lost.
    for (const QString &name : loose)
        EXPECT_NE(recordedOutputs.contains(name), left.contains(name)) << name.toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 5) << "the sources stay";
    EXPECT_TRUE(QDir(PendingPacks::folder()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.convert"), QtInfoMsg).count(
                  QStringLiteral("Zipped the outputs of an interrupted run")), 1);

    // The history learns of the archive on its own thread.
    ASSERT_TRUE(waitUntil([&] { return batchOutputs() == QStringList{archive}; }));
    // Loaded records are children of the context, so this counts those in memory; the bound leaves
    // room for the few of this batch but not for the 300 others.
    EXPECT_LE(store.container().mainContext().findChildren<ConversionRecord *>(Qt::FindDirectChildrenOnly).size(), 10) << "the rest of the history stays on disk";

    // A later start finds nothing more to do.
    startLeftoverSweep(history, 20).waitForFinished();
    EXPECT_EQ(archives().size(), 1);
}

// The replacing jobs of a run that is gone, each left at another step: the next start records what
// was done, so that Undo reaches the output and the original, and puts back an original whose output
// never came; a job that moved nothing leaves nothing, and a live run's note is left to its run.
TEST(LeftoverSweep, TheReplacementsOfAGoneRunAreRecordedOrTheirOriginalsPutBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    const QString storeFile = dir.filePath(QStringLiteral("store/tamble.sqlite"));
    PersistenceController store(false, storeFile);
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    history.setRevert([](const QList<ConversionRecord *> &records) { return revertBatches(records); });
    // The notes are written through the history's own database, so they lie in the store file that
    // the sweep opens.
    QSqlDatabase database = store.container().mainContext().database();
    const QUuid batch = QUuid::createUuid();
    const QStringList mark = StagingOwner::token().split(u'-');
    ASSERT_EQ(mark.size(), 3);
    const QString gone = mark[0] + u'-' + mark[1] + QStringLiteral("-1"); // this process id, started another time

    // How far a job got before its run ended: whether the original had gone to the Trash and
    // whether the output had reached its place.
    enum class Moved { nothing, original, output, both };
    // One replacing job as its run left it. With inPlace the output takes the path of the source,
    // otherwise a .png name beside it.
    struct Case
    {
        const char *name;
        bool inPlace;
        Moved moved;
        bool placeTakenSince; // a new file stands where the original was
        bool live;            // the run is still going
    };
    // The name is also the file name, by which the checks find each case again. Of the seven,
    // three end as records, two get their original put back, one only loses its claim, and the
    // live one is left alone.
    const Case cases[] = {
        {"in-place-done", true, Moved::both, false, false},
        {"beside-done", false, Moved::both, false, false},
        {"beside-output-only", false, Moved::output, false, false},
        {"in-place-original-only", true, Moved::original, false, false},
        {"original-only-place-taken", true, Moved::original, true, false},
        {"nothing", false, Moved::nothing, false, false},
        {"live", false, Moved::both, false, true},
    };
    struct Made
    {
        QString source;
        QString output;
        Trash::Trashed claim;
    };
    QHash<QString, Made> made;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        Made m;
        m.source = folder + u'/' + name + QStringLiteral(".jpg");
        m.output = c.inPlace ? m.source : folder + u'/' + name + QStringLiteral(".png");
        writeFile(m.source, "original " + name.toUtf8());
        const QString staging = folder + u'/' + StagingOwner::stagingName(QStringLiteral("png"));
        writeFile(staging, "output " + name.toUtf8());
        // Device and inode are read while the output is still staged. A rename keeps both, so the
        // note can identify the output at its final path. Where the place was taken since, a file
        // stands at that path too, but with another inode.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(staging).constData(), &st), 0);
        // The claim settles the path in the Trash before anything moves, so the note can name it
        // from the start.
        const auto claim = Trash::claim(m.source);
        ASSERT_TRUE(claim.has_value());
        m.claim = *claim;
        // The fields go by position: 100 is the noted size of the source and 40 that of the
        // output. Neither is the real size of these small files.
        ReplacementNotes::Entry entry{QUuid::createUuid(), batch, c.live ? StagingOwner::token() : gone,
                                      QStringLiteral("Shrink"), m.source, 100, m.output, 40, qint64(st.st_dev),
                                      qint64(st.st_ino), claim->trashedPath, QDateTime::currentDateTime()};
        // Noted before either move: if a file moved first, a kill in between would leave nothing
        // to recover from.
        ASSERT_TRUE(ReplacementNotes::note(database, entry).has_value());
        // The original leaves first, because in place the output needs the path it frees.
        if (c.moved == Moved::original || c.moved == Moved::both) {
            ASSERT_TRUE(Trash::moveClaimed(m.source, *claim).has_value());
        }
        if (c.moved == Moved::output || c.moved == Moved::both) {
            ASSERT_TRUE(FileOps::moveNoReplace(staging, m.output).has_value());
        }
        if (c.placeTakenSince)
            writeFile(m.source, "a new file");
        made.insert(name, m);
    }

    // The launch's sweep, on a thread of its own; the history's views hear of the records.
    const int revision = history.revision();
    startLeftoverSweep(history, 20).waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return history.revision() > revision; }));

    const auto notes = ReplacementNotes::entries(database);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1) << "only the live run's note stays";
    EXPECT_EQ(notes->first().sourcePath, made.value(QStringLiteral("live")).source);
    QHash<QString, const ConversionRecord *> recorded;
    const QList<ConversionRecord *> records = store.container().mainContext().fetchRecords({batch, std::nullopt}).value_or(QList<ConversionRecord *>());
    // Keyed by the base name of the source, which is the name of the case: "beside-done.jpg" is
    // found as "beside-done".
    for (const ConversionRecord *record : records)
        recorded.insert(QFileInfo(record->sourcePaths().value(0)).completeBaseName(), record);
    EXPECT_EQ(recorded.size(), 3);
    for (const char *name : {"in-place-done", "beside-done", "beside-output-only"}) {
        const Made &m = made[QString::fromLatin1(name)];
        const ConversionRecord *record = recorded.value(QString::fromLatin1(name));
        ASSERT_TRUE(record) << name;
        EXPECT_TRUE(record->isConverted()) << name;
        EXPECT_EQ(record->outputPaths(), QStringList{m.output}) << name;
        EXPECT_EQ(record->presetName(), QStringLiteral("Shrink")) << name;
        // strcmp gives 0 for equal names. Only in beside-output-only did the original stay where
        // it was, so that record must list no trashed path.
        const bool trashed = std::strcmp(name, "beside-output-only") != 0;
        EXPECT_EQ(record->trashedPaths(), trashed ? QStringList{m.claim.trashedPath} : QStringList()) << name;
    }
    EXPECT_EQ(readFile(made[QStringLiteral("in-place-original-only")].source), "original in-place-original-only")
        << "put back in its place";
    EXPECT_EQ(readFile(folder + QStringLiteral("/original-only-place-taken 2.jpg")), "original original-only-place-taken")
        << "put back beside what took its place";
    EXPECT_EQ(readFile(made[QStringLiteral("original-only-place-taken")].source), "a new file");
    EXPECT_EQ(readFile(made[QStringLiteral("nothing")].source), "original nothing");
    // Both claimed a place in the Trash but moved nothing there, so the claim's info file would
    // describe an item that does not exist.
    for (const char *name : {"beside-output-only", "nothing"})
        EXPECT_FALSE(FileOps::exists(made[QString::fromLatin1(name)].claim.infoPath)) << name << ": its claim in the Trash is dropped";

    // Undo of the run brings every recorded original back and takes the outputs away.
    EXPECT_FALSE(history.undo(batch).partial);
    for (const char *name : {"in-place-done", "beside-done", "beside-output-only"}) {
        const Made &m = made[QString::fromLatin1(name)];
        EXPECT_EQ(readFile(m.source), "original " + QByteArray(name)) << name;
        // In place both paths are the same and the original is back there, so the output's path
        // must not be checked for absence.
        if (m.output != m.source) {
            EXPECT_FALSE(FileOps::exists(m.output)) << name;
        }
    }
}

// The outputs a gone run placed for an archive, of every shape, get the records their run would
// have written: a folder of pages named by the folder, a merge by the sources it was made of with
// a failed record for the one it could not use; an output never placed leaves no record.
TEST(LeftoverSweep, TheZipOutputsOfAGoneRunAreRecordedWhateverTheirShape)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("docs"));
    const QString storeFile = dir.filePath(QStringLiteral("store/tamble.sqlite"));
    PersistenceController store(false, storeFile);
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    QSqlDatabase database = store.container().mainContext().database();
    const QUuid batch = QUuid::createUuid();
    const QStringList mark = StagingOwner::token().split(u'-');
    ASSERT_EQ(mark.size(), 3);
    const QString gone = mark[0] + u'-' + mark[1] + QStringLiteral("-1"); // this process id, started another time

    // One job of a zip run. Sources that could not go into the output are listed apart with their
    // size, and placed is false when the output never left its staging name.
    struct Case
    {
        QString output;      // below the folder
        bool pages;          // a folder of pages
        QStringList sources; // made of
        QList<UnusableSource> unusable;
        bool placed;
    };
    // The merge yields two records, one for a.pdf from a.jpg and c.jpg and a failed one for b.png.
    // With the page folder that makes the three expected below; never.pdf adds none.
    const QList<Case> cases{
        {QStringLiteral("Report"), true, {QStringLiteral("Report.pdf")}, {}, true},
        {QStringLiteral("a.pdf"), false, {QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}, {{QStringLiteral("b.png"), 70}}, true},
        {QStringLiteral("never.pdf"), false, {QStringLiteral("n1.jpg"), QStringLiteral("n2.jpg")}, {}, false},
    };
    QHash<QString, QUuid> jobs;
    for (const Case &c : cases) {
        const QString output = folder + u'/' + c.output;
        const QString staged = folder + u'/' + StagingOwner::stagingName();
        if (c.pages)
            writeFile(staged + QStringLiteral("/Report-1.jpg"), "page");
        else
            writeFile(staged, "merged");
        struct stat st {};
        // For a folder of pages this reads the folder itself, whose device and inode also survive
        // the rename.
        ASSERT_EQ(::lstat(QFile::encodeName(staged).constData(), &st), 0);
        ReplacementNotes::Entry entry;
        entry.jobID = QUuid::createUuid();
        entry.batchID = batch;
        entry.owner = gone;
        entry.presetName = QStringLiteral("Zipped");
        for (const QString &source : c.sources)
            entry.sourcePaths << folder + u'/' + source;
        // The single path repeats the head of the list: for a.pdf it is a.jpg.
        entry.sourcePath = entry.sourcePaths.first();
        for (const UnusableSource &source : c.unusable)
            entry.unusable.append({folder + u'/' + source.path, source.bytes});
        entry.sourceBytes = 100;
        entry.outputPath = output;
        entry.outputBytes = 40;
        entry.outputDevice = qint64(st.st_dev);
        entry.outputInode = qint64(st.st_ino);
        entry.noted = QDateTime::currentDateTime();
        ASSERT_TRUE(ReplacementNotes::note(database, entry).has_value());
        if (c.placed) {
            ASSERT_TRUE(FileOps::moveNoReplace(staged, output).has_value());
        }
        jobs.insert(c.output, entry.jobID);
    }

    startLeftoverSweep(history, 20).waitForFinished();

    // The fallback is a list with one empty entry, so a failed read cannot pass for an empty list
    // of notes.
    EXPECT_TRUE(ReplacementNotes::entries(database).value_or(QList<ReplacementNotes::Entry>(1)).isEmpty());
    const QList<ConversionRecord *> records =
        store.container().mainContext().fetchRecords({batch, std::nullopt}).value_or(QList<ConversionRecord *>());
    ASSERT_EQ(records.size(), 3);
    QHash<QUuid, const ConversionRecord *> byJob;
    for (const ConversionRecord *record : records)
        byJob.insert(record->jobID(), record);

    const ConversionRecord *pages = byJob.value(jobs.value(QStringLiteral("Report")));
    ASSERT_TRUE(pages);
    EXPECT_TRUE(pages->isConverted());
    EXPECT_EQ(pages->outputPaths(), QStringList{folder + QStringLiteral("/Report")});
    EXPECT_EQ(pages->sourcePaths(), QStringList{folder + QStringLiteral("/Report.pdf")});

    const QUuid mergeJob = jobs.value(QStringLiteral("a.pdf"));
    const ConversionRecord *merged = byJob.value(mergeJob);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->isConverted());
    EXPECT_EQ(merged->outputPaths(), QStringList{folder + QStringLiteral("/a.pdf")});
    EXPECT_EQ(merged->sourcePaths(), (QStringList{folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/c.jpg")}));
    EXPECT_EQ(merged->presetName(), QStringLiteral("Zipped"));
    const QString unusable = folder + QStringLiteral("/b.png");
    // The failed record's id is a version 5 UUID made from the merge's job id and the path of the
    // source. The same input always gives the same id, so the test can work it out and look the
    // record up.
    const ConversionRecord *failed = byJob.value(QUuid::createUuidV5(mergeJob, unusable));
    ASSERT_TRUE(failed) << "the unusable source is recorded as the run records it";
    EXPECT_EQ(failed->sourcePaths(), QStringList{unusable});
    EXPECT_EQ(failed->skipReasonRaw(), SkipReason::corruptSource().stableString());
    EXPECT_EQ(failed->sourceBytes(), 70);
    EXPECT_TRUE(failed->outputPaths().isEmpty());
}
