/*
 * Checks how conversion runs become stored history and how that history is summed up again. During
 * a run recordFinished writes converted jobs one by one; at its end record adds what is still
 * absent, and recordArchive may then replace the outputs of packed jobs. Records are tied together
 * by a batch identifier, and reports, titles and listed runs are worked out from them. The
 * revision counter shows whether a call saved anything, so many tests compare it before and after.
 * The last test uses a store on file to see what happens when a write fails.
 */
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "store/store_test_support.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

class ConversionHistoryTest : public ::testing::Test
{
protected:
    ConversionHistoryTest() : m_controller(true), m_history(&m_controller.container().mainContext()) {}

    ModelContext &context() { return m_controller.container().mainContext(); }
    // Oldest first, so first() is the earliest record of the batch and last() the newest; several
    // tests depend on that order.
    QList<ConversionRecord *> recordsOf(const QUuid &batch)
    {
        return *context().fetchRecords({batch, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    }
    // Gives nullptr when there is no such record and also when there is more than one, so a job
    // recorded twice fails the test just as a lost one does.
    ConversionRecord *recordOfJob(const QUuid &batch, const QUuid &job)
    {
        const auto found = *context().fetchRecords({batch, job});
        return found.size() == 1 ? found.first() : nullptr;
    }

    // Must stay declared before m_history: members are built in this order and destroyed in
    // reverse, and m_history holds a pointer into the context of this controller.
    PersistenceController m_controller;
    ConversionHistory m_history;
};

// Turns URLs into plain paths, so that the expected lists can be written as paths and failures
// stay readable.
QStringList paths(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out << url.toLocalFile();
    return out;
}

} // namespace

TEST_F(ConversionHistoryTest, RecordsARunJobByJobThenTheRestAndReportsItsCountsAndSizes)
{
    const QUuid batch = QUuid::createUuid();
    const auto first = converted(jobFor({sourceAt(QStringLiteral("/p/a.heic"), 4000)}), {QStringLiteral("/p/Tamble/a.jpg")}, 4000, 1500);
    // The empty preset name makes this job fall back on the name that is passed along with the
    // run. It is also the job whose source went to the trash.
    const auto second = converted(jobFor({sourceAt(QStringLiteral("/p/b.png"), 3000)}, QString()), {QStringLiteral("/p/b.jpg")},
                                  3000, 900, {QStringLiteral("/home/t/.local/share/Trash/files/b.png")});
    // A converted job whose result carries a note. The note is a SkipReason too, so the job could
    // be mistaken for a skipped one.
    auto noted = converted(jobFor({sourceAt(QStringLiteral("/p/c.mov"), 9000)}), {QStringLiteral("/p/c.gif")}, 9000, 2500);
    std::get<ConversionOutcome::Converted>(noted.outcome.value).result.note = SkipReason::gifShortened(15);
    // One job with two sources; its record has to list both and add their sizes, 700 + 300 = 1000.
    const auto unreadable = skipped(jobFor({sourceAt(QStringLiteral("/p/d.jpg"), 700), sourceAt(QStringLiteral("/p/e.jpg"), 300)}),
                                    SkipReason::corruptSource());
    const auto cancelled = skipped(jobFor({sourceAt(QStringLiteral("/p/f.jpg"), 100)}), SkipReason::cancelled());
    const SkippedSource plannedAway{sourceAt(QStringLiteral("/p/notes.txt"), 55), SkipReason::unsupportedType(QStringLiteral("public.plain-text"))};

    // Created before the first call, so that it counts the signals of the whole run.
    QSignalSpy revisions(&m_history, &ConversionHistory::revisionChanged);
    // During the run: converted jobs as they finish, once each; skipped jobs wait for the end.
    m_history.recordFinished(first, batch, QStringLiteral("Run"));
    m_history.recordFinished(first, batch, QStringLiteral("Run"));
    m_history.recordFinished(unreadable, batch, QStringLiteral("Run"));
    m_history.recordFinished(second, batch, QStringLiteral("Run"));
    // Four calls leave two records: the repeated job is recognised and the unreadable one is put
    // off. The calls that add nothing do not raise the revision either.
    EXPECT_EQ(recordsOf(batch).size(), 2);
    EXPECT_EQ(m_history.revision(), 2);

    // The summary names all jobs of the run, including the two already stored. Only the noted, the
    // unreadable and the cancelled job and the planned skip are new, which makes 2 + 4 = 6 records
    // in a single further save.
    RunSummary summary{batch, {first, second, noted, unreadable, cancelled}, {plannedAway}, true};
    m_history.record(summary, QStringLiteral("Run"));
    EXPECT_EQ(m_history.revision(), 3);
    EXPECT_EQ(revisions.size(), 3);

    const QList<ConversionRecord *> records = recordsOf(batch);
    ASSERT_EQ(records.size(), 6);
    ConversionRecord *a = recordOfJob(batch, first.job.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->presetName(), u"Web");
    EXPECT_EQ(a->sourcePaths(), QStringList{QStringLiteral("/p/a.heic")});
    EXPECT_EQ(a->outputPaths(), QStringList{QStringLiteral("/p/Tamble/a.jpg")});
    EXPECT_EQ(a->sourceBytes(), 4000);
    EXPECT_EQ(a->outputBytes(), 1500);
    EXPECT_FALSE(a->undone());

    ConversionRecord *b = recordOfJob(batch, second.job.id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->presetName(), u"Run"); // the job had no preset name of its own
    EXPECT_EQ(b->trashedPaths(), QStringList{QStringLiteral("/home/t/.local/share/Trash/files/b.png")});
    // A note is not a skip.
    EXPECT_TRUE(recordOfJob(batch, noted.job.id)->isConverted());

    ConversionRecord *d = recordOfJob(batch, unreadable.job.id);
    EXPECT_EQ(d->skipReasonRaw(), SkipReason::corruptSource().stableString());
    EXPECT_EQ(d->sourcePaths(), (QStringList{QStringLiteral("/p/d.jpg"), QStringLiteral("/p/e.jpg")}));
    EXPECT_EQ(d->sourceBytes(), 1000);
    // A skipped job keeps the size of its sources but has no output, so it adds nothing to what
    // the run produced.
    EXPECT_EQ(d->outputBytes(), 0);
    EXPECT_TRUE(d->outputPaths().isEmpty());
    EXPECT_EQ(recordOfJob(batch, cancelled.job.id)->skipReasonRaw(), std::optional<QString>(QStringLiteral("cancelled")));

    // The planned skip is the newest record of its batch, with a fresh job id and no preset name.
    const QList<ConversionRecord *> stored = recordsOf(batch);
    ASSERT_EQ(stored.size(), 6);
    const ConversionRecord *planned = stored.last();
    EXPECT_EQ(planned->sourcePaths(), QStringList{QStringLiteral("/p/notes.txt")});
    EXPECT_EQ(planned->presetName(), QString());
    EXPECT_EQ(planned->sourceBytes(), 55);
    EXPECT_EQ(planned->skipReasonRaw(), plannedAway.reason.stableString());
    // A planned skip never belonged to a job, so its identifier must not match one that did run;
    // otherwise a lookup by job would find two records.
    for (const JobOutcome *job : std::initializer_list<const JobOutcome *>{&first, &second, &noted, &unreadable, &cancelled})
        EXPECT_NE(planned->jobID(), job->job.id);
    // The converted records are the oldest: they were written while the run went on.
    EXPECT_EQ(stored.first(), a);

    const RunReport report = m_history.runReport(batch, true);
    // Three jobs converted and three entries were skipped. The sizes count converted jobs only:
    // 4000 + 3000 + 9000 = 16000 in and 1500 + 900 + 2500 = 4900 out, without the 1000 bytes of
    // the unreadable job. The final 1 is the number of failures.
    const RunReport expected{batch, 3, 3, 16000, 4900,
                             {QUrl::fromLocalFile(QStringLiteral("/p/Tamble/a.jpg")), QUrl::fromLocalFile(QStringLiteral("/p/b.jpg")),
                              QUrl::fromLocalFile(QStringLiteral("/p/c.gif"))},
                             true, std::nullopt, 1};
    EXPECT_EQ(report, expected) << "the unreadable file failed; the cancelled and the planned-away ones did not";
    const QUuid unknown = QUuid::createUuid();
    // A batch without records gives an empty report that still carries the identifier asked for.
    EXPECT_EQ(m_history.runReport(unknown, false), (RunReport{unknown, 0, 0, 0, 0, {}, false, std::nullopt}));
}

TEST_F(ConversionHistoryTest, ARunCancelledBeforeAnythingHappenedLeavesNoTrace)
{
    const QUuid batch = QUuid::createUuid();
    m_history.record(RunSummary{batch, {}, {}, true}, QStringLiteral("Run"));
    // A cancelled job is recorded when other jobs of its run have something to show, as in the
    // test above. Here all of them were cancelled, so there is no record, no save and no listed
    // run.
    m_history.record(RunSummary{batch,
                                {skipped(jobFor({sourceAt(QStringLiteral("/p/a.jpg"), 1)}), SkipReason::cancelled()),
                                 skipped(jobFor({sourceAt(QStringLiteral("/p/b.jpg"), 1)}), SkipReason::cancelled())},
                                {},
                                true},
                     QStringLiteral("Run"));
    EXPECT_EQ(context().countRecords().value(), 0);
    EXPECT_EQ(m_history.revision(), 0);
    EXPECT_TRUE(listedRuns(m_history).isEmpty());
}

TEST_F(ConversionHistoryTest, KeepsTheTwoHundredBatchesWithTheNewestRecords)
{
    // Builds a run with one converted job, so each run adds exactly one record and the counts
    // below can be worked out by hand.
    const auto runOf = [](const QUuid &batch, int n) {
        return RunSummary{batch, {converted(jobFor({sourceAt(QStringLiteral("/p/%1.png").arg(n), 10)}), {QStringLiteral("/p/%1.jpg").arg(n)}, 10, 5)}, {}, false};
    };
    QList<QUuid> batches;
    for (int n = 0; n < ConversionHistory::kBatchLimit; ++n) {
        batches << QUuid::createUuid();
        m_history.record(runOf(batches.last(), n), QStringLiteral("Run"));
    }
    // With exactly the limit nothing goes and nothing more is saved than the runs themselves.
    EXPECT_EQ(listedRuns(m_history).size(), ConversionHistory::kBatchLimit);
    // One save for each run; a pruning that had nothing to remove must not add another.
    EXPECT_EQ(m_history.revision(), ConversionHistory::kBatchLimit);

    // The oldest batch gains a newer record, so the second oldest is now the one with the oldest newest record.
    m_history.recordFinished(converted(jobFor({sourceAt(QStringLiteral("/p/late.png"), 10)}), {QStringLiteral("/p/late.jpg")}, 10, 5),
                             batches.first(), QStringLiteral("Run"));
    const QUuid newest = QUuid::createUuid();
    // Taken after the late record, so the difference below covers the last run alone.
    const int before = m_history.revision();
    m_history.record(runOf(newest, 999), QStringLiteral("Run"));
    EXPECT_EQ(m_history.revision(), before + 2); // the run's save and the pruning's

    const QList<HistoryBatchSummary> kept = listedRuns(m_history);
    ASSERT_EQ(kept.size(), ConversionHistory::kBatchLimit);
    EXPECT_EQ(kept.first().id, newest);
    // The batch that was created first now stands second, because the late record counts for its
    // place and not the age of the batch.
    EXPECT_EQ(kept.at(1).id, batches.first());
    EXPECT_EQ(kept.at(1).recordCount, 2);
    EXPECT_EQ(context().countRecords({batches.at(1), std::nullopt}).value(), 0);
    // Before the last run there is one record more than the limit, since the first batch has two.
    // The last run adds one and pruning takes away the single record of the second batch, which
    // leaves the limit plus one.
    EXPECT_EQ(context().countRecords().value(), ConversionHistory::kBatchLimit + 1);
}

TEST_F(ConversionHistoryTest, AnArchiveStandsOnceForThePackedJobs)
{
    const QUuid batch = QUuid::createUuid();
    const auto one = converted(jobFor({sourceAt(QStringLiteral("/p/1.png"), 10)}), {QStringLiteral("/p/T/1.jpg")}, 10, 4);
    const auto two = converted(jobFor({sourceAt(QStringLiteral("/p/2.png"), 20)}), {QStringLiteral("/p/T/2.jpg")}, 20, 5);
    const auto three = converted(jobFor({sourceAt(QStringLiteral("/p/3.pdf"), 30)}), {QStringLiteral("/p/T/3-1.jpg"), QStringLiteral("/p/T/3-2.jpg")}, 30, 6);
    const auto loose = converted(jobFor({sourceAt(QStringLiteral("/p/4.png"), 40)}), {QStringLiteral("/p/4.jpg")}, 40, 7);
    const auto refused = skipped(jobFor({sourceAt(QStringLiteral("/p/5.png"), 50)}), SkipReason::corruptSource());
    // The converted jobs are stored while the run goes on; the refused one comes with the summary
    // afterwards.
    for (const auto &outcome : {one, two, three, loose})
        m_history.recordFinished(outcome, batch, QStringLiteral("Run"));
    m_history.record(RunSummary{batch, {one, two, three, loose, refused}, {}, false}, QStringLiteral("Run"));

    const QString archive = QStringLiteral("/p/T/Holiday.zip");
    // The refused job is named among the packed ones on purpose: its record is a skip and has to
    // stay as it is.
    m_history.recordArchive(QUrl::fromLocalFile(archive), batch, {one.job.id, two.job.id, three.job.id, refused.job.id});
    // One record takes the archive as its output and the other packed ones are left without any,
    // so that the archive appears once in the report and not three times.
    EXPECT_EQ(recordOfJob(batch, one.job.id)->outputPaths(), QStringList{archive});
    EXPECT_TRUE(recordOfJob(batch, two.job.id)->outputPaths().isEmpty());
    EXPECT_TRUE(recordOfJob(batch, three.job.id)->outputPaths().isEmpty());
    // The size of the packed files stays on each record. The report therefore still adds up 4 + 5
    // + 6 + 7 = 22 bytes, not the size of the archive.
    EXPECT_EQ(recordOfJob(batch, three.job.id)->outputBytes(), 6);
    EXPECT_EQ(recordOfJob(batch, refused.job.id)->skipReasonRaw(), SkipReason::corruptSource().stableString());

    const RunReport report = m_history.runReport(batch, false);
    EXPECT_EQ(paths(report.outputs), (QStringList{archive, QStringLiteral("/p/4.jpg")}));
    EXPECT_EQ(report.converted, 4);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.failed, 1) << "a damaged file failed, it was not left alone";
    EXPECT_EQ(report.outputBytes, 22);

    // Jobs without a converted record change nothing, and nothing is saved.
    const int revision = m_history.revision();
    // One identifier belongs to a skipped record and the other to no record at all.
    m_history.recordArchive(QUrl::fromLocalFile(QStringLiteral("/p/Other.zip")), batch, {refused.job.id, QUuid::createUuid()});
    EXPECT_EQ(m_history.revision(), revision);
    EXPECT_EQ(paths(m_history.runReport(batch, false).outputs), (QStringList{archive, QStringLiteral("/p/4.jpg")}));
}

TEST_F(ConversionHistoryTest, BatchesTakeTheirValuesFromTheirRecords)
{
    // One record of a run: its preset, and whether its job converted, failed, or was a planned skip.
    enum class Ended { converted, failed, plannedSkip };
    struct Record
    {
        QString preset;
        Ended ended = Ended::converted;
    };
    struct Case
    {
        const char *what;
        QList<Record> records; // oldest first
        // Each preset name once, beginning with the newest record. Planned skips have no preset
        // and add no name, so a run made of nothing else gets the title Skipped.
        QStringList expectedNames;
        QString expectedTitle;
    };
    const Record skip{QString(), Ended::plannedSkip};
    const Case cases[] = {
        {"one preset, repeated and with a planned skip", {{QStringLiteral("A")}, skip, {QStringLiteral("A")}},
         {QStringLiteral("A")}, QStringLiteral("A")},
        {"three presets", {{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}},
         {QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}, QStringLiteral("C and 2 more")},
        // The run is named by its newest record, whether that converted or not.
        {"the newest record failed", {{QStringLiteral("Send Video")}, {QStringLiteral("Web Image"), Ended::failed}},
         {QStringLiteral("Web Image"), QStringLiteral("Send Video")}, QStringLiteral("Web Image and 1 more")},
        {"planned skips only", {skip, skip}, {}, QStringLiteral("Skipped")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid batch = QUuid::createUuid();
        QList<SkippedSource> planned;
        // Converted jobs are written inside the loop, the failed and planned ones by record after
        // it. They are therefore the newer records wherever they stand in the case, which is what
        // puts Web Image first in the third case.
        QList<JobOutcome> failed; // recorded with the run's end, as the runner hands them over
        qsizetype convertedCount = 0;
        for (const Record &record : c.records) {
            const QString &name = record.preset;
            const ConversionJob job = jobFor({sourceAt(QStringLiteral("/p/%1.png").arg(name), 100)}, name);
            switch (record.ended) {
            case Ended::plannedSkip:
                planned << SkippedSource{sourceAt(QStringLiteral("/p/x.txt"), 3), SkipReason::unsupportedType(QStringLiteral("public.plain-text"))};
                break;
            case Ended::failed:
                failed << skipped(job, SkipReason::corruptSource());
                break;
            case Ended::converted:
                ++convertedCount;
                m_history.recordFinished(converted(job, {QStringLiteral("/p/%1.jpg").arg(name)}, 100, 40), batch,
                                         QStringLiteral("Run"));
                break;
            }
        }
        m_history.record(RunSummary{batch, failed, planned, false}, QStringLiteral("Run"));
        // The list's page and the detail's batch sum the run up each in their own way; the run's
        // title is the same in both, and on the result card.
        EXPECT_EQ(m_history.batchTitle(batch), c.expectedTitle);
        // A lambda, because both summaries have to be fetched anew after the records are marked
        // undone. This batch is the newest and so the first one listed, although the earlier cases
        // stay in the store. If either summary is absent, an empty one takes its place and fails
        // the check of the identifier.
        const auto shown = [&] {
            return QList<HistoryBatchSummary>{listedRuns(m_history).value(0), m_history.batchSummary(batch).value_or(HistoryBatchSummary{})};
        };
        for (const HistoryBatchSummary &summary : shown()) {
            ASSERT_EQ(summary.id, batch);
            EXPECT_EQ(summary.presetNames, c.expectedNames);
            EXPECT_EQ(summary.title(), c.expectedTitle);
            EXPECT_EQ(summary.recordCount, c.records.size());
            EXPECT_EQ(summary.convertedCount, convertedCount);
            EXPECT_EQ(summary.canUndo, convertedCount > 0);
            EXPECT_EQ(summary.outputURLs().size(), convertedCount);
            // Each converted job brings 100 bytes in and 40 out. The sources of failed jobs and
            // planned skips have sizes too, but they must not be counted.
            EXPECT_EQ(summary.sourceBytes, 100 * convertedCount);
            EXPECT_EQ(summary.outputBytes, 40 * convertedCount);
            // A run is dated by its oldest record, although its place in the list and its title
            // come from the newest.
            EXPECT_EQ(summary.date, recordsOf(batch).first()->timestamp());
            EXPECT_FALSE(summary.isUndone);
        }

        // Marks the records directly, without undoing any files, since only the summing up is
        // tested here.
        for (ConversionRecord *record : recordsOf(batch))
            record->setUndone(true);
        m_history.save();
        for (const HistoryBatchSummary &summary : shown()) {
            ASSERT_EQ(summary.id, batch);
            EXPECT_TRUE(summary.isUndone);
            EXPECT_FALSE(summary.canUndo);
            // Undoing takes the outputs out of the summary, while the counts and sizes go on
            // telling what the run did.
            EXPECT_TRUE(summary.outputURLs().isEmpty());
            EXPECT_EQ(summary.convertedCount, convertedCount);
            EXPECT_EQ(summary.outputBytes, 40 * convertedCount);
        }
    }
}

TEST_F(ConversionHistoryTest, RunsWhoseRecordsInterleaveAreListedByTheirNewestRecord)
{
    const QUuid early = QUuid::createUuid();
    const QUuid late = QUuid::createUuid();
    // Inserts a record with a chosen time, which the recording calls do not allow.
    const auto at = [&](const QUuid &batch, qint64 msecs) {
        context().insert(new ConversionRecord(batch, QUuid::createUuid(), QStringLiteral("W"), {QStringLiteral("/p/s")},
                                              {QStringLiteral("/p/o")}, {}, 1, 1, std::nullopt,
                                              QDateTime::fromMSecsSinceEpoch(msecs), false));
    };
    // The newest records are at 3000 for early and 2500 for late, so early comes first. Ordering
    // by the oldest record (1000 against 2000) or by the order of insertion would put late first,
    // so the test tells these rules apart.
    at(early, 1000);
    at(late, 2000);
    at(early, 3000);
    at(late, 2500);
    m_history.save();
    const QList<HistoryBatchSummary> listed = listedRuns(m_history);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).id, early);
    EXPECT_EQ(listed.at(0).newestRecords.first()->timestamp().toMSecsSinceEpoch(), 3000);
    EXPECT_EQ(listed.at(0).date.toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(listed.at(1).id, late);
}

// Uses a store on file instead of the controller above, because the test has to change the
// database from outside and open it again.
class ConversionHistoryFileTest : public StoreFixture
{
};

TEST_F(ConversionHistoryFileTest, AFailedSaveIsLoggedAndItsRecordsGoOutWithTheNextSave)
{
    ConversionHistory history(&openFile());
    // The trigger makes SQLite refuse every insert into the table with this message, while reading
    // still works.
    runOnFile({QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ConversionRecord "
                              "BEGIN SELECT RAISE(ABORT, 'disk refused'); END")});
    const QUuid batch = QUuid::createUuid();
    const auto first = converted(jobFor({sourceAt(QStringLiteral("/p/a.png"), 10)}), {QStringLiteral("/p/a.jpg")}, 10, 5);
    {
        // The capture lives in its own block so that it covers this one save and ends before the
        // later ones.
        LogCapture log;
        history.recordFinished(first, batch, QStringLiteral("Run"));
        // Written on the store's writer thread: its failure is reported once the write is over.
        context().settleWrites();
        const QStringList errors = log.texts(QStringLiteral("com.larkmoor.tamble.history"), QtCriticalMsg);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Could not write history: "))) << errors.first().toStdString();
        EXPECT_TRUE(errors.first().contains(QStringLiteral("disk refused")));
    }
    // The revision counts the save as the history sees it. It was raised although the write to the
    // file failed.
    EXPECT_EQ(history.revision(), 1);
    // Still counted as written: finishing the same job again adds nothing.
    history.recordFinished(first, batch, QStringLiteral("Run"));
    // The record is still held by the context, so it is counted here even though the file has
    // refused it.
    EXPECT_EQ(context().countRecords().value(), 1);

    runOnFile({QStringLiteral("DROP TRIGGER refuse")});
    // The finished job is already known and adds no record, but the planned skip does. The save
    // that this causes also carries the record left over from the failed write.
    history.record(RunSummary{batch, {first}, {SkippedSource{sourceAt(QStringLiteral("/p/b.txt"), 2), SkipReason::corruptSource()}}, false},
                   QStringLiteral("Run"));
    // Opens the file again so that the checks below read what reached the disk and not what the
    // earlier context held in memory.
    openFile();
    ConversionHistory reopened(&context());
    const QList<HistoryBatchSummary> batches = listedRuns(reopened);
    ASSERT_EQ(batches.size(), 1);
    // Two records: the one that was refused at first and the planned skip.
    EXPECT_EQ(batches.first().recordCount, 2);
    EXPECT_EQ(reopened.runReport(batch, false).converted, 1);
}
