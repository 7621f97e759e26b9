// Runs: start, cost, progress, the end of a run with its report and history, follow-ups, zip packing.
#include "queue_test_support.h"

#include "engine/conversion_executor.h"
#include "engine/pending_packs.h"
#include "pipelines/image/image_library.h"
#include "engine/target_size_solver.h"
#include "pipelines/image/image_pipeline.h"
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "recipes/image_formats.h"
#include "store/preset_identity.h"

#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

// Adds to the queue fixture what the run tests share: jobs of a chosen byte size, plans put in by
// hand, and numbered photos on disk. With planWith() a test fixes what each item costs, so the
// progress it expects can be worked out on paper.
class QueueRun : public QueueFixture
{
protected:
    // A failed fetch gives an empty list, so a test that expects records fails on its size check
    // instead of dereferencing nothing.
    QList<ConversionRecord *> records(const QUuid &batch)
    {
        return history().context().fetchRecords({batch, std::nullopt}).value_or(QList<ConversionRecord *>());
    }

    // A job of `bytes` bytes of source, or of a clip with facts and a plan.
    static ConversionJob job(qint64 bytes)
    {
        ConversionJob j;
        // Progress and outcomes are kept by job id, so each job needs its own; every job made here
        // shares the same source URL.
        j.id = QUuid::createUuid();
        // The path is a label and need not exist. The byte size is what counts: it sets the cost
        // of an image job.
        j.sources = {SourceFile{QUrl::fromLocalFile(QStringLiteral("/x.jpg")), UTType::jpeg(), InputKind::image, bytes, std::nullopt}};
        return j;
    }

    // Gives every item one output under the image default with the given job (keyed by the item's source).
    void planWith(const QList<ConversionJob> &jobs)
    {
        // The answer is a map of item source to target preset to preview, handed to the queue as
        // if the planner had replied.
        ConversionPlanner::Previews answer;
        // The plan is filed under the default image preset, so it fits items that still have that
        // preset as their target.
        const QUuid target = store().defaultPreset(InputKind::image)->id();
        // Stops at the shorter of the two lists: three jobs for two items plan two items, and an
        // item beyond the last job gets no entry.
        for (qsizetype i = 0; i < jobs.size() && i < queue().items().size(); ++i) {
            ConversionJob planned = jobs[i];
            planned.output.url = QUrl::fromLocalFile(work(QStringLiteral("out/%1.jpg").arg(i)));
            // The key is the item's own URL, not the placeholder in the job, and goes through the
            // planner's standardizedURL(), so that two spellings of one path meet in one key.
            answer[ConversionPlanner::standardizedURL(queue().items()[i].source.url)][target] = QueueItemPreview::job(planned);
        }
        queue().applyPlan(answer);
    }

    // Numbering starts at 1: photos(2, "Shoot") places Shoot/p1.jpg and Shoot/p2.jpg and returns
    // their paths. Without a folder the files lie loose in the work folder, which the queue groups
    // differently from a dropped folder.
    QStringList photos(int count, const QString &folder = {})
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i)
            paths.append(place(QStringLiteral("engine/photo.jpg"),
                               (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("p%1.jpg").arg(i)));
        return paths;
    }

    QList<QUrl> urls(const QStringList &paths)
    {
        QList<QUrl> out;
        for (const QString &p : paths)
            out.append(url(p));
        return out;
    }
};

} // namespace

// The counterpart is the batch test below, where no window has the focus and the card is asked for
// once.
TEST_F(QueueRun, ARunEndingInTheFocusedMainWindowSaysSoInsteadOfAskingForTheCard)
{
    QWindow main;
    main.setObjectName(QStringLiteral("main"));
    main.show();
    main.requestActivate();
    // Activation is a request that the platform grants later or not at all, so the focus is polled
    // for two seconds. Without it the test would check the wrong branch, hence the skip.
    if (!Testing::waitUntil([&] { return isMainWindowKey(); }, 2000))
        GTEST_SKIP() << "this platform gives no window the focus";
    photos(1, QStringLiteral("Seen"));
    queue().intake({url(work(QStringLiteral("Seen")))});
    ASSERT_TRUE(settle());
    // Both spies are in place before the run starts, since a signal sent earlier would not be
    // seen.
    QSignalSpy card(&queue(), &QueueModel::resultCardRequested);
    QSignalSpy seen(&queue(), &QueueModel::resultShownInWindow);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(card.count(), 0);
    EXPECT_EQ(seen.count(), 1);
}

TEST_F(QueueRun, ABatchRunsThroughTheRunnerIntoTheHistoryAndItsReport)
{
    // Has to come before startRun(), so that runnersMade() knows the runner when the test asks for
    // it at the end.
    noteRuns();
    const QStringList paths = photos(3, QStringLiteral("Shoot"));
    queue().intake({url(work(QStringLiteral("Shoot")))});
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().jobCount(), 3);

    QList<QueueModel::Phase> phases;
    // Connected after settling, so the list holds the phases of the run and not those of the
    // intake. The phase is read inside the handler, before the next change can replace it.
    QObject::connect(&queue(), &QueueModel::phaseChanged, &queue(), [&] { phases.append(queue().phase()); });
    QSignalSpy card(&queue(), &QueueModel::resultCardRequested);
    QSignalSpy reveal(&queue(), &QueueModel::revealRequested);
    // A set, because an id may be reported as converting many times while its job advances.
    QSet<QUuid> seenConverting;
    QObject::connect(queue().activity(), &RunActivity::changed, &queue(), [&](const QUuid &id) {
        if (queue().activity()->converting().contains(id))
            seenConverting.insert(id);
    });

    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    // The phase changes within startRun() itself: no event loop has turned yet, and the count
    // already stands at 0 of 3.
    ASSERT_EQ(queue().phase(), QueueModel::Phase::running(0, 3));
    EXPECT_EQ(queue().runningBatchID(), batch);
    ASSERT_TRUE(finishRun());

    ASSERT_GE(phases.size(), 2);
    int last = 0;
    // Skips the first entry, the start at 0 of 3, and the last, the report. With running 0, 1, 2,
    // 3 and then the report, the loop visits 1, 2 and 3, and each must be above the one before.
    for (qsizetype i = 1; i + 1 < phases.size(); ++i) {
        const auto *running = phases[i].runningState();
        ASSERT_NE(running, nullptr);
        EXPECT_GT(running->completed, last) << "progress only rises";
        EXPECT_EQ(running->total, 3);
        last = running->completed;
    }
    EXPECT_EQ(seenConverting.size(), 3) << "each job showed as converting";

    const QueueModel::RunReport *report = queue().phase().report();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->batchID, batch);
    EXPECT_EQ(report->converted, 3);
    EXPECT_EQ(report->skipped, 0);
    EXPECT_FALSE(report->cancelled);
    ASSERT_TRUE(report->elapsed);
    EXPECT_GE(*report->elapsed, 0.0);
    ASSERT_EQ(report->outputs.size(), 3);
    for (const QUrl &output : report->outputs) {
        EXPECT_TRUE(QFileInfo::exists(output.toLocalFile())) << output.toString().toStdString();
        // A dropped folder gets its outputs in a Tamble folder inside itself, not beside it.
        EXPECT_TRUE(output.toLocalFile().contains(QStringLiteral("/Shoot/Tamble/")));
    }
    EXPECT_EQ(records(batch).size(), 3);
    for (const QueueItem &item : queue().items())
        EXPECT_TRUE(item.isFinished());
    // One batch of three jobs takes one runner, not one for each file.
    ASSERT_EQ(runnersMade().size(), 1);
    EXPECT_FALSE(holdsARunner()) << "the queue let go of the run's runner";
    EXPECT_FALSE(queue().runStartedAt());

    ASSERT_EQ(card.count(), 1) << "the main window is not the focused window";
    EXPECT_EQ(card[0][0].value<RunReport>(), *report);
    EXPECT_EQ(card[0][1].toString(), store().defaultPreset(InputKind::image)->name());
    ASSERT_EQ(reveal.count(), 1);
    // The same URLs in the same order as in the report.
    EXPECT_EQ(reveal[0][0].value<QList<QUrl>>(), report->outputs);

    // A finished run's items are not planned or run again.
    queue().startRun(QUuid::createUuid());
    // The second start was given a fresh id, so finding the first batch's id still in the report
    // shows that the start was turned down.
    EXPECT_EQ(queue().phase().report()->batchID, batch);
    EXPECT_EQ(queue().latestUndoableBatchID(), batch) << "Undo offers the run's batch";
    EXPECT_EQ(queue().runnableItemCount(), 3) << "their jobs still count";
}

TEST_F(QueueRun, WithoutRevealTheFileManagerIsNotAsked)
{
    HeldWork held;
    // Opened before the run begins, so no job waits at the gate.
    held.open();
    holdRuns(held);
    // The setting rules what happens by itself at the end of a run. A direct call to
    // revealOutputs() below does not heed it.
    defaults().set(QString::fromLatin1(kRevealAfterConvertKey), false);
    queue().intake(urls(photos(1)));
    ASSERT_TRUE(settle());
    QSignalSpy reveal(&queue(), &QueueModel::revealRequested);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(reveal.count(), 0);
    queue().revealOutputs();
    EXPECT_EQ(reveal.count(), 1) << "the reveal button still works";
    queue().clear();
    // Clearing took the report away and its outputs with it, so the count stays at 1.
    queue().revealOutputs();
    EXPECT_EQ(reveal.count(), 1) << "nothing to reveal when idle";
}

TEST_F(QueueRun, TheViewsGarbageIsCollectedBeforeMemoryIsHandedBackAfterARunAndAClear)
{
    int collected = 0;
    queue().setCollectsViewGarbage([&collected] { ++collected; });
    queue().intake(urls(photos(1)));
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // Checked without a further wait: the collection has happened by the time the run counts as
    // finished.
    EXPECT_EQ(collected, 1) << "as the run ends";
    queue().clear();
    // After a clear the collection comes later, from the event loop, so it is waited for. At least
    // 2 is asked, which leaves room for a further collection.
    EXPECT_TRUE(Testing::waitUntil([&collected] { return collected >= 2; })) << "once the cleared rows are gone";
    // The callback holds a reference to a local of this test, while the queue belongs to the
    // fixture and outlives it. It must be taken out before the local goes.
    queue().setCollectsViewGarbage({});
}

TEST_F(QueueRun, NothingToRunChangesNothing)
{
    noteRuns();
    // The first try is on an empty queue, the second on a queue whose one file is a text file with
    // nothing to convert.
    queue().startRun(QUuid::createUuid());
    EXPECT_TRUE(queue().phase().isIdle());
    takeIn({url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
    queue().startRun(QUuid::createUuid());
    EXPECT_TRUE(queue().phase().isIdle());
    EXPECT_TRUE(runnersMade().isEmpty()) << "no runner was made";
    EXPECT_FALSE(queue().latestUndoableBatchID()) << "no batch to undo";
    // With no group to name, the label falls back to the name of the web image preset.
    EXPECT_EQ(queue().runLabel(), localized("preset.web_image.name")) << "no group with a target";
}

// The costs follow two scales. A clip costs its seconds times its share of a 4K frame; an image
// costs one unit for each 10,000,000 bytes. No job in the table costs less than 0.05.
TEST_F(QueueRun, RunCostFollowsDurationFrameSizeAndBytes)
{
    auto clip = [](int width, int height, std::optional<VideoPlan::Mode> mode, VideoPlanParts::Audio audio) {
        // At 1000 bytes the byte scale would give 0.0001, so a cost of 10 can come only from
        // duration and frame size.
        ConversionJob j = job(1000);
        j.mediaFacts = MediaFacts{};
        j.mediaFacts->durationSeconds = 10;
        j.pixelWidth = width;
        j.pixelHeight = height;
        // Without a mode the clip keeps its facts but has no plan, and is still charged by
        // duration and frame.
        if (mode) {
            j.videoPlan = VideoPlan{};
            j.videoPlan->mode = *mode;
            j.videoPlan->audio = audio;
        }
        return j;
    };
    const auto reencode = VideoPlan::Mode::reencode({});
    const auto passthrough = VideoPlan::Mode::passthrough();
    struct Case
    {
        const char *what;
        ConversionJob job;
        double cost;
    };
    // 3840 x 2160 is 8,294,400 pixels and 1280 x 720 is 921,600, a ninth of it: ten seconds cost
    // 10 and 10/9. Re-encoding either picture or sound is charged in full; only passing both makes
    // a clip cheap. For images, 25,000,000 bytes give 2.5, while 100,000 would give 0.01 and are
    // raised to 0.05.
    const QList<Case> cases{
        {"4K re-encode", clip(3840, 2160, reencode, VideoPlanParts::Audio::reencode(128)), 10.0},
        {"720p re-encode", clip(1280, 720, reencode, VideoPlanParts::Audio::reencode(128)), 10.0 / 9},
        {"passthrough of picture and sound", clip(3840, 2160, passthrough, VideoPlanParts::Audio::passthrough()), 0.05},
        {"picture re-encoded, sound passed", clip(3840, 2160, reencode, VideoPlanParts::Audio::passthrough()), 10.0},
        {"passed picture, re-encoded sound", clip(3840, 2160, passthrough, VideoPlanParts::Audio::reencode(96)), 10.0},
        {"facts without a plan", clip(1280, 720, std::nullopt, VideoPlanParts::Audio::drop()), 10.0 / 9},
        {"a 25 MB image", job(25'000'000), 2.5},
        {"a 100 KB image", job(100'000), 0.05},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(QueueModel::runCost(c.job), c.cost, 1e-9) << c.what;
    // The zeros are placeholders: both sizes are reset next, so that the frame is unknown rather
    // than empty. Ten seconds counted as 720p give 10/9.
    ConversionJob noSize = clip(0, 0, std::nullopt, VideoPlanParts::Audio::drop());
    noSize.pixelWidth.reset();
    noSize.pixelHeight.reset();
    EXPECT_NEAR(QueueModel::runCost(noSize), 10.0 / 9, 1e-9) << "an unknown frame counts as 720p";
}

TEST_F(QueueRun, WeightedProgressCountsLandedJobsAndFractionsByCost)
{
    // A total of zero must not lead to a division by zero.
    EXPECT_EQ(queue().weightedProgress(0, 0), 0.0);
    // With no planned jobs there are no costs to weigh by, so 3 of 2 gives 1.5.
    EXPECT_EQ(queue().weightedProgress(3, 2), 1.5) << "no jobs: the plain fraction, unclamped";
    queue().intake(urls(photos(2)));
    ASSERT_TRUE(settle());
    // The two cost 1 and 3 units, 4 together.
    const ConversionJob cheap = job(10'000'000);
    const ConversionJob dear = job(30'000'000);
    planWith({cheap, dear});
    queue().activity()->land(cheap.id, ConversionOutcome::converted({}));
    queue().activity()->advance(dear.id, 0.5);
    // The landed job counts in full and the other by half: (1 + 0.5 x 3) / 4 = 0.625. The counts 0
    // of 1 passed in do not enter the result while some job is open.
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), 0.625);
    // The second job still stands at 0.5 in the activity, yet 2 of 2 gives 1.0, so the bar can
    // reach its end.
    EXPECT_DOUBLE_EQ(queue().weightedProgress(2, 2), 1.0) << "every counted job landed: the plain fraction";
    EXPECT_DOUBLE_EQ(queue().estimatedRunCost(), 4.0);
}

// The progress is kept as the run goes; after a replan mid-run (a job gone, one new, costs changed)
// it still equals the progress counted afresh over the queue's planned jobs.
TEST_F(QueueRun, WeightedProgressFollowsAReplanDuringTheRun)
{
    queue().intake(urls(photos(3)));
    ASSERT_TRUE(settle());
    // Costs of 1, 3 and 2 units, 6 in all.
    const ConversionJob a = job(10'000'000);
    const ConversionJob b = job(30'000'000);
    const ConversionJob c = job(20'000'000);
    planWith({a, b, c});
    const QUuid batch = QUuid::createUuid();
    // The events go straight into the queue with no run started, so no real conversion can disturb
    // the sums.
    queue().applyFileEvent(ConversionRunner::FileEvent::finished(a.id, ConversionOutcome::converted({})), batch);
    queue().applyFileEvent(ConversionRunner::FileEvent::progressed(b.id, 0.5), batch);
    // The landed job gives 1 and the half-done one 0.5 x 3 = 1.5, out of 6.
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), (1.0 + 1.5) / 6.0);

    // The third file is planned anew with another job, the second costs more now.
    ConversionJob dearer = b;
    // A copy of the second job under the same id, so the 0.5 it had reached stays with it and now
    // weighs 9 units: 4.5.
    dearer.sources[0].byteSize = 90'000'000;
    const ConversionJob d = job(40'000'000);
    planWith({a, dearer, d});
    // The total is now 1 + 9 + 4 = 14. The job that was dropped has left the sum, and the new one
    // has made no progress yet.
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), (1.0 + 4.5) / 14.0);
    queue().applyFileEvent(ConversionRunner::FileEvent::progressed(c.id, 0.9), batch);
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), (1.0 + 4.5) / 14.0) << "a job no longer planned counts for nothing";
    queue().applyFileEvent(ConversionRunner::FileEvent::finished(d.id, ConversionOutcome::converted({})), batch);
    // The new job lands with its full 4 units: 9.5 of 14.
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), (1.0 + 4.5 + 4.0) / 14.0);
    // The plan stays, but nothing has landed or advanced any more, so the same call gives 0.
    queue().activity()->reset();
    EXPECT_DOUBLE_EQ(queue().weightedProgress(0, 1), 0.0);
}

TEST_F(QueueRun, TheLauncherBarShowsForLongRunsAndMovesInSteps)
{
    // The gate stays shut while the bar is looked at, so the run can neither end nor report
    // progress by itself.
    HeldWork held;
    holdRuns(held);
    QSignalSpy refreshed(&DockProgress::shared(), &DockProgress::refreshed);
    queue().intake(urls(photos(2)));
    ASSERT_TRUE(settle());
    // Each job costs 9.95, 19.9 together: just too little for the bar. The second run below costs
    // exactly 20 and shows it.
    planWith({job(99'500'000), job(99'500'000)});
    ASSERT_NEAR(queue().estimatedRunCost(), 19.9, 1e-9);
    queue().startRun(QUuid::createUuid());
    EXPECT_FALSE(DockProgress::shared().fraction());
    held.open();
    ASSERT_TRUE(finishRun());

    queue().clear();
    queue().intake(urls(photos(2)));
    ASSERT_TRUE(settle());
    // The first gate is open for good, so the second run needs one of its own.
    HeldWork second;
    holdRuns(second);
    const ConversionJob a = job(100'000'000);
    const ConversionJob b = job(100'000'000);
    planWith({a, b});
    queue().startRun(QUuid::createUuid());
    // A fraction of 0.0 means that the bar is there and empty; no bar at all is an optional
    // without a value.
    ASSERT_EQ(DockProgress::shared().fraction(), 0.0);
    // The count covers both runs, so it also shows that the short one never drew.
    ASSERT_EQ(refreshed.count(), 1);

    QSignalSpy working(&queue(), &QueueModel::workingProgress);
    // A job of 10 units at 0.004 moves the whole run by 0.04 / 20 = 0.002, less than a step.
    queue().applyFileEvent(ConversionRunner::FileEvent::progressed(a.id, 0.004), QUuid());
    EXPECT_EQ(DockProgress::shared().fraction(), 0.0) << "a step below 0.01 is not drawn";
    EXPECT_EQ(refreshed.count(), 1);
    queue().applyFileEvent(ConversionRunner::FileEvent::progressed(a.id, 0.5), QUuid());
    // Half of one of two equal jobs: 5 of 20 units.
    EXPECT_DOUBLE_EQ(*DockProgress::shared().fraction(), 0.25);
    EXPECT_EQ(refreshed.count(), 2);
    // The signal is sent for each of the two events, while the bar was redrawn for the second
    // alone.
    ASSERT_EQ(working.count(), 2);
    EXPECT_DOUBLE_EQ(working.last()[0].toDouble(), 0.25);

    second.open();
    ASSERT_TRUE(finishRun());
    EXPECT_FALSE(DockProgress::shared().fraction()) << "the bar goes with the run";
}

TEST_F(QueueRun, ProgressNeverGoesBackAndASecondStartIsIgnored)
{
    HeldWork held;
    holdRuns(held);
    queue().intake(urls(photos(2)));
    ASSERT_TRUE(settle());
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    // The first two numbers are the completed count and the total. They are taken as given,
    // although the queue holds two files.
    queue().applyRunProgress({5, 9, 0, 1});
    // A lower count that arrives late: the phase below must stay at 5 of 9.
    queue().applyRunProgress({3, 9, 0, 1});
    EXPECT_EQ(queue().phase(), QueueModel::Phase::running(5, 9));
    queue().startRun(QUuid::createUuid());
    EXPECT_EQ(queue().runningBatchID(), batch);
    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(queue().phase().report()->batchID, batch);
    EXPECT_EQ(queue().latestUndoableBatchID(), batch) << "the ignored start left no batch of its own";
}

TEST_F(QueueRun, TheRunLabelNamesTheFirstTargetOfEachGroup)
{
    ConvertRecipe recipe = pngRecipe();
    // Both kinds are needed because the same presets are set on groups of images and on a group of
    // PDFs.
    recipe.appliesTo = {InputKind::image, InputKind::pdf};
    Preset *a = addPreset(QStringLiteral("A"), recipe);
    Preset *b = addPreset(QStringLiteral("B"), recipe);
    const QString folder = work(QStringLiteral("F"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("F/x.png"));
    // Three groups come out of this: the loose image, the loose PDF and the folder.
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p.jpg"))),
                    url(place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("d.pdf"))), url(folder)});
    ASSERT_TRUE(settle());
    const QList<QueueGroup> groups = queue().groups();
    ASSERT_EQ(groups.size(), 3);
    // The list of groups is a copy taken before the loop, so changing a target does not disturb
    // the walk. The targets end up as A, B, A.
    for (const auto &[group, preset] : {std::pair{groups[0], a}, std::pair{groups[1], b}, std::pair{groups[2], a}})
        queue().replaceTarget(queue().groupTargets().value(group.key).first(), preset->id(), group.key);
    // The label names A and counts the two groups after the first. Counting different presets
    // would give one more, since A appears twice.
    EXPECT_EQ(queue().runLabel(), localizedCount("main.run.preset_and_more %@ %lld", 2, QStringLiteral("A"), 2));
    // The new targets set off planning, which should end before the test does.
    ASSERT_TRUE(settle());
}

TEST_F(QueueRun, FilesArrivingAfterTheLastJobLandedRunAsAFollowUpInTheSameBatch)
{
    HeldWork held;
    holdRuns(held);
    const QStringList first = photos(1);
    queue().intake(urls(first));
    ASSERT_TRUE(settle());
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    // The time is set as soon as startRun() returns. It is kept to bound the elapsed time of both
    // runs together.
    const QDateTime started = *queue().runStartedAt();
    ASSERT_EQ(runnersMade().size(), 1);
    // The fixture keeps weak references, so locking one gives this test a hold of its own, whose
    // use count tells who else still has the runner.
    std::shared_ptr<ConversionRunner> runner = runnersMade().first().lock();
    // The job must be under way, and with it the run's thread, before the holds are counted.
    ASSERT_TRUE(waitUntil([&] { return held.started() == 1; }));

    held.open();
    // The run's thread lets go of the runner once run() has returned and the end is on its way to
    // the queue, which keeps its own hold until it hears of it on the event loop: that does not
    // turn meanwhile.
    for (int waited = 0; runner.use_count() > 2 && waited < 60000; waited += 2)
        QThread::msleep(2);
    // Sleeping instead of waiting through waitUntil() is the point: a turning event loop would
    // deliver the end to the queue, and the gap between the last job and that news would be lost.
    ASSERT_EQ(runner.use_count(), 2) << "this test's hold and the queue's";
    // The test's own hold would keep the runner alive, and the wait for released runners below
    // could not succeed.
    runner.reset();
    ASSERT_TRUE(queue().phase().isRunning());

    // The file is dropped while the window still shows the run, after its last job landed: it
    // cannot join the runner, which has returned, and is planned only after the queue heard of
    // the end (that was on its way first).
    const QString late = place(QStringLiteral("intake/image.png"), QStringLiteral("late.png"));
    takeIn({url(late)});

    // The first run may report for a moment with one file converted, so the wait asks for two, for
    // a second runner and for both runners gone.
    ASSERT_TRUE(waitUntil([&] {
        const auto *report = queue().phase().report();
        return report && report->converted == 2 && runnersMade().size() == 2 && runnersReleased();
    })) << "the late file ran as a run of its own";
    const QueueModel::RunReport report = *queue().phase().report();
    // The follow-up keeps the id of the first run, so one undo covers both files and the history
    // holds them as one batch.
    EXPECT_EQ(report.batchID, batch);
    EXPECT_EQ(queue().latestUndoableBatchID(), batch);
    EXPECT_EQ(records(batch).size(), 2);
    ASSERT_TRUE(report.elapsed);
    EXPECT_GE(*report.elapsed, 0.0);
    // An upper bound: the reported time cannot exceed what has passed since the first start. The
    // extra 0.001 covers rounding to whole milliseconds.
    EXPECT_LE(*report.elapsed, started.msecsTo(QDateTime::currentDateTime()) / 1000.0 + 0.001)
        << "counted from the first start";
}

TEST_F(QueueRun, ACancelledRunRecordsWhatLandedAndStartsNoFollowUp)
{
    HeldWork held;
    holdRuns(held);
    queue().intake(urls(photos(5)));
    ASSERT_TRUE(settle());
    // Two of the five jobs may pass; the third stops at the gate.
    held.letThrough(2);
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    // Waiting for this exact state fixes the result: two finished, one in flight, two not begun.
    ASSERT_TRUE(waitUntil([&] { return held.finished() == 2 && held.started() == 3; }));
    // The gate is not opened afterwards, so the cancel itself has to bring the waiting job to an
    // end.
    queue().cancelRun();
    ASSERT_TRUE(finishRun());
    const QueueModel::RunReport *report = queue().phase().report();
    EXPECT_TRUE(report->cancelled);
    EXPECT_EQ(report->converted, 2);
    EXPECT_EQ(queue().latestUndoableBatchID(), batch) << "what landed can be undone";
    int cancelled = 0;
    for (const QueueItem &item : queue().items()) {
        // An output may have no outcome, and an outcome may be a result without a skip reason.
        // Both give a null pointer, which is not counted.
        const SkipReason *reason = item.outputs.first().outcome ? item.outputs.first().outcome->skipReason() : nullptr;
        cancelled += reason && reason->is(SkipReason::Case::cancelled) ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 3) << "the job in flight and the two never started";
    // The condition never holds, so this turns the event loop for 50 ms, time enough for a wrongly
    // queued follow-up to show itself.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(queue().phase().report()) << "no follow-up run";
    EXPECT_EQ(runnersMade().size(), 1) << "no runner for a follow-up";
    EXPECT_FALSE(holdsARunner());
}

TEST_F(QueueRun, AMergeThatCouldNotUseASourceMarksThatSourceSkipped)
{
    HeldWork held;
    held.open();
    // Sources are marked by file name. The second one is chosen so that the row carrying the merge
    // is not the one at fault.
    held.setUnusable({QStringLiteral("b.pdf")});
    holdRuns(held);
    const QString a = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("a.pdf"));
    const QString b = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"));
    const QString c = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("c.pdf"));
    takeIn({url(a), url(b), url(c)});
    // This preset merges: the two checks after settling find one job on the first PDF and the
    // second PDF folded into it.
    queue().requestPreset(PresetIdentity::factoryPresetID(7));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(outputsOf(a).first().preview.plannedJob());
    ASSERT_TRUE(outputsOf(b).first().preview.mergedInto());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    EXPECT_TRUE(outputsOf(a).first().outcome->result()) << "the merged job converted";
    ASSERT_TRUE(outputsOf(b).first().outcome);
    // The reason lands on the row of the source that was left out, although that row had no job of
    // its own.
    EXPECT_EQ(*outputsOf(b).first().outcome, ConversionOutcome::skipped(SkipReason::corruptSource()));
    EXPECT_FALSE(outputsOf(c).first().outcome) << "a usable merged source keeps no outcome of its own";
}

// A merge that fails gives none of its sources an output: every one of them says why, not only
// the first, which carries the merge.
TEST_F(QueueRun, AMergeThatFailsGivesEachOfItsSourcesItsReason)
{
    HeldWork held;
    held.open();
    holdRuns(held);
    const QString a = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("a.pdf"));
    const QString b = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"));
    const QString c = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("c.pdf"));
    takeIn({url(a), url(b), url(c)});
    queue().requestPreset(PresetIdentity::factoryPresetID(7));
    ASSERT_TRUE(settle());
    const ConversionJob *merge = outputsOf(a).first().preview.plannedJob();
    ASSERT_TRUE(merge);
    // All three sources have to be in the one job, or the loop at the end would prove nothing
    // about a shared failure.
    ASSERT_EQ(merge->sources.size(), 3);
    // A folder where the merged document goes: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(merge->output.url.toLocalFile()));
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    for (const QString &source : {a, b, c}) {
        const std::optional<ConversionOutcome> outcome = outputsOf(source).first().outcome;
        ASSERT_TRUE(outcome) << source.toStdString();
        // Each row gets the same reason, the one the single job failed with.
        EXPECT_EQ(*outcome, ConversionOutcome::skipped(SkipReason::permissionDenied())) << source.toStdString();
    }
}

TEST_F(QueueRun, AMergeWhoseFirstSourceWasUnusableKeepsItsOutcome)
{
    HeldWork held;
    held.open();
    // Here the unusable source is the first, whose row also carries the merge. One outcome has to
    // tell both: the file that was written, and the source missing from it.
    held.setUnusable({QStringLiteral("a.pdf")});
    holdRuns(held);
    const QString a = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("a.pdf"));
    const QString b = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"));
    takeIn({url(a), url(b)});
    queue().requestPreset(PresetIdentity::factoryPresetID(7));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(outputsOf(a).first().preview.plannedJob());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // The merged file was written and recorded: its row shows it, with the reason its own source
    // is not in it.
    const std::optional<ConversionOutcome> outcome = outputsOf(a).first().outcome;
    ASSERT_TRUE(outcome);
    const ConversionResult *result = outcome->result();
    ASSERT_TRUE(result) << "the merge is not shown as failed";
    EXPECT_FALSE(result->outputs.isEmpty());
    // The reason travels as a note on the result, since a skipped outcome would hide the written
    // file and its place in the report.
    EXPECT_EQ(result->note, SkipReason::corruptSource());
    // The merge counts as one conversion, however many sources went in.
    EXPECT_EQ(queue().phase().report()->converted, 1);
}

TEST_F(QueueRun, ZipRecipesPackOneArchivePerTargetAndPlaceAndHoldDropsMeanwhile)
{
    ConvertRecipe zipped = pngRecipe();
    zipped.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Out"));
    zipped.packaging = ConvertRecipe::Packaging::zip;
    Preset *first = addPreset(QStringLiteral("First"), zipped);
    ConvertRecipe other = zipped;
    // Another output type, so the two targets write different files for the same photo. Everything
    // else, the packaging included, is copied from the first recipe.
    other.output = ConvertRecipe::Output::type(QStringLiteral("public.tiff"));
    Preset *second = addPreset(QStringLiteral("Second"), other);

    const QString folder = work(QStringLiteral("Album"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Album/a.jpg"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Album/sub/b.jpg"));
    queue().intake({url(folder)});
    ASSERT_TRUE(settle());
    const auto key = queue().groups().first().key;
    queue().replaceTarget(queue().groupTargets().value(key).first(), first->id(), key);
    queue().addTarget(second->id(), key);
    ASSERT_TRUE(settle());
    // Two photos, one of them in a subfolder, times two targets.
    ASSERT_EQ(queue().jobCount(), 4);

    const QString dropped = place(QStringLiteral("intake/image.png"), QStringLiteral("dropped.png"));
    bool heldWhilePacking = false;
    // The signal comes when packing starts and when it ends. The early return leaves the drop to
    // the start, so the file arrives once, in the middle of the packing.
    QObject::connect(&queue(), &QueueModel::isPackingChanged, &queue(), [&] {
        if (!queue().isPacking())
            return;
        const qsizetype before = queue().items().size();
        queue().intake({url(dropped)});
        // Held means two things at once: the list has not grown, and the run still counts as
        // running while the archives are written.
        heldWhilePacking = queue().items().size() == before && queue().phase().isRunning();
    });
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    // Noted before any output is placed, with what groups the archives: a run killed from here on
    // is packed at the next start as it would have been.
    const QString note = PendingPacks::folder() + u'/' + batch.toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    // Sets, because the four jobs share their values: two targets times one root make the two
    // archives. The photo in the subfolder has the dropped folder as its root too, not its own.
    QSet<QString> targets;
    QSet<QString> roots;
    for (const QJsonValue &member : QJsonDocument::fromJson(Testing::readFile(note)).object().value(QLatin1String("members")).toArray()) {
        targets.insert(member[QLatin1String("target")].toString());
        roots.insert(QDir::cleanPath(member[QLatin1String("root")].toString()));
    }
    EXPECT_EQ(targets, (QSet<QString>{first->id().toString(QUuid::WithoutBraces), second->id().toString(QUuid::WithoutBraces)}));
    EXPECT_EQ(roots, QSet<QString>{QDir::cleanPath(folder)});
    // The flag is part of the condition because isPacking() is also false before the packing has
    // begun.
    ASSERT_TRUE(waitUntil([&] { return heldWhilePacking && !queue().isPacking(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(note)) << "settled once packed";
    EXPECT_TRUE(heldWhilePacking);

    // The dropped file replaced the finished run; the history tells what the run made.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(queue().phase().isIdle());
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(queue().items().first().source.url, url(dropped));
    // Read from the history, since the drop has replaced the finished run in the queue and its
    // report went with it.
    const RunReport report = history().runReport(batch, false);
    EXPECT_EQ(report.converted, 4);
    ASSERT_EQ(report.outputs.size(), 2) << "one archive per target for the whole folder";
    // The names are sorted before they are compared, so the test does not rest on the order in
    // which the archives were made.
    QStringList archives;
    for (const QUrl &output : report.outputs) {
        EXPECT_TRUE(output.toLocalFile().endsWith(QStringLiteral(".zip")));
        EXPECT_TRUE(QFileInfo::exists(output.toLocalFile()));
        archives.append(QFileInfo(output.toLocalFile()).completeBaseName());
    }
    archives.sort();
    EXPECT_TRUE(archives[0].startsWith(QStringLiteral("First ")) && archives[1].startsWith(QStringLiteral("Second ")))
        << archives.join(u',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Out/a.png"))) << "packed outputs are in the archive";
}

TEST_F(QueueRun, LooseFilesOfOneFolderShareTheirTargetsArchive)
{
    HeldWork held;
    held.open();
    holdRuns(held);
    ConvertRecipe zipped = pngRecipe();
    zipped.packaging = ConvertRecipe::Packaging::zip;
    Preset *preset = addPreset(QStringLiteral("Zip"), zipped);
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("single.jpg"));
    const QString skipped = place(QStringLiteral("intake/image.png"), QStringLiteral("other.png"));
    takeIn({url(photo), url(skipped)});
    queue().requestPreset(preset->id());
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    const QueueModel::RunReport *report = queue().phase().report();
    // The files came in one by one and have no dropped folder in common. The folder they lie in
    // brings them together.
    ASSERT_EQ(report->outputs.size(), 1) << "two loose files in one folder share one archive";
    const QString archive = report->outputs.first().toLocalFile();
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith(QStringLiteral("Zip ")));
    // After packing, the outcome of each row points at the archive instead of the single file that
    // went into it.
    EXPECT_EQ(outputsOf(photo).first().outcome->result()->outputs, QList<QUrl>{url(archive)});
    EXPECT_EQ(outputsOf(skipped).first().outcome->result()->outputs, QList<QUrl>{url(archive)});
}

TEST_F(QueueRun, TearingDownEmptiesTheQueueAndDropsTheLateSummary)
{
    HeldWork held;
    holdRuns(held);
    queue().intake(urls(photos(2)));
    ASSERT_TRUE(settle());
    // Two jobs of 20 units, 40 in all, well above what the launcher bar needs.
    planWith({job(200'000'000), job(200'000'000)});
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(DockProgress::shared().fraction());
    // The handle is taken before the tear-down, so the test can still follow the task once the
    // queue has let go of everything.
    const QueueTaskHandle run = queue().runTask();
    ASSERT_TRUE(run);
    // The gate is still shut, so the run is cut off with its jobs unfinished.
    queue().tearDown();
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_TRUE(queue().phase().isIdle());
    EXPECT_FALSE(DockProgress::shared().fraction());
    // The task ends once the run's summary has reached the queue (the runner alone says nothing
    // before its thread has begun the run).
    ASSERT_TRUE(waitUntil([&] { return run->isFinished(); }, 60000));
    EXPECT_TRUE(run->isCancelled());
    EXPECT_TRUE(queue().phase().isIdle()) << "the late summary changes nothing";
    // Nothing is listed in the history either: the summary that came too late was not recorded.
    EXPECT_TRUE(Testing::listedRuns(history()).isEmpty());
}

namespace {

// A picture of pure noise, which no encoder can make small.
void writeNoise(const QString &path, int width, int height, quint32 seed = 7, const char *format = "JPG")
{
    // Three bytes a pixel. A scan line may be longer than that, as Qt pads it to a multiple of
    // four bytes, so the inner loop stops at width x 3: for 10 pixels it fills 30 bytes of 32.
    QImage image(width, height, QImage::Format_RGB888);
    // A fixed seed gives the same pixels each time, and different seeds give different pictures of
    // one size.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(random.bounded(256));
    }
    // A failed assertion leaves this helper but not the test that called it, which then goes on
    // without the file.
    ASSERT_TRUE(image.save(path, format, 95));
}

// Uses the default seed, so two pictures of the same size are alike.
void writeNoiseJPEG(const QString &path, int width, int height)
{
    writeNoise(path, width, height);
}

ConvertRecipe budgetRecipe(const char *output, qint64 bytes, ConvertRecipe::Metadata metadata)
{
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.output = ConvertRecipe::Output::type(QString::fromLatin1(output));
    // No resizing by the recipe itself, so a smaller picture can come only from the byte budget.
    recipe.resize = ConvertRecipe::Resize::none();
    recipe.destination = ConvertRecipe::Destination::mirror(QStringLiteral("out"));
    recipe.metadata = metadata;
    recipe.quality = ConvertRecipe::Quality::targetBytes(bytes);
    return recipe;
}

} // namespace

// A budget shared by tiny pictures and a large one: the tiny ones are not crushed to pay for the
// large one, and the large one, which cannot get under its share, is never reported within it.
TEST_F(QueueRun, ASharedBudgetNeverCrushesSmallPicturesToPayForALargeOne)
{
    QDir().mkpath(work(QStringLiteral("batch")));
    const QString large = work(QStringLiteral("batch/large.jpg"));
    writeNoiseJPEG(large, 1200, 900);
    QStringList tiny;
    for (int i = 0; i < 3; ++i) {
        tiny << work(QStringLiteral("batch/tiny%1.jpg").arg(i));
        writeNoiseJPEG(tiny.last(), 8, 8);
    }
    Preset *budget = addPreset(QStringLiteral("Small WebP"), budgetRecipe("org.webmproject.webp", 20'000,
                                                                           ConvertRecipe::Metadata::stripAll));
    // Hides the fixture's method of the same name within this test.
    QList<QUrl> urls;
    for (const QString &path : tiny + QStringList{large})
        urls << url(path);
    takeIn(urls);
    // Swaps the default preset of the loose images for the budget one. The large picture and the
    // tiny ones are in that one group and so share the budget.
    queue().replaceTarget(store().defaultPreset(InputKind::image)->id(), budget->id(),
                          QueueGroup::Key::convertible(JobUnit::files(), InputKind::image));
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun(120000));

    for (const QString &path : tiny) {
        const QList<QueueOutput> outputs = outputsOf(path);
        ASSERT_EQ(outputs.size(), 1);
        ASSERT_TRUE(outputs[0].outcome);
        const ConversionResult *result = outputs[0].outcome->result();
        // The skip reason is read only when the assertion fails, which is when there is no result
        // and a reason takes its place.
        ASSERT_TRUE(result) << path.toStdString() << ": " << outputs[0].outcome->skipReason()->stableString().toStdString();
        ASSERT_EQ(result->outputs.size(), 1);
        const auto header = ImageLibrary::readHeader(result->outputs[0].toLocalFile(), false);
        ASSERT_TRUE(header);
        // The full 8 x 8 pixels show that nothing was shrunk.
        EXPECT_EQ(QSize(header->width, header->height), QSize(8, 8)) << "shrunk to pay for another file";
        EXPECT_FALSE(result->shortOfTarget);
    }
    const QList<QueueOutput> big = outputsOf(large);
    ASSERT_TRUE(big.size() == 1 && big[0].outcome);
    const ConversionJob *job = big[0].preview.plannedJob();
    ASSERT_TRUE(job && job->targetBytes);
    // Three tiny files at no more than 1024 bytes each leave at least 20,000 - 3,072 = 16,928
    // bytes for the large one.
    EXPECT_GE(*job->targetBytes, 20'000 - 3 * 1024) << "the tiny files take no more than their own size";
    // Both endings are allowed, as the encoder decides how far the noise can be pressed: a result,
    // marked short if it is over its share, or a skip because the target was out of reach.
    if (const ConversionResult *result = big[0].outcome->result()) {
        if (result->outputBytes > *job->targetBytes) {
            EXPECT_TRUE(result->shortOfTarget) << "over its share yet reported within it";
        }
    } else {
        EXPECT_EQ(*big[0].outcome->skipReason(), SkipReason::targetUnreachable());
    }
}

// A budget below what the batch can reach at all: each file's share is less than its smallest
// honest output. No picture is crushed to a few pixels to fit and called converted: a small one is
// shrunk no further than a picture can be, and is then short of its share, or could not be brought
// under it when no smaller than its source.
TEST_F(QueueRun, ABudgetBelowWhatTheBatchCanReachCrushesNoPictureToAFewPixels)
{
    // Whether AVIF can be written depends on the image plug-ins installed, so the test is skipped
    // where it cannot.
    if (!writableImageTypes().contains(*UTType::fromIdentifier(QStringLiteral("public.avif"))))
        GTEST_SKIP() << "no AVIF encoder here";
    const QString folder = work(QStringLiteral("starved"));
    QDir().mkpath(folder);
    QStringList tiny;
    // Noise, which no encoder makes smaller than its pixels.
    for (int i = 0; i < 10; ++i) {
        tiny << folder + QStringLiteral("/tiny%1.png").arg(i);
        // Each picture gets its own seed and so its own pixels. One holds 24 x 24 x 3 = 1,728
        // bytes of noise, ten of them 17,280, against a budget of 5,000 for the whole batch.
        writeNoise(tiny.last(), 24, 24, quint32(31 + i), "PNG");
    }
    const QString large = folder + QStringLiteral("/large.jpg");
    writeNoiseJPEG(large, 400, 300);
    Preset *preset = addPreset(QStringLiteral("Starved"),
                               budgetRecipe("public.avif", 5'000, ConvertRecipe::Metadata::stripLocation));
    QList<QUrl> urls;
    for (const QString &path : tiny + QStringList{large})
        urls << url(path);
    // The preset is asked for before the files arrive, so the first plan is already made for it.
    queue().requestPreset(preset->id());
    queue().intake(urls);
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun(240000));

    for (const QString &path : tiny) {
        const QList<QueueOutput> outputs = outputsOf(path);
        ASSERT_TRUE(outputs.size() == 1 && outputs[0].outcome) << path.toStdString();
        if (const ConversionResult *result = outputs[0].outcome->result()) {
            const auto header = ImageLibrary::readHeader(result->outputs.value(0).toLocalFile(), false);
            ASSERT_TRUE(header) << path.toStdString();
            // The pictures are square, so the width is also the long edge that the solver limits.
            EXPECT_GE(header->width, TargetSizeSolver::kLeastLongEdge) << path.toStdString() << ": crushed to fit and called converted";
        } else {
            EXPECT_EQ(*outputs[0].outcome->skipReason(), SkipReason::targetUnreachable()) << path.toStdString();
        }
    }
}

// Tiny pictures whose smallest output is larger than the source (the container and its technical
// metadata alone outweigh 64 pixels) beside larger pictures under one budget: each tiny one converts
// alone, so in the batch too, at its own size; nothing that converts alone fails beside the others.
TEST_F(QueueRun, TinyPicturesConvertAtTheirOwnSizeBesideLargeOnesUnderOneBudget)
{
    struct Case
    {
        const char *output;
        qint64 budget;
    };
    // The same budget for three formats, so that the containers, which differ in their fixed
    // overhead, are the one thing that changes.
    const Case cases[] = {{"public.avif", 40'000}, {"public.jpeg", 40'000}, {"public.heic", 40'000}};
    const QList<UTType> writable = writableImageTypes();
    for (const Case &c : cases) {
        const QString label = QString::fromLatin1(c.output);
        SCOPED_TRACE(c.output);
        if (!writable.contains(*UTType::fromIdentifier(label)))
            continue; // no encoder for it here (HEIC needs libheif's x265 plug-in)
        const QString folder = work(QStringLiteral("budget-") + label);
        QDir().mkpath(folder);
        QStringList tiny;
        for (int i = 0; i < 6; ++i) {
            tiny << folder + QStringLiteral("/tiny%1.png").arg(i);
            // PNG keeps the noise exactly, and 8 x 8 pixels are 192 bytes of it: the fixed parts
            // of an output file weigh more than the picture.
            writeNoise(tiny.last(), 8, 8, quint32(11 + i), "PNG");
        }
        QStringList large;
        for (int i = 0; i < 2; ++i) {
            large << folder + QStringLiteral("/large%1.jpg").arg(i);
            QImage gradient(1600, 1200, QImage::Format_RGB888);
            // Smooth gradients compress well, unlike noise, so the large pictures can meet their
            // shares. The shift by i x 64 in the blue channel keeps the two from being alike.
            for (int y = 0; y < gradient.height(); ++y)
                for (int x = 0; x < gradient.width(); ++x)
                    gradient.setPixel(x, y, qRgb(x * 255 / 1600, y * 255 / 1200, (x + y + i * 64) % 256));
            ASSERT_TRUE(gradient.save(large.last(), "JPG", 90));
        }
        ConvertRecipe recipe = budgetRecipe(c.output, c.budget, ConvertRecipe::Metadata::stripLocation);
        // Brings the large pictures from 1600 to 1200 pixels, while the tiny ones lie far below
        // the limit and should stay at 8.
        recipe.resize = ConvertRecipe::Resize::longEdge(1200);
        recipe.destination = ConvertRecipe::Destination::mirror(QStringLiteral("out"));
        Preset *preset = addPreset(QStringLiteral("Budget ") + label, recipe);

        // Empties the queue of the previous format's finished run, so that each round plans and
        // shares its budget among its own eight files.
        queue().clear();
        QList<QUrl> urls;
        for (const QString &path : tiny + large)
            urls << url(path);
        queue().requestPreset(preset->id());
        queue().intake(urls);
        ASSERT_TRUE(settle());
        qint64 shared = 0;
        for (const QString &path : tiny + large) {
            // The preview is copied into a local because the job pointer taken from it next must
            // not outlive it.
            const QueueItemPreview preview = outputsOf(path).value(0).preview;
            const ConversionJob *job = preview.plannedJob();
            ASSERT_TRUE(job && job->targetBytes)
                << path.toStdString() << ": " << preview.value.index() << " "
                << (preview.skipReason() ? preview.skipReason()->stableString().toStdString() : "");
            shared += *job->targetBytes;
        }
        // Summed over all eight files: a share raised for a tiny picture has to be taken from the
        // others, not added on top.
        EXPECT_LE(shared, c.budget) << "the shares stay within the budget";
        queue().startRun(QUuid::createUuid());
        ASSERT_TRUE(finishRun(240000));

        for (const QString &path : tiny + large) {
            const QList<QueueOutput> outputs = outputsOf(path);
            ASSERT_TRUE(outputs.size() == 1 && outputs[0].outcome) << path.toStdString();
            const ConversionResult *result = outputs[0].outcome->result();
            ASSERT_TRUE(result) << path.toStdString() << ": "
                                << outputs[0].outcome->skipReason()->stableString().toStdString();
            if (tiny.contains(path)) {
                // An unreadable output falls back to an empty header, so the comparison fails with
                // the path in its message instead of stopping on a missing value.
                EXPECT_EQ(ImageLibrary::readHeader(result->outputs.value(0).toLocalFile(), false)
                              .value_or(ImageLibrary::Header{})
                              .width,
                          8)
                    << path.toStdString() << ": crushed to pay for the others";
                EXPECT_FALSE(result->shortOfTarget) << path.toStdString();
            }
        }
    }
}

// Small photos that carry a location must be rewritten to lose it: their shares are not held to
// their own sizes, so a roomy budget converts them.
TEST_F(QueueRun, PhotosWhoseLocationMustGoAreNotHeldToTheirOwnSizeUnderABudget)
{
    QDir().mkpath(work(QStringLiteral("trip")));
    QStringList photos;
    for (int i = 0; i < 2; ++i) {
        photos << work(QStringLiteral("trip/spot%1.jpg").arg(i));
        // A small, tightly compressed copy of a geotagged photo that keeps its location.
        ImagePipeline::Request request;
        request.source = Testing::fixturePath(QStringLiteral("engine/located.jpg"));
        request.outputType = UTType::jpeg();
        // The long edges are 40 and 48 pixels, so the two files differ.
        request.maxPixelSize = 40 + i * 8;
        // Low quality makes the sources small for their pixels. A rewritten copy can then come out
        // larger than its source, which a share held to the source's size would not allow.
        request.quality = 0.2;
        request.metadata = ConvertRecipe::Metadata::keepAll;
        ASSERT_TRUE(ImagePipeline::convert(request, ImagePipeline::Sink::file(photos.last())));
        // Makes sure that the location survived the first conversion; without it the check at the
        // end would pass for nothing.
        ASSERT_TRUE(ConversionExecutor::hasLocationMetadata(photos.last(), InputKind::image));
    }
    // 18 x 1,048,576 bytes, far more than two such small pictures need.
    Preset *email = addPreset(QStringLiteral("Mail"), budgetRecipe("public.jpeg", 18'874'368,
                                                                   ConvertRecipe::Metadata::stripLocation));
    takeIn({url(photos[0]), url(photos[1])});
    queue().replaceTarget(store().defaultPreset(InputKind::image)->id(), email->id(),
                          QueueGroup::Key::convertible(JobUnit::files(), InputKind::image));
    ASSERT_TRUE(settle());
    for (const QString &path : photos) {
        const ConversionJob *job = outputsOf(path).first().preview.plannedJob();
        ASSERT_TRUE(job && job->targetBytes);
        // The share must lie above the file's own size. This is the difference from a file that
        // could be kept as it is when its output grows.
        EXPECT_GT(*job->targetBytes, QFileInfo(path).size());
    }
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    for (const QString &path : photos) {
        const QList<QueueOutput> outputs = outputsOf(path);
        ASSERT_TRUE(outputs.size() == 1 && outputs[0].outcome);
        const ConversionResult *result = outputs[0].outcome->result();
        ASSERT_TRUE(result) << outputs[0].outcome->skipReason()->stableString().toStdString();
        ASSERT_EQ(result->outputs.size(), 1);
        EXPECT_FALSE(ConversionExecutor::hasLocationMetadata(result->outputs[0].toLocalFile(), InputKind::image));
    }
}
