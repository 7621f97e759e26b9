// The history at scale: the indexes of its lookups (also in stores made before them), records
// written off the main thread and kept through a crash, summaries read without record objects, and
// a run that reads as many pages of the store whatever the size of the history.
#include "engine/batch_revert.h"
#include "engine/leftover_sweep.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "store/store_test_support.h"
#include "support/log_capture.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <tuple>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The record objects the context holds now: its children, as it parents every record it keeps.
qsizetype recordObjects(const ModelContext &context)
{
    // The search stops at direct children, so an object that belongs to a record would not be
    // counted as a record.
    return context.findChildren<ConversionRecord *>(Qt::FindDirectChildrenOnly).size();
}

// The store keeps ids as upper-case text, while QUuid::toString() gives lower case. SQLite
// compares text case by case, so a statement written by hand with the plain form would match no
// row.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The number goes into both paths, so jobs with different numbers never share a source or an
// output. The sizes are fixed at 100 bytes in and 40 out, which keeps the expected sums easy to
// work out.
JobOutcome photoJob(int n, const QString &preset = QStringLiteral("Web"))
{
    return converted(jobFor({sourceAt(QStringLiteral("/in/photo-%1.png").arg(n), 100)}, preset),
                     {QStringLiteral("/out/photo-%1.jpg").arg(n)}, 100, 40);
}

// A run as its records make it, worked out one record at a time: what the store's summaries of a
// run must agree with.
struct RecordsOfRun
{
    QUuid id;
    QList<ConversionRecord *> records; // newest first

    // Keeps the order of the records, newest first, which outputURLs() relies on for the order of
    // its list.
    QList<ConversionRecord *> convertedRecords() const
    {
        QList<ConversionRecord *> out;
        for (ConversionRecord *record : records) {
            if (record->isConverted())
                out.append(record);
        }
        return out;
    }
    qsizetype failedCount() const
    {
        return std::count_if(records.cbegin(), records.cend(), [](const ConversionRecord *r) { return r->isFailed(); });
    }
    QStringList presetNames() const { return recordPresetNames(records); }
    QDateTime date() const
    {
        // The run's date is that of its oldest record, although runs are sorted by their newest.
        // Dereferencing the result needs at least one record; runsOfRecords() makes a run only
        // when it has a record to put in it.
        return (*std::min_element(records.cbegin(), records.cend(), [](const auto *a, const auto *b) {
                   return a->timestamp() < b->timestamp();
               }))->timestamp();
    }
    bool isUndone() const
    {
        // One record still in place is enough to make this false, so a run undone in part does not
        // count as undone.
        return std::all_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) { return r->undone(); });
    }
    bool canUndo() const
    {
        // A converted record with no outputs still counts if it moved a source to the trash, since
        // there is then a file to bring back. Skipped records never make a run undoable.
        return !isUndone() && std::any_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) {
                   return r->isConverted() && (!r->outputPaths().isEmpty() || !r->trashedPaths().isEmpty());
               });
    }
    QList<QUrl> outputURLs() const
    {
        QList<QUrl> urls;
        // A run undone as a whole lists no files. A run undone in part still lists the outputs of
        // all its converted records, including the undone ones.
        if (isUndone())
            return urls;
        for (const ConversionRecord *record : convertedRecords()) {
            for (const QString &path : record->outputPaths())
                urls.append(QUrl::fromLocalFile(path));
        }
        return urls;
    }
    // Skipped records are left out of both sums, so a refused file of 9 bytes adds nothing to the
    // bytes of its run.
    qint64 sourceBytes() const
    {
        qint64 sum = 0;
        for (const ConversionRecord *record : convertedRecords())
            sum += record->sourceBytes();
        return sum;
    }
    qint64 outputBytes() const
    {
        qint64 sum = 0;
        for (const ConversionRecord *record : convertedRecords())
            sum += record->outputBytes();
        return sum;
    }
};

// Every run of the store, newest first by its newest record.
QList<RecordsOfRun> runsOfRecords(ModelContext &context)
{
    QList<RecordsOfRun> out;
    // Maps a batch to its position in the list, not to a pointer, because appending a run may move
    // the ones already there.
    QHash<QUuid, qsizetype> index;
    const QList<ConversionRecord *> records = context.fetchRecords({}, ModelContext::RecordOrder::timestampDescending).value();
    for (ConversionRecord *record : records) {
        // Records come newest first, so the first one met of a batch is its newest and fixes the
        // place of the run. Met in the order A, B, A, the records give A with two records at
        // position 0 and B with one at position 1.
        auto found = index.constFind(record->batchID());
        if (found == index.cend()) {
            found = index.insert(record->batchID(), out.size());
            out.append(RecordsOfRun{record->batchID(), {}});
        }
        out[*found].records.append(record);
    }
    return out;
}

// Counts the pages the thread that starts it reads from store files (the database and its
// write-ahead log) through any connection, through a file system of SQLite's that stands in for
// the default one and hands every call on to it.
class StoreReads
{
public:
    // Call this before the store is opened: SQLite chooses the file system when a connection
    // opens, so connections made earlier go uncounted. Each call sets the count back to zero and
    // makes the calling thread the one that is counted.
    static void start()
    {
        // Runs once per process. A second registration would find the counting file system as the
        // default and make it hand calls on to itself without end.
        static const bool registered = [] {
            s_default = sqlite3_vfs_find(nullptr);
            // The copy brings along the entries not replaced below, such as those that delete
            // files or resolve paths, so these go straight to the default's own functions.
            s_vfs = *s_default;
            s_vfs.zName = "tamble-test-counting";
            // SQLite allocates this many bytes for a file it opens. They have to hold the wrapper
            // and, right behind it, the file object of the default system.
            s_vfs.szOsFile = int(sizeof(CountedFile)) + s_default->szOsFile;
            s_vfs.xOpen = open;
            // The 1 makes it the default, so connections that name no file system, as those opened
            // through Qt here, pass through it.
            return sqlite3_vfs_register(&s_vfs, 1) == SQLITE_OK;
        }();
        ASSERT_TRUE(registered);
        s_pages = 0;
        s_thread = std::this_thread::get_id();
    }
    static qint64 pages() { return s_pages; }

private:
    // What SQLite sees as its file handle. The base has to stay the first member, since SQLite's
    // pointer to it is cast back to the whole struct.
    struct CountedFile
    {
        sqlite3_file base;
        // Points into the same allocation, just past this struct, so it is not freed on its own.
        sqlite3_file *real;
        bool counted;
    };

    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<CountedFile *>(file)->real; }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *counted = reinterpret_cast<CountedFile *>(file);
        counted->real = reinterpret_cast<sqlite3_file *>(counted + 1);
        // The flags tell what kind of file is opened. Rollback journals and temporary files also
        // come through here but are not counted.
        counted->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
        const int result = s_default->xOpen(s_default, name, counted->real, flags, outFlags);
        // SQLite calls xClose on a file whenever its methods are set, even after a failed open.
        // Setting them just when the real file has some keeps close from reaching through a null
        // pointer.
        file->pMethods = counted->real->pMethods ? &kMethods : nullptr;
        return result;
    }

    // SQLite's pages are at least 512 bytes, while the header of the database takes 100 bytes and
    // that of the log 32, so the size tells them apart. Reads of a background writer fall out
    // through the thread check, which keeps the count from depending on its timing.
    static int read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
    {
        // Whole pages only: not the headers of the file and of the log.
        if (reinterpret_cast<CountedFile *>(file)->counted && amount >= 512 && std::this_thread::get_id() == s_thread)
            ++s_pages;
        return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
    }

    // The entries are matched by position, so their order has to follow sqlite3_io_methods.
    // Version 3 tells SQLite that the shared-memory calls, which the write-ahead log needs, and
    // the two mapping calls are present. Apart from read, the entries only forward to the real
    // file.
    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); },
        read,
        [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); },
        [](sqlite3_file *f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); },
        [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file *f, sqlite3_int64 *n) { return real(f)->pMethods->xFileSize(real(f), n); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file *f, int *held) { return real(f)->pMethods->xCheckReservedLock(real(f), held); },
        [](sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file *f, int region, int size, int extend, void volatile **at) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, at);
        },
        [](sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
        [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file *f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file *f, sqlite3_int64 o, int n, void **at) { return real(f)->pMethods->xFetch(real(f), o, n, at); },
        [](sqlite3_file *f, sqlite3_int64 o, void *at) { return real(f)->pMethods->xUnfetch(real(f), o, at); },
    };

    static inline sqlite3_vfs *s_default = nullptr;
    // SQLite keeps the pointer it was given at registration, so this has to live as long as the
    // process.
    static inline sqlite3_vfs s_vfs{};
    static inline std::atomic<qint64> s_pages = 0;
    static inline std::thread::id s_thread;
};

class HistoryScaleTest : public StoreFixture
{
protected:
    // Reads the file on a connection of its own, as the next launch would.
    QVariant readFile(const QString &statement)
    {
        // A name of its own keeps this connection apart from the program's, so it sees what has
        // been committed and not what the program still holds in memory.
        const QString name = QStringLiteral("test.reader");
        QVariant value;
        {
            // The inner block ends the query and the database handle before the connection is
            // removed below; Qt warns of a connection still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
            // Gives the first column of the first row. With no row the value stays invalid, and
            // toInt() on it is 0.
            if (query.next())
                value = query.value(0);
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }
};

} // namespace

// Builds the file by hand without the indexes, lets the program open and use it, then closes it
// and looks at the result through a plain connection.
TEST_F(HistoryScaleTest, AStoreMadeBeforeTheIndexesGainsThemWhenOpenedAndKeepsWorking)
{
    // The tables exactly as the program made them before, with one run in them.
    QDir().mkpath(QFileInfo(storePath()).path());
    const QUuid batch = QUuid::createUuid();
    // The version written at the end is the one expected again after opening, so the indexes have
    // to be added without relying on a change of version.
    runOnFile({QStringLiteral("CREATE TABLE ConversionRecord (rowID INTEGER PRIMARY KEY, batchID TEXT NOT NULL, "
                              "jobID TEXT NOT NULL, presetName TEXT NOT NULL, sourcePaths TEXT NOT NULL, "
                              "outputPaths TEXT NOT NULL, trashedPaths TEXT NOT NULL, sourceBytes INTEGER NOT NULL, "
                              "outputBytes INTEGER NOT NULL, skipReasonRaw TEXT, timestamp INTEGER NOT NULL, "
                              "undone INTEGER NOT NULL, revertedPaths TEXT NOT NULL DEFAULT '[]')"),
               QStringLiteral("CREATE TABLE Preset (rowID INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
                              "symbolName TEXT NOT NULL, sortOrder INTEGER NOT NULL, isFactory INTEGER NOT NULL, "
                              "showsInFinderMenu INTEGER NOT NULL, recipeRaw BLOB NOT NULL)"),
               QStringLiteral("INSERT INTO ConversionRecord VALUES (1, '%1', '22222222-2222-4222-8222-222222222222', "
                              "'Web', '[\"/p/a.png\"]', '[\"/p/a.jpg\"]', '[]', 10, 5, NULL, 1700000000000, 0, '[]')")
                   .arg(upper(batch)),
               QStringLiteral("PRAGMA user_version = 1000000")});

    {
        // Set up before the store is opened, so that a complaint about the older tables is caught
        // too.
        LogCapture log;
        ConversionHistory history(&openFile());
        EXPECT_TRUE(log.messages().isEmpty());
        // The old run reads as before, and a new run is recorded beside it.
        EXPECT_EQ(history.runReport(batch, false).converted, 1);
        const QUuid next = QUuid::createUuid();
        const JobOutcome job = photoJob(1);
        history.recordFinished(job, next, QStringLiteral("Run"));
        // The job was already recorded as it finished, so the run's end must not add it again. The
        // count of 2 rows at the end of the test covers this: the old record and this one.
        history.record(RunSummary{next, {job}, {}, false}, QStringLiteral("Run"));
        EXPECT_EQ(history.batchPage(6, 1000).batches.size(), 2);
    }
    close();

    const QString plan = QStringLiteral("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM ConversionRecord WHERE batchID = '%1' "
                                        "AND jobID = 'x'").arg(upper(batch));
    const QString name = QStringLiteral("test.plan");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storePath());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                              "AND tbl_name = 'ConversionRecord' ORDER BY name")));
        QStringList indexes;
        while (query.next())
            indexes << query.value(0).toString();
        // The whole list is compared, so a new index on this table has to be added here. The rowID
        // key needs no index of its own, and the one SQLite makes for the unique id of Preset is
        // left out by the table's name.
        EXPECT_EQ(indexes, (QStringList{QStringLiteral("ConversionRecord_batch_job"), QStringLiteral("ConversionRecord_batch_time"),
                                        QStringLiteral("ConversionRecord_summary")}));
        // The count of a job of a batch, as every finished job asks it, reads the index, not the table.
        ASSERT_TRUE(query.exec(plan));
        // EXPLAIN QUERY PLAN gives a row per step, and its fourth column, number 3, is the
        // readable description that names the index used.
        QString steps;
        while (query.next())
            steps += query.value(3).toString() + QLatin1Char('\n');
        EXPECT_TRUE(steps.contains(QStringLiteral("ConversionRecord_batch_job"))) << steps.toStdString();
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        EXPECT_EQ(query.value(0).toInt(), 1000000) << "the schema's version stays";
    }
    QSqlDatabase::removeDatabase(name);
    EXPECT_EQ(readFile(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord")).toInt(), 2);
}

TEST_F(HistoryScaleTest, FinishedJobsAreWrittenInTheBackgroundAndReadAsTheSameRecords)
{
    ModelContext &context = openFile();
    // Without a background writer the rest would pass while testing nothing of interest, so the
    // test stops here.
    ASSERT_TRUE(context.writesInBackground());
    ConversionHistory history(&context);
    QSignalSpy written(&context, &ModelContext::recordsWritten);
    const QUuid batch = QUuid::createUuid();
    QList<JobOutcome> jobs;
    for (int n = 0; n < 5; ++n) {
        jobs << photoJob(n);
        history.recordFinished(jobs.last(), batch, QStringLiteral("Run"));
    }
    // Seen at once, each once, whether or not the writer has got to it yet.
    const QList<ConversionRecord *> seen = *context.fetchRecords({batch, std::nullopt});
    ASSERT_EQ(seen.size(), 5);
    // Asking for one job of the batch finds exactly one record, even if its write is still
    // waiting.
    EXPECT_EQ(context.countRecords({batch, jobs[2].job.id}).value(), 1);
    // Recording a finished job a second time must add nothing; the total of 6 rows further down
    // would be 7 otherwise.
    history.recordFinished(jobs[2], batch, QStringLiteral("Run"));

    // An archive packed while the writes are under way rewrites the records that were written.
    history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/out/all.zip")), batch, {jobs[0].job.id, jobs[1].job.id});
    context.settleWrites();
    // Several jobs may be written together, so the number of signals is not fixed. After settling
    // there has to be at least one.
    EXPECT_GE(written.count(), 1);
    // Compares the objects themselves, not their contents: writing and repacking must leave
    // pointers already handed out in place. Sets are used because the order does not matter here.
    EXPECT_EQ(QSet<ConversionRecord *>(seen.cbegin(), seen.cend()),
              [&] { const auto again = *context.fetchRecords({batch, std::nullopt}); return QSet<ConversionRecord *>(again.cbegin(), again.cend()); }());

    // The run's end adds the skipped job only; all is in the file for the next launch.
    const JobOutcome refused = skipped(jobFor({sourceAt(QStringLiteral("/in/bad.png"), 7)}), SkipReason::corruptSource());
    // The summary names all six jobs, five of them already stored. The row count is read right
    // after it without settling, so record() has to leave the whole run in the file when it
    // returns.
    history.record(RunSummary{batch, jobs + QList<JobOutcome>{refused}, {}, false}, QStringLiteral("Run"));
    EXPECT_EQ(readFile(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE batchID = '%1'").arg(upper(batch))).toInt(), 6);
    // Two jobs were packed, but one record alone carries the archive, so it is not counted twice
    // as an output.
    EXPECT_EQ(readFile(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE outputPaths = '[\"/out/all.zip\"]'")).toInt(), 1);
    close();
    ConversionHistory reopened(&openFile());
    const RunReport report = reopened.runReport(batch, false);
    EXPECT_EQ(report.converted, 5);
    EXPECT_EQ(report.skipped, 1);
    // Five outputs, less the two packed, plus the archive make four.
    EXPECT_EQ(report.outputs.size(), 4) << "the archive stands for two outputs";
}

// Another process writes the run and is killed without warning. What it reported as written has to
// be in the file, and the file has to open as usual.
TEST_F(HistoryScaleTest, AProcessKilledMidRunKeepsEveryJobItHadWritten)
{
    QDir().mkpath(QFileInfo(storePath()).path());
    const QUuid batch = QUuid::createUuid();
    QProcess helper;
    helper.start(QStringLiteral(TAMBLE_RECORD_JOBS), {storePath(), upper(batch), QStringLiteral("100000")});
    ASSERT_TRUE(helper.waitForStarted(Testing::kStateWaitMs));
    int landed = 0;
    QElapsedTimer clock;
    clock.start();
    // Waits in steps of a second until 15 jobs are reported, for 60 seconds at most, so a stuck
    // helper fails the test instead of hanging it.
    while (landed < 15 && clock.elapsed() < 60000) {
        helper.waitForReadyRead(1000);
        // Takes whole lines only, since half a line could give a number cut short. From "landed
        // 15" the text after the first seven characters gives 15.
        while (helper.canReadLine()) {
            const QByteArray line = helper.readLine().trimmed();
            if (line.startsWith("landed "))
                landed = line.mid(7).toInt();
        }
    }
    ASSERT_GE(landed, 15);
    ::kill(pid_t(helper.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the helper gets no chance to tidy up. Waiting here makes sure
    // it is gone before the file is read.
    helper.waitForFinished(Testing::kStateWaitMs);

    EXPECT_EQ(readFile(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ConversionHistory history(&openFile());
    const qsizetype kept = history.context().countRecords({batch, std::nullopt}).value();
    // At least, not exactly: the helper may have written more jobs between the last line read and
    // the kill.
    EXPECT_GE(kept, landed);
    EXPECT_EQ(history.runReport(batch, false).converted, kept);
    EXPECT_EQ(history.batchPage(6, 1000).batches.first().recordCount, kept);
}

// Compares two ways to the same answers: summaries read by the store, and runs added up record by
// record in RecordsOfRun. The six runs below each bring a different case.
TEST_F(HistoryScaleTest, SummariesAgreeWithTheBatchesTheirRecordsMake)
{
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    ModelContext &context = store.container().mainContext();
    // Follows the path of a real run: each job is recorded as it finishes, then the end of the run
    // adds what is still missing, here the sources left out in planning.
    const auto runOf = [&](const QList<JobOutcome> &jobs, const QList<SkippedSource> &planned = {}) {
        const QUuid batch = QUuid::createUuid();
        for (const JobOutcome &job : jobs)
            history.recordFinished(job, batch, QStringLiteral("Run"));
        history.record(RunSummary{batch, jobs, planned, false}, QStringLiteral("Run"));
        return batch;
    };
    const SkippedSource planned{sourceAt(QStringLiteral("/in/notes.txt"), 3), SkipReason::unsupportedType(QStringLiteral("public.plain-text"))};
    // Preset names repeat and alternate, so the summary has to name each once, in the same order
    // as the records do. Four converted records are also one more than the three newest asked for
    // below.
    runOf({photoJob(1, QStringLiteral("A")), photoJob(2, QStringLiteral("B")), photoJob(3, QStringLiteral("A")),
           photoJob(4, QStringLiteral("C"))});
    // A run without a single job, just two sources left out beforehand: nothing converted, nothing
    // failed and nothing to undo.
    runOf({}, {planned, planned});
    const QUuid packed = runOf({photoJob(5), photoJob(6), photoJob(7)}, {planned});
    history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/out/p.zip")), packed, {});
    const QUuid partly = runOf({photoJob(8), photoJob(9)});
    // Marks one of two records, so the run as a whole must still count as not undone.
    context.fetchRecords({partly, std::nullopt})->first()->setUndone(true);
    history.save();
    const QUuid undone = runOf({photoJob(10), skipped(jobFor({sourceAt(QStringLiteral("/in/x.png"), 9)}), SkipReason::corruptSource())});
    history.undo(undone, *context.fetchRecords({undone, std::nullopt}));
    // No outputs but a trashed source, the case in which canUndo() rests on the trashed path
    // alone.
    runOf({converted(jobFor({sourceAt(QStringLiteral("/in/y.png"), 50)}, QStringLiteral("Replace")), {}, 50, 20,
                     {QStringLiteral("/trash/y.png")})});

    const QList<RecordsOfRun> batches = runsOfRecords(context);
    const QList<HistoryBatchSummary> summaries = history.batchPage(3, 1000).batches;
    // The loop reads both lists by the same index, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(summaries.size(), batches.size());
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const RecordsOfRun &b = batches[i];
        const HistoryBatchSummary &s = summaries[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(s.id, b.id);
        EXPECT_EQ(s.presetNames, b.presetNames());
        EXPECT_EQ(s.date, b.date());
        EXPECT_EQ(s.recordCount, b.records.size());
        EXPECT_EQ(s.convertedCount, b.convertedRecords().size());
        EXPECT_EQ(s.failedCount, b.failedCount());
        EXPECT_EQ(s.failedCount, b.id == undone ? 1 : 0) << "the unreadable file failed; the text files were left out";
        EXPECT_EQ(s.sourceBytes, b.sourceBytes());
        EXPECT_EQ(s.outputBytes, b.outputBytes());
        EXPECT_EQ(s.isUndone, b.isUndone());
        EXPECT_EQ(s.canUndo, b.canUndo());
        // The converted records first, newest first within each part.
        QList<QUuid> newest;
        // Two passes over the records put the converted ones in front and keep newest first in
        // each part. Cut to three, this matches the number asked of batchPage(): the packed run,
        // with three converted and one left out, shows just the converted ones.
        for (const bool converted : {true, false}) {
            for (const ConversionRecord *record : b.records) {
                if (record->isConverted() == converted)
                    newest << record->jobID();
            }
        }
        newest = newest.mid(0, 3);
        QList<QUuid> copied;
        for (const auto &record : s.newestRecords)
            copied << record->jobID();
        EXPECT_EQ(copied, newest);

        // The same run asked for by its id has to agree as well, and here its outputs are checked
        // against the records too.
        const std::optional<HistoryBatchSummary> whole = history.batchSummary(b.id);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->presetNames, b.presetNames());
        EXPECT_EQ(whole->date, b.date());
        EXPECT_EQ(whole->convertedCount, b.convertedRecords().size());
        EXPECT_EQ(whole->failedCount, b.failedCount());
        EXPECT_EQ(whole->isUndone, b.isUndone());
        EXPECT_EQ(whole->canUndo, b.canUndo());
        EXPECT_EQ(whole->outputURLs(), b.outputURLs());
    }
    // An unknown id gives no summary, rather than an empty one.
    EXPECT_FALSE(history.batchSummary(QUuid::createUuid()).has_value());

    // Read a page at a time, every run comes once, in the same order and with the same sums.
    for (const int size : {1, 2, 4, 100}) {
        SCOPED_TRACE(size);
        QList<HistoryBatchSummary> paged;
        // The limit of 20 pages is far above the six needed. It keeps the test from running
        // forever if hasMore stayed true.
        for (int pages = 0; pages < 20; ++pages) {
            // The offset is the number of runs already read, so pages neither overlap nor leave a
            // gap.
            const ConversionHistory::BatchPage page = history.batchPage(3, size, int(paged.size()));
            paged += page.batches;
            if (!page.hasMore)
                break;
            // Reached only when more is said to follow, so the page has to be full.
            ASSERT_EQ(page.batches.size(), size) << "a page short of its size has nothing after it";
        }
        ASSERT_EQ(paged.size(), summaries.size());
        for (qsizetype i = 0; i < paged.size(); ++i) {
            const HistoryBatchSummary &p = paged[i];
            const HistoryBatchSummary &s = summaries[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(p.id, s.id);
            EXPECT_EQ(p.presetNames, s.presetNames);
            EXPECT_EQ(p.date, s.date);
            EXPECT_EQ(std::tuple(p.recordCount, p.convertedCount, p.sourceBytes, p.outputBytes),
                      std::tuple(s.recordCount, s.convertedCount, s.sourceBytes, s.outputBytes));
            EXPECT_EQ(std::pair(p.isUndone, p.canUndo), std::pair(s.isUndone, s.canUndo));
            EXPECT_EQ(p.outputURLs(), s.outputURLs());
        }
    }
    // Starting just past the last run gives an empty page, not an error.
    EXPECT_TRUE(history.batchPage(3, 2, int(summaries.size())).batches.isEmpty());
}

TEST_F(HistoryScaleTest, ReleasedRecordsAreReadAgainAndPendingChangesAreKept)
{
    PersistenceController store(true);
    ModelContext &context = store.container().mainContext();
    ConversionHistory history(&context);
    const QUuid batch = QUuid::createUuid();
    history.record(RunSummary{batch, {photoJob(1), photoJob(2)}, {}, false}, QStringLiteral("Run"));
    QList<ConversionRecord *> records = *context.fetchRecords({batch, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    ASSERT_EQ(records.size(), 2);
    records[1]->setUndone(true); // not saved yet
    // Taken before the release, because the pointers fetched above may no longer be used
    // afterwards.
    const QUuid changedJob = records[1]->jobID();
    context.releaseRecords();
    // The unchanged record is gone. The changed one stays, since dropping it would lose a change
    // the store does not have yet.
    EXPECT_EQ(recordObjects(context), 1);
    // Brings back a mix: the first record is made anew from the store, the second is the one kept
    // with its pending change.
    records = *context.fetchRecords({batch, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    ASSERT_EQ(records.size(), 2);
    EXPECT_FALSE(records[0]->undone());
    EXPECT_EQ(records[1]->jobID(), changedJob);
    EXPECT_TRUE(records[1]->undone());
    history.save();
    context.releaseRecords();
    // Once saved, nothing holds the record back, and the fetch below has to find the change in the
    // store itself.
    EXPECT_EQ(recordObjects(context), 0);
    EXPECT_TRUE(context.fetchRecords({batch, changedJob})->first()->undone());
}

namespace {

// A history of `batches` runs of `jobs` converted photos each, a day apart, written into the store
// file by another connection, as earlier runs would have left it.
void makeHistory(const QString &path, int batches, int jobs)
{
    { PersistenceController made(false, path); }
    const QString name = QStringLiteral("test.history");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        // One transaction for all rows: a commit for each of the up to 1500 would be far slower.
        ASSERT_TRUE(db.transaction());
        QSqlQuery query(db);
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO ConversionRecord (batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, "
            "sourceBytes, outputBytes, skipReasonRaw, timestamp, undone) VALUES (?, ?, 'Web', ?, ?, '[]', 100, 40, "
            "NULL, ?, 0)")));
        // Counted back from now, 86,400,000 ms to the day. With 15 runs the oldest starts 15 days
        // ago and the newest one day ago, so a run recorded by the test comes out newest.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(batches) * 86'400'000;
        for (int b = 0; b < batches; ++b) {
            const QString batch = upper(QUuid::createUuid());
            for (int j = 0; j < jobs; ++j) {
                // Values are bound by position, in the order of the question marks: batch, job,
                // sources, outputs, time. After exec() the binding starts again from the first.
                query.addBindValue(batch);
                query.addBindValue(upper(QUuid::createUuid()));
                const QString folder = QStringLiteral("/home/someone/Pictures/Holidays by the sea in the year 2024/day %1").arg(b);
                query.addBindValue(QStringLiteral("[\"%1/IMG_%2.HEIC\"]").arg(folder).arg(j));
                query.addBindValue(QStringLiteral("[\"%1/Tamble/IMG_%2.jpg\"]").arg(folder).arg(j));
                // Records of a run are one second apart, so their order in time is never a tie.
                query.addBindValue(start + qint64(b) * 86'400'000 + j * 1000);
                ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
            }
        }
        ASSERT_TRUE(db.commit());
    }
    QSqlDatabase::removeDatabase(name);
}

// How deep each table and index of the store is: a lookup reads a page for each level.
QMap<QString, int> treeDepths(const QString &path)
{
    const QString name = QStringLiteral("test.depths");
    QMap<QString, int> depths;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        // In dbstat the root page has the path "/", a child of it "/000/", and a page below that
        // one more part. Counting the slashes gives 1, 2 and 3, so the largest count is the depth
        // of the tree. It needs an SQLite built with dbstat; without it the query fails.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT name, MAX(length(path) - length(replace(path, '/', ''))) FROM "
                                              "dbstat GROUP BY name")))
            << query.lastError().text().toStdString();
        while (query.next())
            depths.insert(query.value(0).toString(), query.value(1).toInt());
    }
    QSqlDatabase::removeDatabase(name);
    return depths;
}

// The pages of the store one run reads on the main thread, as the command line makes it: the store
// opened, the sweep beside the newest runs' outputs, two photos recorded as they finish, the run's
// end. Each finished photo is written before the next event, so that the main connection meets
// every write at the same point.
qint64 pagesReadByOneRun(const QString &path)
{
    // Has to come before the store is opened, so that its connection is counted and the reads of
    // opening are part of the total.
    StoreReads::start();
    PersistenceController store(false, path);
    // A store in memory would read no pages of the file and make the count meaningless.
    EXPECT_FALSE(store.usingInMemoryFallback());
    ModelContext &context = store.container().mainContext();
    ConversionHistory history(&context);
    sweepLeftoverTemporaries(history, 20);
    const QUuid batch = QUuid::createUuid();
    const QList<JobOutcome> jobs{photoJob(1), photoJob(2)};
    for (const JobOutcome &job : jobs) {
        history.recordFinished(job, batch, QStringLiteral("Run"));
        context.settleWrites();
    }
    history.record(RunSummary{batch, jobs, {}, false}, QStringLiteral("Run"));
    EXPECT_EQ(history.runReport(batch, false).converted, 2);
    // The count is taken while the store is still open, so what closing it reads is not included.
    return StoreReads::pages();
}

} // namespace

TEST_F(HistoryScaleTest, ARunReadsAsManyPagesOfTheStoreWhateverTheSizeOfTheHistory)
{
    const QString small = m_dir.filePath(QStringLiteral("small/tamble.sqlite"));
    const QString large = m_dir.filePath(QStringLiteral("large/tamble.sqlite"));
    // Both have 15 runs and differ in the records of each, 150 against 1500 in all. The sweep goes
    // by runs, so it has the same number of them to look at in both.
    makeHistory(small, 15, 10);
    makeHistory(large, 15, 100);
    // Sizes at which every tree of the store is as deep in both, so that no lookup has a level
    // more to read in the larger one.
    ASSERT_EQ(treeDepths(small), treeDepths(large));
    const qint64 fromSmall = pagesReadByOneRun(small);
    const qint64 fromLarge = pagesReadByOneRun(large);
    // Guards the comparison below: if nothing were counted, zero would equal zero and the test
    // would prove nothing.
    EXPECT_GT(fromSmall, 0);
    EXPECT_EQ(fromLarge, fromSmall) << "a history ten times as large";
}

TEST_F(HistoryScaleTest, AStoreMadeBeforeTheBatchSummariesGainsThemFromItsRecords)
{
    // The store as the program left it before: its tables and indexes, and four runs whose records
    // interleave in time. C ends at the same moment as A, written later: the newer of the two.
    { PersistenceController made(false, storePath()); }
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    // The two jobs of A are named because an archive packs them later on.
    const QUuid aFirst = QUuid::createUuid(), aLast = QUuid::createUuid();
    struct Row
    {
        QUuid batch;
        QUuid job;
        QString outputs;
        qint64 time;
    };
    // Rows are inserted in this order, which settles the tie at 400: C comes after A and so counts
    // as newer. An empty list and a text that is no list give B no folder, though both still
    // belong to the run. The outputs of C lie in the root and in a folder with letters beyond
    // ASCII.
    const QList<Row> rows{
        {d, QUuid::createUuid(), QStringLiteral("[\"/d/q.jpg\"]"), 50},
        {a, aFirst, QStringLiteral("[\"/a/one/x.jpg\"]"), 100},
        {b, QUuid::createUuid(), QStringLiteral("[\"/b/x.jpg\"]"), 200},
        {b, QUuid::createUuid(), QStringLiteral("[]"), 300},
        {b, QUuid::createUuid(), QStringLiteral("not a list"), 300},
        {a, aLast, QStringLiteral("[\"/a/two/y.jpg\",\"/a/two/z.jpg\"]"), 400},
        {c, QUuid::createUuid(), QStringLiteral("[\"/\u00dcber/\u00e9t\u00e9.jpg\",\"/top.jpg\"]"), 400},
    };
    // The triggers go as well as the tables they fill. Left in place, they would make the inserts
    // below fail for want of those tables.
    QStringList statements{QStringLiteral("DROP TRIGGER ConversionRecord_inserted"),
                           QStringLiteral("DROP TRIGGER ConversionRecord_deleted"),
                           QStringLiteral("DROP TRIGGER ConversionRecord_outputsChanged"),
                           QStringLiteral("DROP TABLE ConversionBatch"), QStringLiteral("DROP TABLE ConversionOutputFolder")};
    for (const Row &row : rows)
        statements << QStringLiteral("INSERT INTO ConversionRecord (batchID, jobID, presetName, sourcePaths, outputPaths, "
                                     "trashedPaths, sourceBytes, outputBytes, skipReasonRaw, timestamp, undone) VALUES "
                                     "('%1', '%2', 'Web', '[\"/in/p.png\"]', '%3', '[]', 10, 5, NULL, %4, 0)")
                          .arg(upper(row.batch), upper(row.job), row.outputs)
                          .arg(row.time);
    runOnFile(statements);

    ConversionHistory history(&openFile());
    const auto order = [&] {
        QList<QUuid> ids;
        for (const HistoryBatchSummary &batch : history.batchPage(1, 10).batches)
            ids << batch.id;
        return ids;
    };
    // Sorted because the order in which the folders come is not what is tested. The sort goes by
    // character code, so the folder starting with U+00DC comes after those with plain letters.
    const auto foldersOfNewest = [&](int limit) {
        QSqlDatabase database = context().database();
        QStringList folders = ModelContext::newestOutputFolders(database, limit).value();
        folders.sort();
        return folders;
    };
    // Newest record first: C and A at 400, with C written later, then B at 300 and D at 50. A
    // started before B, so sorting by the first record would give another order.
    EXPECT_EQ(order(), (QList<QUuid>{c, a, b, d}));
    // C and A give two folders each. A has two files in /a/two, yet the folder is named once.
    EXPECT_EQ(foldersOfNewest(2), (QStringList{QStringLiteral("/"), QStringLiteral("/a/one"), QStringLiteral("/a/two"),
                                               QStringLiteral("/\u00dcber")}));
    EXPECT_EQ(foldersOfNewest(3).size(), 5) << "and /b";

    // From then on the store keeps them: a new run comes first, an archive stands for the outputs
    // it packed, and a pruned run goes with its folders.
    const QUuid e = QUuid::createUuid();
    const JobOutcome job = converted(jobFor({sourceAt(QStringLiteral("/in/e.png"), 3)}), {QStringLiteral("/e/e.jpg")}, 3, 1);
    // The new run carries the present time, while the rows made by hand lie within half a second
    // of 1970, so it comes first.
    history.recordFinished(job, e, QStringLiteral("Run"));
    history.record(RunSummary{e, {job}, {}, false}, QStringLiteral("Run"));
    history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/a/packed.zip")), a, {aFirst, aLast});
    // Packing the archive must not make A newer: it stays behind C.
    EXPECT_EQ(order(), (QList<QUuid>{e, c, a, b, d}));
    // The three newest are E, C and A. For A, the folder of the archive, /a, has replaced /a/one
    // and /a/two.
    EXPECT_EQ(foldersOfNewest(3), (QStringList{QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/e"),
                                               QStringLiteral("/\u00dcber")}));
    const QList<ConversionRecord *> pruned = context().fetchRecords({c, std::nullopt}).value();
    for (ConversionRecord *record : pruned)
        context().remove(record);
    // The removals count once they are saved; the list of runs and the folders are read after
    // this.
    history.save();
    EXPECT_EQ(order(), (QList<QUuid>{e, a, b, d}));
    // With C gone, A moves up into the newest two, and the folders of C are no longer named.
    EXPECT_EQ(foldersOfNewest(2), (QStringList{QStringLiteral("/a"), QStringLiteral("/e")}));
}
