// The history at scale: the indexes of its lookups (also in stores made before them), records
// written off the main thread and kept through a crash, summaries read without record objects.
#include "engine/batch_revert.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "store/store_test_support.h"
#include "support/log_capture.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <tuple>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The record objects the context holds now: its children, as it parents every record it keeps.
qsizetype recordObjects(const ModelContext &context)
{
    return context.findChildren<ConversionRecord *>(Qt::FindDirectChildrenOnly).size();
}

QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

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
        return (*std::min_element(records.cbegin(), records.cend(), [](const auto *a, const auto *b) {
                   return a->timestamp() < b->timestamp();
               }))->timestamp();
    }
    bool isUndone() const
    {
        return std::all_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) { return r->undone(); });
    }
    bool canUndo() const
    {
        return !isUndone() && std::any_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) {
                   return r->isConverted() && (!r->outputPaths().isEmpty() || !r->trashedPaths().isEmpty());
               });
    }
    QList<QUrl> outputURLs() const
    {
        QList<QUrl> urls;
        if (isUndone())
            return urls;
        for (const ConversionRecord *record : convertedRecords()) {
            for (const QString &path : record->outputPaths())
                urls.append(QUrl::fromLocalFile(path));
        }
        return urls;
    }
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
    QHash<QUuid, qsizetype> index;
    const QList<ConversionRecord *> records = context.fetchRecords({}, ModelContext::RecordOrder::timestampDescending).value();
    for (ConversionRecord *record : records) {
        auto found = index.constFind(record->batchID());
        if (found == index.cend()) {
            found = index.insert(record->batchID(), out.size());
            out.append(RecordsOfRun{record->batchID(), {}});
        }
        out[*found].records.append(record);
    }
    return out;
}

class HistoryScaleTest : public StoreFixture
{
protected:
    // Reads the file on a connection of its own, as the next launch would.
    QVariant readFile(const QString &statement)
    {
        const QString name = QStringLiteral("test.reader");
        QVariant value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
            if (query.next())
                value = query.value(0);
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }
};

} // namespace

TEST_F(HistoryScaleTest, AStoreMadeBeforeTheIndexesGainsThemWhenOpenedAndKeepsWorking)
{
    // The tables exactly as the program made them before, with one run in them.
    QDir().mkpath(QFileInfo(storePath()).path());
    const QUuid batch = QUuid::createUuid();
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
        LogCapture log;
        ConversionHistory history(&openFile());
        EXPECT_TRUE(log.messages().isEmpty());
        // The old run reads as before, and a new run is recorded beside it.
        EXPECT_EQ(history.runReport(batch, false).converted, 1);
        const QUuid next = QUuid::createUuid();
        const JobOutcome job = photoJob(1);
        history.recordFinished(job, next, QStringLiteral("Run"));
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
        EXPECT_EQ(indexes, (QStringList{QStringLiteral("ConversionRecord_batch_job"), QStringLiteral("ConversionRecord_batch_time"),
                                        QStringLiteral("ConversionRecord_summary")}));
        // The count of a job of a batch, as every finished job asks it, reads the index, not the table.
        ASSERT_TRUE(query.exec(plan));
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
    EXPECT_EQ(context.countRecords({batch, jobs[2].job.id}).value(), 1);
    history.recordFinished(jobs[2], batch, QStringLiteral("Run"));

    // An archive packed while the writes are under way rewrites the records that were written.
    history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/out/all.zip")), batch, {jobs[0].job.id, jobs[1].job.id});
    context.settleWrites();
    EXPECT_GE(written.count(), 1);
    EXPECT_EQ(QSet<ConversionRecord *>(seen.cbegin(), seen.cend()),
              [&] { const auto again = *context.fetchRecords({batch, std::nullopt}); return QSet<ConversionRecord *>(again.cbegin(), again.cend()); }());

    // The run's end adds the skipped job only; all is in the file for the next launch.
    const JobOutcome refused = skipped(jobFor({sourceAt(QStringLiteral("/in/bad.png"), 7)}), SkipReason::corruptSource());
    history.record(RunSummary{batch, jobs + QList<JobOutcome>{refused}, {}, false}, QStringLiteral("Run"));
    EXPECT_EQ(readFile(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE batchID = '%1'").arg(upper(batch))).toInt(), 6);
    EXPECT_EQ(readFile(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE outputPaths = '[\"/out/all.zip\"]'")).toInt(), 1);
    close();
    ConversionHistory reopened(&openFile());
    const RunReport report = reopened.runReport(batch, false);
    EXPECT_EQ(report.converted, 5);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.outputs.size(), 4) << "the archive stands for two outputs";
}

TEST_F(HistoryScaleTest, AProcessKilledMidRunKeepsEveryJobItHadWritten)
{
    QDir().mkpath(QFileInfo(storePath()).path());
    const QUuid batch = QUuid::createUuid();
    QProcess helper;
    helper.start(QStringLiteral(TAMBLE_RECORD_JOBS), {storePath(), upper(batch), QStringLiteral("100000")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    int landed = 0;
    QElapsedTimer clock;
    clock.start();
    while (landed < 15 && clock.elapsed() < 60000) {
        helper.waitForReadyRead(1000);
        while (helper.canReadLine()) {
            const QByteArray line = helper.readLine().trimmed();
            if (line.startsWith("landed "))
                landed = line.mid(7).toInt();
        }
    }
    ASSERT_GE(landed, 15);
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished(10000);

    EXPECT_EQ(readFile(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ConversionHistory history(&openFile());
    const qsizetype kept = history.context().countRecords({batch, std::nullopt}).value();
    EXPECT_GE(kept, landed);
    EXPECT_EQ(history.runReport(batch, false).converted, kept);
    EXPECT_EQ(history.batchPage(6, 1000).batches.first().recordCount, kept);
}

TEST_F(HistoryScaleTest, SummariesAgreeWithTheBatchesTheirRecordsMake)
{
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    history.setRevert(revertBatches);
    ModelContext &context = store.container().mainContext();
    const auto runOf = [&](const QList<JobOutcome> &jobs, const QList<SkippedSource> &planned = {}) {
        const QUuid batch = QUuid::createUuid();
        for (const JobOutcome &job : jobs)
            history.recordFinished(job, batch, QStringLiteral("Run"));
        history.record(RunSummary{batch, jobs, planned, false}, QStringLiteral("Run"));
        return batch;
    };
    const SkippedSource planned{sourceAt(QStringLiteral("/in/notes.txt"), 3), SkipReason::unsupportedType(QStringLiteral("public.plain-text"))};
    runOf({photoJob(1, QStringLiteral("A")), photoJob(2, QStringLiteral("B")), photoJob(3, QStringLiteral("A")),
           photoJob(4, QStringLiteral("C"))});
    runOf({}, {planned, planned});
    const QUuid packed = runOf({photoJob(5), photoJob(6), photoJob(7)}, {planned});
    history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/out/p.zip")), packed, {});
    const QUuid partly = runOf({photoJob(8), photoJob(9)});
    context.fetchRecords({partly, std::nullopt})->first()->setUndone(true);
    history.save();
    const QUuid undone = runOf({photoJob(10), skipped(jobFor({sourceAt(QStringLiteral("/in/x.png"), 9)}), SkipReason::corruptSource())});
    history.undo(undone, *context.fetchRecords({undone, std::nullopt}));
    runOf({converted(jobFor({sourceAt(QStringLiteral("/in/y.png"), 50)}, QStringLiteral("Replace")), {}, 50, 20,
                     {QStringLiteral("/trash/y.png")})});

    const QList<RecordsOfRun> batches = runsOfRecords(context);
    const QList<HistoryBatchSummary> summaries = history.batchPage(3, 1000).batches;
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
    EXPECT_FALSE(history.batchSummary(QUuid::createUuid()).has_value());

    // Read a page at a time, every run comes once, in the same order and with the same sums.
    for (const int size : {1, 2, 4, 100}) {
        SCOPED_TRACE(size);
        QList<HistoryBatchSummary> paged;
        for (int pages = 0; pages < 20; ++pages) {
            const ConversionHistory::BatchPage page = history.batchPage(3, size, int(paged.size()));
            paged += page.batches;
            if (!page.hasMore)
                break;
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
    const QUuid changedJob = records[1]->jobID();
    context.releaseRecords();
    EXPECT_EQ(recordObjects(context), 1);
    records = *context.fetchRecords({batch, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    ASSERT_EQ(records.size(), 2);
    EXPECT_FALSE(records[0]->undone());
    EXPECT_EQ(records[1]->jobID(), changedJob);
    EXPECT_TRUE(records[1]->undone());
    history.save();
    context.releaseRecords();
    EXPECT_EQ(recordObjects(context), 0);
    EXPECT_TRUE(context.fetchRecords({batch, changedJob})->first()->undone());
}
