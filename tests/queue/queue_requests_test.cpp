// Requests from outside the window (opened files, the file manager's requests), the long-run
// announcement, undo, and the folder-access notice.
#include "queue_test_support.h"

#include "platform/localization.h"
#include "platform/localized_count.h"
#include "platform/trash.h"
#include "queue/window_requests.h"
#include "recipes/formatting.h"

#include <QSignalSpy>
#include <QTimer>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

// Each test starts with an open gate installed for runs, a fresh spy on the window's presentation
// and no decided phase. request() sends files the way an outside caller does and keeps the phase
// seen at the moment of decision, so a test can tell "it ran", "it only queued" and "it showed the
// window" apart.
class QueueRequests : public QueueFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since queue() and holdRuns() belong to it. The gate is
        // opened before it is installed, so a run started by a request goes straight through and
        // finishRun() can be awaited without releasing anything. Tests that need a run to stay
        // under way install a closed HeldWork of their own in its place.
        QueueFixture::SetUp();
        m_held.open();
        holdRuns(m_held);
        // WindowRequests::shared() is one object for the whole process, so the spy is made anew
        // for each test and counts from zero.
        m_presented = std::make_unique<QSignalSpy>(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    }

    // Sends a request and waits until it has decided. The phase it left is kept: a run it started
    // may have ended by the time the wait returns.
    bool request(const QList<QUrl> &urls, const std::optional<QUuid> &presetID)
    {
        // The flag is shared with the callback because the wait below can give up first. A
        // callback that came later would then write to a flag that still exists, not to a dead
        // local.
        auto decided = std::make_shared<bool>(false);
        // Emptied first, so a request that never decides cannot leave the phase of an earlier one
        // to be read as its own.
        m_decidedPhase.reset();
        queue().handleRequest(urls, presetID, [this, decided] {
            *decided = true;
            // Copied inside the callback, before the event loop turns again; read after the wait,
            // a short run could already show as finished.
            m_decidedPhase = queue().phase();
        });
        // False means the time limit passed without a decision, which is why callers assert on the
        // result.
        return waitUntil([&] { return *decided; }, 20000);
    }

    Preset *imagePreset()
    {
        // Limited to images on purpose: the PDFs and clips in these tests are the files the preset
        // does not fit.
        ConvertRecipe recipe = pngRecipe();
        recipe.appliesTo = {InputKind::image};
        return addPreset(QStringLiteral("Images"), recipe);
    }

    // Counts from SetUp on, so a test that sends two requests sees their sum.
    int presented() const { return int(m_presented->count()); }

    HeldWork m_held;
    std::unique_ptr<QSignalSpy> m_presented;
    // Empty until a request has decided, and again from the start of the next one.
    std::optional<QueueModel::Phase> m_decidedPhase;
};

} // namespace

// One file already waits in the queue, so the request may only add to it. Of the three rows at the
// end, new.jpg alone gets the preset: new.pdf does not fit it, and queued.jpg would fit but did
// not come with the request.
TEST_F(QueueRequests, ABusyQueueTakesTheFilesInGivesThePresetToThoseItFitsAndRunsNothing)
{
    Preset *preset = imagePreset();
    const QString queued = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("queued.jpg"));
    queue().intake({url(queued)});
    ASSERT_TRUE(settle());
    // Kept to show that the waiting row is the same item afterwards, not one taken in again from
    // the same path.
    const QUuid queuedID = queue().items().first().id;

    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("new.jpg"));
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("new.pdf"));
    ASSERT_TRUE(request({url(photo), url(pdf)}, preset->id()));
    EXPECT_EQ(presented(), 1);
    ASSERT_TRUE(settle());
    // Checked once planning has settled, because a run that waited for the plan would not show any
    // earlier.
    EXPECT_TRUE(queue().phase().isIdle()) << "nothing runs";
    ASSERT_EQ(queue().items().size(), 3);
    for (const QueueItem &item : queue().items()) {
        const QString path = item.source.url.toLocalFile();
        if (path == photo) {
            // The preset is set on the item itself, which leaves the targets of its group, and so
            // of queued.jpg, as they were.
            EXPECT_EQ(item.targetOverride, QList<QUuid>{preset->id()});
        } else {
            EXPECT_FALSE(item.targetOverride.has_value()) << path.toStdString();
        }
        if (path == queued) {
            EXPECT_EQ(item.id, queuedID);
        }
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(outputsOf(photo).first().targetID, preset->id()) << "replanned with the item's own target";
}

// With nothing queued and no preset named, the request scans, plans and runs without the window.
// The second half sends another request while the finished run is still shown, which must start
// over and not add to the old rows.
TEST_F(QueueRequests, AnEmptyQueueConvertsAtOnceInANewBatchWithEachGroupsDefault)
{
    const QString folder = work(QStringLiteral("Opened"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Opened/a.jpg"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Opened/sub/b.jpg"));
    const QString loose = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("loose.jpg"));

    ASSERT_TRUE(request({url(folder), url(loose)}, std::nullopt));
    ASSERT_TRUE(m_decidedPhase);
    ASSERT_TRUE(m_decidedPhase->isRunning()) << "waited for the folder's scan and planning, then ran";
    // Three files: a.jpg and sub/b.jpg from the folder, which is scanned through its subfolders,
    // and loose.jpg. A decision made before the scan had ended would give a smaller total.
    EXPECT_EQ(m_decidedPhase->runningState()->total, 3);
    EXPECT_EQ(presented(), 0);
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(queue().phase().report()->converted, 3);
    const QUuid defaultID = store().defaultPreset(InputKind::image)->id();
    for (const QueueGroup &group : queue().groups())
        EXPECT_EQ(group.targetIDs, QList<QUuid>{defaultID});
    const QUuid firstBatch = queue().phase().report()->batchID;
    // Kept as the batch to compare with: after the second request, undo must offer the newer batch
    // and no longer this one.
    EXPECT_EQ(queue().latestUndoableBatchID(), firstBatch);

    // A second request on the finished run replaces it and runs in a batch of its own.
    const QString next = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("next.jpg"));
    ASSERT_TRUE(request({url(next)}, std::nullopt));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(finishRun());
    // One row and not four: the three files of the finished run left the queue when the new
    // request came.
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(queue().items().first().source.url, url(next));
    EXPECT_NE(queue().phase().report()->batchID, firstBatch);
    EXPECT_EQ(queue().latestUndoableBatchID(), queue().phase().report()->batchID);
}

// No file fits the preset, so there is nothing to run, and the window is shown so that the reasons
// can be read.
TEST_F(QueueRequests, AnEmptyQueueWithAPresetForNoneOfTheFilesSkipsThemAllAndShowsTheWindow)
{
    Preset *preset = imagePreset();
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("a.pdf"));
    const QString clip = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("b.mp4"));
    ASSERT_TRUE(request({url(pdf), url(clip)}, preset->id()));
    EXPECT_EQ(presented(), 1);
    EXPECT_TRUE(queue().phase().isIdle());
    ASSERT_EQ(queue().items().size(), 2);
    for (const QueueItem &item : queue().items()) {
        EXPECT_FALSE(item.isPlannable);
        ASSERT_EQ(item.outputs.size(), 1);
        // A skipped file still has one output to carry its reason. It stands under the placeholder
        // target, not under the preset that turned it away.
        EXPECT_EQ(item.outputs.first().targetID, QueueOutput::placeholderTargetID());
        // The reason carries the file's own type identifier, so the PDF and the clip have
        // different previews and each is compared with its own.
        EXPECT_EQ(item.outputs.first().preview,
                  QueueItemPreview::skipped(SkipReason::notThisPresetsSource(item.source.type.identifier())));
    }
}

// The queue is empty and a.jpg fits the preset, which without the preference would start a run.
// With it the same request stops at the plan: the photo has a job ready, the phase stays idle and
// the window comes up.
TEST_F(QueueRequests, TheShowOnDropPreferencePlansWithThePresetAndShowsTheWindowInstead)
{
    defaults().set(QStringLiteral("tamble.showWindowOnDrop"), true);
    Preset *preset = imagePreset();
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("b.pdf"));
    ASSERT_TRUE(request({url(photo), url(pdf)}, preset->id()));
    EXPECT_EQ(presented(), 1);
    EXPECT_TRUE(queue().phase().isIdle());
    ASSERT_EQ(outputsOf(photo).size(), 1);
    EXPECT_EQ(outputsOf(photo).first().targetID, preset->id());
    EXPECT_TRUE(outputsOf(photo).first().preview.plannedJob());
    EXPECT_EQ(outputsOf(pdf).first().targetID, QueueOutput::placeholderTargetID()) << "the PDF is not the preset's";
}

// The request is sent from inside the packing of a zip run and must not decide until that has
// ended. Had it decided during packing, the flag would stay true and the wait below would fail.
TEST_F(QueueRequests, ARequestDuringZipPackingWaitsForThePackingToEnd)
{
    ConvertRecipe zipped = pngRecipe();
    zipped.packaging = ConvertRecipe::Packaging::zip;
    Preset *preset = addPreset(QStringLiteral("Zip"), zipped);
    takeIn({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    queue().requestPreset(preset->id());
    ASSERT_TRUE(settle());

    const QString later = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("later.jpg"));
    bool sent = false;
    // Starts as true, so it turns false only when the callback has run and found no packing under
    // way.
    bool packingWhenDecided = true;
    QObject::connect(&queue(), &QueueModel::isPackingChanged, &queue(), [&] {
        // The signal also comes when packing ends, and again if a later run packs; both checks
        // together let a single request out.
        if (!queue().isPacking() || sent)
            return;
        sent = true;
        // Arrives on a later turn of the event loop, as requests do.
        QTimer::singleShot(0, &queue(), [&] {
            // A failed assertion here leaves just this lambda. The request is then never sent, and
            // the wait in the test body fails in its turn.
            ASSERT_TRUE(queue().isPacking());
            queue().handleRequest({url(later)}, std::nullopt, [&] { packingWhenDecided = queue().isPacking(); });
        });
    });
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(waitUntil([&] { return sent && !packingWhenDecided; }));
    // The run awaited here is the one the request started, as the zip run was over when it
    // decided.
    ASSERT_TRUE(finishRun());
    ASSERT_EQ(queue().items().size(), 1) << "the request came after the packed run and replaced it";
    EXPECT_EQ(queue().items().first().source.url, url(later));
}

// The limit is tested from both sides without large files: a real planned job is copied, its
// source size is overwritten and it is handed back as a plan answer. The figures imply 10,000,000
// bytes of work a second, so 199,000,000 bytes give 19.9 s and stay quiet, while 200,000,000 give
// exactly 20 s and are announced.
TEST_F(QueueRequests, OnlyALongRunIsAnnouncedOnTheWorkingCard)
{
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    QSignalSpy card(&queue(), &QueueModel::workingCardRequested);
    const QUuid target = queue().groups().first().targetIDs.first();
    const auto planWithBytes = [&](qint64 bytes) {
        // A copy of the job the queue holds now, so everything but the source size stays as the
        // planner made it.
        ConversionJob job = queue().items().first().jobs().first();
        job.sources.first().byteSize = bytes;
        ConversionPlanner::Previews answer;
        // An answer is keyed first by the source's standardized URL and then by target, so both
        // must match the queued item for the size to reach it.
        answer[ConversionPlanner::standardizedURL(queue().items().first().source.url)][target] = QueueItemPreview::job(job);
        queue().applyPlan(answer);
    };

    planWithBytes(199'000'000); // 19.9 s of estimated work
    queue().announceLongRun();
    EXPECT_EQ(card.count(), 0);

    planWithBytes(200'000'000); // 20.0 s
    queue().announceLongRun();
    // Still one signal after two calls: the first, just under the limit, sent none. The signal
    // carries 1 for the single file queued and the duration as text.
    ASSERT_EQ(card.count(), 1);
    EXPECT_EQ(card.first().at(0).toInt(), 1);
    EXPECT_EQ(card.first().at(1).toString(), aboutDuration(20.0));
}

// Follows one batch through its whole undo: nothing to take back, one batch offered, its output
// gone, its file queued again, and nothing offered once more.
TEST_F(QueueRequests, UndoTakesBackTheNewestBatchOfThisLaunchAndKeepsItsFilesQueuedForAnotherRun)
{
    // Short enough for the last line to see the confirmation go away by itself.
    queue().undoConfirmationLifetime = std::chrono::milliseconds(300);
    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::nothing()) << "nothing to undo yet";

    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    ASSERT_TRUE(request({url(photo)}, std::nullopt));
    ASSERT_TRUE(finishRun());
    const QUuid batch = queue().phase().report()->batchID;
    const QList<QUrl> outputs = queue().phase().report()->outputs;
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(queue().latestUndoableBatchID(), batch);

    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::reverted());
    EXPECT_FALSE(QFileInfo::exists(outputs.first().toLocalFile())) << "the output went to the Trash";
    EXPECT_TRUE(QFileInfo::exists(photo));
    // Read directly after the undo, before any wait lets the 300 ms run out.
    EXPECT_EQ(queue().undoConfirmation(), localizedCount("main.notice.undone %lld", 1, 1));
    // The finished run gives way to its file, queued again and planned afresh for another run.
    EXPECT_FALSE(queue().phase().report());
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(queue().items().first().source.url, url(photo));
    // While its output existed the file would have been planned away as already converted; a
    // runnable count above zero shows that the new plan was made after the output had gone.
    EXPECT_GT(queue().runnableItemCount(), 0) << "its output is gone: it converts again";
    EXPECT_FALSE(queue().latestUndoableBatchID().has_value()) << "an undone batch is not offered again";
    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::nothing());
    EXPECT_TRUE(waitUntil([&] { return !queue().undoConfirmation(); }));
}

TEST_F(QueueRequests, UndoKeepsEveryRowQueuedWhileTheFilesArePlannedAgain)
{
    // A window that saw the queue empty for a moment shrank to the drop well and grew back.
    const QString folder = work(QStringLiteral("Trip"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Trip/a.jpg"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Trip/sub/b.jpg"));
    const QString loose = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("loose.jpg"));
    ASSERT_TRUE(request({url(folder), url(loose)}, std::nullopt));
    ASSERT_TRUE(finishRun());
    ASSERT_EQ(queue().phase().report()->converted, 3);
    const auto sources = [this] {
        QStringList paths;
        for (const QueueItem &item : queue().items())
            paths.append(item.source.url.toLocalFile());
        // Sorted because the test is about which rows are there, not about their order after the
        // undo.
        paths.sort();
        return paths;
    };
    const QStringList before = sources();
    const QList<QUrl> roots = queue().folderRoots();
    ASSERT_EQ(before.size(), 3);

    // Once true it stays true. The state at the end cannot show a gap that has closed again, so it
    // is looked for at every change signal.
    bool wentEmpty = false;
    // Empty means no rows and no folder roots. Either list may be empty alone for a moment without
    // the queue counting as empty.
    const auto watch = [&] { wentEmpty = wentEmpty || (queue().items().isEmpty() && queue().folderRoots().isEmpty()); };
    const QMetaObject::Connection items = QObject::connect(&queue(), &QueueModel::itemsChanged, watch);
    const QMetaObject::Connection folders = QObject::connect(&queue(), &QueueModel::folderRootsChanged, watch);
    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::reverted());
    EXPECT_FALSE(queue().phase().report());
    // Checked before settle(), so the rows must still be there when undo() returns and not just
    // come back with the new plan.
    EXPECT_EQ(sources(), before) << "the rows stay while they are planned again";
    ASSERT_TRUE(settle());
    // The watcher refers to a local of this test, while the queue belongs to the fixture and
    // outlives the test body.
    QObject::disconnect(items);
    QObject::disconnect(folders);

    EXPECT_FALSE(wentEmpty) << "the queue was empty for a moment";
    EXPECT_EQ(sources(), before);
    EXPECT_EQ(queue().folderRoots(), roots);
    EXPECT_EQ(queue().runnableItemCount(), 3) << "every file converts again";
    for (const QueueItem &item : queue().items())
        EXPECT_FALSE(item.isFinished()) << item.source.url.toLocalFile().toStdString();
}

TEST_F(QueueRequests, ANewerUndoConfirmationIsNotCutShortByAnOlderTimer)
{
    // The first confirmation's timer runs out while the second (given a long life) still shows: a
    // timer of the test's own, due after it, tells when it has.
    const auto olderTimerHasRunOut = [] {
        bool due = false;
        // Started after the 100 ms timer and 50 ms longer, so when it fires the older one has been
        // due for some time.
        QTimer::singleShot(150, [&due] { due = true; });
        return waitUntil([&] { return due; }, 20000);
    };
    const QString second = localizedCount("main.notice.undone %lld", 2, 2);
    // In the second round both confirmations have the same text, so a timer that compared texts to
    // see whether its own still shows would wrongly end the newer one.
    for (int first : {1, 2}) { // another count, then the same text twice
        queue().undoConfirmationLifetime = std::chrono::milliseconds(100);
        queue().showUndoConfirmation(first);
        // The lifetime counts from the moment a confirmation is shown, so changing it here leaves
        // the first timer at 100 ms and gives the second message a minute, far beyond the wait.
        queue().undoConfirmationLifetime = std::chrono::minutes(1);
        queue().showUndoConfirmation(2);
        ASSERT_TRUE(olderTimerHasRunOut());
        EXPECT_EQ(queue().undoConfirmation(), second) << first;
    }
    // Its own timer does end it.
    queue().undoConfirmationLifetime = std::chrono::milliseconds(100);
    queue().showUndoConfirmation(2);
    EXPECT_TRUE(waitUntil([&] { return !queue().undoConfirmation(); }));
}

TEST_F(QueueRequests, APartialUndoKeepsTheFinishedRunAndSaysWhatWasLeft)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    ASSERT_TRUE(request({url(photo)}, std::nullopt));
    ASSERT_TRUE(finishRun());

    // A file where the Trash folder should be: nothing can go to the Trash.
    const QString trash = Trash::homeTrash();
    // Stops the test only if a Trash folder exists and cannot be removed; a missing one is fine,
    // as the path is then free for the file.
    ASSERT_FALSE(QFileInfo::exists(trash) && QFileInfo(trash).isDir() && !QDir(trash).removeRecursively());
    Testing::writeFile(trash, "not a folder");
    const auto outcome = queue().undo();
    // Removed before the first check, so the Trash path is free again whichever of them fails.
    QFile::remove(trash);

    // The batch had one output: zero were taken back, and the notice counts the one that was left.
    EXPECT_EQ(outcome, QueueModel::UndoOutcome::partial(0));
    EXPECT_EQ(queue().undoNotice(), localizedCount("history.undo.partial %lld", 1, 1));
    EXPECT_TRUE(queue().phase().report()) << "the finished run stays";
    EXPECT_FALSE(queue().undoConfirmation());
}

TEST_F(QueueRequests, UndoLeavesTheRunningBatchAlone)
{
    HeldWork held;
    // Takes the place of the open gate from SetUp, so the run is surely still under way when undo
    // is asked for its batch by id.
    holdRuns(held);
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    EXPECT_EQ(queue().undo(batch), QueueModel::UndoOutcome::nothing());
    held.open();
    ASSERT_TRUE(finishRun());
}

TEST_F(QueueRequests, FolderAccessIsNeededForAnUnwritableOutputFolderAndNamesIt)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    queue().intake({url(photo)});
    ASSERT_TRUE(settle());
    EXPECT_FALSE(queue().needsFolderAccess());
    EXPECT_EQ(queue().unwritableOutputFolder(), std::nullopt);

    const QUuid target = queue().groups().first().targetIDs.first();
    const QUrl key = ConversionPlanner::standardizedURL(url(photo));
    // Puts one preview in place of the photo's plan, so each case below is judged by that preview
    // alone.
    const auto plan = [&](const QueueItemPreview &preview) {
        ConversionPlanner::Previews answer;
        answer[key][target] = preview;
        queue().applyPlan(answer);
    };
    // An output the planner skipped says so on its own row; only sources turned away at intake
    // (which Try Again takes in again) raise the notice.
    plan(QueueItemPreview::skipped(SkipReason::permissionDenied()));
    EXPECT_FALSE(queue().needsFolderAccess());

    // /proc takes no new file, not even from root. A folder still to be made is judged by the
    // nearest one that exists, which is the one named.
    ConversionJob job;
    // Built from nothing but an id and an output address: the folder of the output is what decides
    // here, not the source.
    job.id = QUuid::createUuid();
    job.output.url = QUrl::fromLocalFile(QStringLiteral("/proc/Tamble/a.png"));
    plan(QueueItemPreview::job(job));
    EXPECT_TRUE(queue().needsFolderAccess());
    EXPECT_EQ(queue().unwritableOutputFolder(), QStringLiteral("/proc"));

    // This Tamble folder does not exist either, but its nearest existing parent is the test's own
    // writable folder, so a folder still to be made is no reason to ask for access.
    job.output.url = QUrl::fromLocalFile(QFileInfo(photo).dir().filePath(QStringLiteral("Tamble/a.png")));
    plan(QueueItemPreview::job(job));
    EXPECT_FALSE(queue().needsFolderAccess());
}

// Only files turned away at intake are taken in again. The text file is turned away a second time,
// so its new id is what shows that the retry reached it.
TEST_F(QueueRequests, AfterTheGrantTheUnplannableFilesAreTakenInAgain)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    queue().intake({url(photo), url(notes)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 2);
    const QUuid photoID = queue().items().first().id;
    const QUuid notesID = queue().items().last().id;
    ASSERT_FALSE(queue().items().last().isPlannable);

    QSignalSpy access(&queue(), &QueueModel::folderAccessChanged);
    queue().retryAfterFolderGrant();
    EXPECT_EQ(access.count(), 1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 2);
    EXPECT_EQ(queue().items().first().id, photoID) << "planned items stay as they were";
    EXPECT_EQ(queue().items().last().source.url, url(notes));
    EXPECT_NE(queue().items().last().id, notesID) << "taken in anew";

    // During a run nothing changes.
    HeldWork held;
    // Held closed, so the second retry surely meets a run under way. The signal count must stay at
    // 1 from the first retry.
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    const QList<QueueItem> before = queue().items();
    queue().retryAfterFolderGrant();
    EXPECT_EQ(queue().items(), before);
    EXPECT_EQ(access.count(), 1);
    held.open();
    ASSERT_TRUE(finishRun());
}

TEST_F(QueueRequests, AGrantSeenAfterARunLeavesTheFinishedRunAsItWas)
{
    // A batch that held an unreadable file has finished; the permissions pane, merely looked at,
    // then reports access. The run's rows, report and undo are the user's until they close it.
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    queue().intake({url(photo), url(notes)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 2);
    ASSERT_FALSE(queue().items().last().isPlannable);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    ASSERT_NE(queue().phase().report(), nullptr);
    const QUuid batchID = queue().phase().report()->batchID;
    // Whole items are compared afterwards, so a changed id, output or state in any row would show,
    // not just a missing row.
    const QList<QueueItem> before = queue().items();

    QSignalSpy cleared(&queue(), &QueueModel::cleared);
    queue().retryAfterFolderGrant();
    ASSERT_TRUE(settle());
    ASSERT_NE(queue().phase().report(), nullptr) << "the finished run is still shown";
    EXPECT_EQ(queue().phase().report()->batchID, batchID);
    EXPECT_EQ(queue().items(), before);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(queue().latestUndoableBatchID(), batchID);
}
