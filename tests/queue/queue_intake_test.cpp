// Taking files in, clearing, removing, collapsing, requesting a preset and the store watch.
#include "queue_test_support.h"

#include <QSignalSpy>
#include <QTimer>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

// No members of its own are added; the separate name only groups these tests under one suite.
class QueueIntake : public QueueFixture
{
};

// Reduces items to the last path component, so one assertion can check both which files are queued
// and in which order, without the working folder's path.
QStringList fileNames(const QList<QueueItem> &items)
{
    QStringList names;
    for (const QueueItem &item : items)
        names.append(lastPathComponent(item.source.url));
    return names;
}

} // namespace

TEST_F(QueueIntake, FilesBecomeItemsGroupedByKindWithTheirDefaultsAndArePlanned)
{
    // The four files cover both verdicts: two images and a PDF that the queue accepts, and a text
    // file that it rejects.
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("plain.pdf"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("image.png"));

    // The spy must exist before the drop, because planning can begin while the drop is taken in
    // and an earlier signal would be missed.
    QSignalSpy planning(&queue(), &QueueModel::isPlanningChanged);
    // Five URLs give four items: notes.txt is first in the drop yet last in the list, and the
    // second photo.jpg adds nothing.
    takeIn({url(notes), url(photo), url(pdf), url(photo), url(png)});
    EXPECT_EQ(fileNames(queue().items()),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("plain.pdf"), QStringLiteral("image.png"),
                           QStringLiteral("notes.txt")}))
        << "accepted files in drop order, the same file once, rejected files after them";
    EXPECT_FALSE(queue().items().last().isPlannable);
    // A rejected file still has one output, whose target is the placeholder ID instead of a
    // preset's.
    EXPECT_EQ(queue().items().last().outputs.size(), 1);
    EXPECT_EQ(queue().items().last().outputs[0].targetID, QueueOutput::placeholderTargetID());

    const QList<QueueGroup> groups = queue().groups();
    // Four items make three groups: photo.jpg and image.png share the loose images, plain.pdf
    // stands alone, and notes.txt is in the skipped group.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].key, QueueGroup::Key::convertible(JobUnit::files(), InputKind::image));
    EXPECT_EQ(groups[0].items.size(), 2);
    EXPECT_EQ(groups[1].key, QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf));
    EXPECT_TRUE(groups[2].key.isSkipped());
    EXPECT_EQ(groups[0].targetIDs, QList<QUuid>{store().defaultPreset(InputKind::image)->id()})
        << "a new group is given its kind's default";
    EXPECT_EQ(groups[1].targetIDs, QList<QUuid>{store().defaultPreset(InputKind::pdf)->id()});

    // Planning began with the drop (and, on a busy machine, may have ended already).
    EXPECT_FALSE(planning.isEmpty());
    ASSERT_TRUE(settle());
    const QList<QueueOutput> outputs = outputsOf(photo);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs[0].targetID, store().defaultPreset(InputKind::image)->id());
    const ConversionJob *job = outputs[0].preview.plannedJob();
    // The pointer is null when an output has no planned job, so the test must stop here before
    // reading through it.
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->sources.first().url, url(photo));
    // Of the four items the rejected one is not runnable. The other three have one target each,
    // which gives three jobs as well.
    EXPECT_EQ(queue().runnableItemCount(), 3);
    EXPECT_EQ(queue().jobCount(), 3);
    EXPECT_TRUE(queue().hasTargetedGroup());

    // Pasted again, neither a rejected file nor a queued one is taken twice: one row per path.
    const QString other = place(QStringLiteral("intake/notes.txt"), QStringLiteral("other.txt"));
    // Three sorts of repeat are mixed here: notes.txt was already rejected, "./photo.jpg" spells a
    // queued path differently, and other.txt comes twice in one drop. Only other.txt adds a row,
    // so four become five. It is made from the same source file as notes.txt and is still listed,
    // so the path decides and not the content.
    takeIn({url(notes), url(work(QStringLiteral("./photo.jpg"))), url(other), url(other)});
    EXPECT_EQ(fileNames(queue().items()),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("plain.pdf"), QStringLiteral("image.png"),
                           QStringLiteral("notes.txt"), QStringLiteral("other.txt")}));
    EXPECT_FALSE(queue().items().last().isPlannable);
}

TEST_F(QueueIntake, NewFilesReplaceAFinishedRunButKnownFilesLeaveItShown)
{
    HeldWork held;
    // Opened before any run starts, so that the runs here go through to their end; this test needs
    // finished runs.
    held.open();
    holdRuns(held);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString folder = work(QStringLiteral("later"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("later/x.png"));

    queue().intake({url(a)});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    const QueueModel::Phase finished = queue().phase();

    takeIn({url(a)});
    EXPECT_EQ(queue().phase(), finished) << "only a known file: the finished run stays";
    EXPECT_EQ(queue().items().size(), 1);

    // a.jpg was in the finished run's list, so it still counts as known although that list is
    // cleared by the same drop. The result is b.jpg alone, not b.jpg and a.jpg.
    takeIn({url(b), url(a)});
    EXPECT_TRUE(queue().phase().isIdle());
    EXPECT_EQ(fileNames(queue().items()), QStringList{QStringLiteral("b.jpg")})
        << "the finished run is cleared and only the new file is queued";
    ASSERT_TRUE(settle());
    // The folder case below needs a finished run to clear, and the drop above has just replaced
    // the first one.
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());

    takeIn({url(folder)});
    // These two checks come before settling on purpose: the old list is already gone while x.png
    // is not yet listed.
    EXPECT_TRUE(queue().phase().isIdle()) << "a folder clears the finished run before its scan";
    EXPECT_TRUE(queue().items().isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(fileNames(queue().items()), QStringList{QStringLiteral("x.png")});
}

// Files on a mount that does not answer: looking at them must not hold the window.
TEST_F(QueueIntake, AStalledFileLeavesTheWindowTurningAndTheVerdictsComeInDropOrder)
{
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString stalled = place(QStringLiteral("intake/image.png"), QStringLiteral("stalled.png"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    const QString b = place(QStringLiteral("intake/image.png"), QStringLiteral("b.png"));
    // The stalled file's inspection waits until the test lets it go (a minute at most).
    struct Gate
    {
        // Guards both flags, which the test's thread and the thread that inspects the file share.
        std::mutex lock;
        std::condition_variable changed;
        // Stays true once set, so later inspections pass straight through until the test closes
        // the gate again.
        bool open = false;
        // True only while an inspection is blocked; the test polls it to know that the stall has
        // really begun.
        bool waiting = false;
    };
    // The lambdas hold this pointer by value, so the gate lives on if an inspection still uses it
    // when the test body has returned, for example after a failed ASSERT.
    auto gate = std::make_shared<Gate>();
    const auto isStalled = [gate] {
        std::lock_guard locker(gate->lock);
        return gate->waiting;
    };
    const auto release = [gate] {
        std::lock_guard locker(gate->lock);
        gate->open = true;
        gate->changed.notify_all();
    };
    FolderScanner::Inspection inspection;
    inspection.inspect = [gate](const QUrl &file) {
        if (file.fileName() == u"stalled.png") {
            // A unique_lock is needed because wait_for gives up the mutex while it sleeps.
            // Otherwise isStalled and release could never take it and the test would hang.
            std::unique_lock locker(gate->lock);
            gate->waiting = true;
            // The condition covers spurious wakeups and a release that came before the wait. When
            // the minute runs out the inspection simply goes on, so a failed test cannot block
            // this thread for good.
            gate->changed.wait_for(locker, std::chrono::minutes(1), [&] { return gate->open; });
            gate->waiting = false;
        }
        return SourceFile::inspect(file);
    };
    // Must come before the first intake, or that drop would be inspected without passing the gate.
    queue().setInspection(inspection);

    QSignalSpy scans(&queue(), &QueueModel::scanChanged);
    queue().intake({url(a), url(stalled), url(notes), url(b)});
    ASSERT_TRUE(waitUntil(isStalled));
    // Started after the drop, a timer of a whole second fires after anything the drop itself
    // timed for its first moments.
    bool firedWhileStalled = false;
    // The timer stores whether the file is stalled at the moment it fires. If it could fire only
    // after the stall was over, the flag would stay false and the wait below would fail.
    QTimer::singleShot(1000, &queue(), [&] { firedWhileStalled = isStalled(); });
    EXPECT_TRUE(waitUntil([&] { return firedWhileStalled; }))
        << "a timer fires while the stalled file is looked at";
    // a.jpg is not held by the gate, yet it is not listed ahead of the others.
    EXPECT_TRUE(queue().items().isEmpty()) << "the drop lands whole, once every verdict is in";
    EXPECT_FALSE(queue().isScanning()) << "files are no folder: no folder's scan is shown while they are looked at";
    EXPECT_EQ(scans.count(), 0) << queue().scanFolderName().toStdString();
    // Shows that the checks above were made during the stall and not after the gate's wait had run
    // out.
    EXPECT_TRUE(isStalled());
    release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(fileNames(queue().items()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("stalled.png"),
                                                       QStringLiteral("b.png"), QStringLiteral("notes.txt")}))
        << "accepted files in drop order, the rejected one after them, as one after another gives";
    EXPECT_FALSE(queue().isScanning());

    // Clearing while a drop is looked at drops it: nothing lands later.
    queue().clear();
    {
        // Without closing the gate again the second drop would pass at once, leaving no moment in
        // which to clear it. The inner block frees the mutex before the inspection needs it.
        std::lock_guard locker(gate->lock);
        gate->open = false;
    }
    queue().intake({url(stalled), url(a)});
    ASSERT_TRUE(waitUntil(isStalled));
    // The order matters: clearing comes while stalled.png is still blocked, and the release after
    // it, so the verdicts arrive for a drop that has already been given up.
    queue().clear();
    release();
    ASSERT_TRUE(settle());
    // Gives events that are still queued their turn, so that a late landing would show in the
    // check below.
    Testing::processEvents();
    EXPECT_TRUE(queue().items().isEmpty());
}

TEST_F(QueueIntake, DuringARunArrivalsAreRecordedAndClearingOrRemovingChangesNothing)
{
    HeldWork held;
    // The held work stays closed here, which keeps the run going until it is opened further down.
    holdRuns(held);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString folder = work(QStringLiteral("drop"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("drop/x.png"));

    queue().intake({url(a)});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(queue().phase().isRunning());

    const QUuid first = queue().items().first().id;
    queue().clear();
    queue().removeItems({first});
    EXPECT_EQ(queue().items().size(), 1) << "clearing and removing wait for the run's end";

    takeIn({url(b), url(folder)});
    // b.jpg has its row already, while the folder's x.png follows once the scan has found it;
    // hence the wait for a third item.
    ASSERT_EQ(queue().items().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return queue().items().size() == 3; }));

    // Opened only after both arrivals are listed. Had the run finished earlier, new files would
    // have cleared it and started a fresh list instead of joining it.
    held.open();
    ASSERT_TRUE(waitUntil([&] {
        // There may be no report yet while the run is going, so the pointer is tested first. The
        // expected three are a.jpg, b.jpg and x.png.
        const auto *report = queue().phase().report();
        return report && report->converted == 3;
    }, 30000)) << "the dropped file and the folder's file joined the run";
    const QUuid batch = queue().phase().report()->batchID;
    // If the count cannot be had, 0 takes its place and the comparison with 3 fails.
    EXPECT_EQ(history().context().countRecords({batch, std::nullopt}).value_or(0), 3) << "in the same batch";
    EXPECT_EQ(queue().latestUndoableBatchID(), batch);
}

TEST_F(QueueIntake, ClearingKeepsTheGroupTargetsAndRemovingPrunesFolderRoots)
{
    Preset *png = addPreset(QStringLiteral("PNG"), pngRecipe());
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString folder = work(QStringLiteral("Holiday"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Holiday/x.png"));
    // This key stands for images outside any folder. It covers a.jpg but not x.png, which belongs
    // to the group of its folder, so the change of target below concerns a.jpg's group.
    const auto loose = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);

    queue().intake({url(a), url(folder)});
    ASSERT_TRUE(settle());
    queue().replaceTarget(store().defaultPreset(InputKind::image)->id(), png->id(), loose);
    EXPECT_EQ(queue().folderRoots(), QList<QUrl>{url(folder)});

    QSignalSpy unchanged(&queue(), &QueueModel::itemsChanged);
    // An empty set is no change and must not be announced as one.
    queue().removeItems({});
    EXPECT_EQ(unchanged.count(), 0);

    QSet<QUuid> folderItems;
    // The IDs are collected first and removed in one call, so the list does not change while the
    // loop walks over it.
    for (const QueueItem &item : queue().items()) {
        if (item.unit.folderRoot())
            folderItems.insert(item.id);
    }
    queue().removeItems(folderItems);
    // x.png was the folder's only item, so its root goes with it; a.jpg is still queued but has no
    // root.
    EXPECT_TRUE(queue().folderRoots().isEmpty());

    bool called = false;
    queue().onFinishedRunCleared = [&] { called = true; };
    QSignalSpy cleared(&queue(), &QueueModel::cleared);
    queue().clear();
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(called) << "only a finished run calls back";

    // Clearing removed the items, yet the choice of PNG is kept under the group's key. When a.jpg
    // brings the group back, that choice wins over the default for images.
    takeIn({url(a)});
    EXPECT_EQ(queue().groups().first().targetIDs, QList<QUuid>{png->id()}) << "the group gets its earlier choice";
}

TEST_F(QueueIntake, CollapsingTogglesAndTheSkippedGroupStaysOpen)
{
    // Nothing is queued in this test: collapsing is recorded by key and does not need the group to
    // have items.
    const auto images = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
    queue().toggleCollapsed(QueueGroup::Key::skipped());
    EXPECT_TRUE(queue().collapsedGroups().isEmpty());
    queue().toggleCollapsed(images);
    EXPECT_EQ(queue().collapsedGroups(), QSet<QueueGroup::Key>{images});
    queue().toggleCollapsed(images);
    EXPECT_TRUE(queue().collapsedGroups().isEmpty());
}

TEST_F(QueueIntake, ARequestedPresetTargetsTheGroupsItAppliesTo)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString clip = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clip.mp4"));
    Preset *png = addPreset(QStringLiteral("PNG"), pngRecipe());
    queue().intake({url(photo), url(clip)});
    ASSERT_TRUE(settle());
    const auto images = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
    const auto videos = QueueGroup::Key::convertible(JobUnit::files(), InputKind::video);
    // Recorded before any request, so the later checks do not depend on which defaults the store
    // hands out.
    const QList<QUuid> videoTargets = queue().groupTargets().value(videos);
    const QList<QUuid> imageTargets = queue().groupTargets().value(images);

    QSignalSpy planning(&queue(), &QueueModel::isPlanningChanged);
    queue().requestPreset(std::nullopt);
    // A fresh ID belongs to no preset in the store and has the same effect as asking for none.
    queue().requestPreset(QUuid::createUuid());
    EXPECT_EQ(queue().groupTargets().value(images), imageTargets);
    EXPECT_EQ(planning.count(), 0) << "no preset, no replan";
    // With no known preset requested this is still true; it turns false further down, when a known
    // preset finds no group to go to.
    EXPECT_TRUE(queue().requestedPresetApplies());

    queue().requestPreset(png->id());
    // The preset replaces the group's targets and is not added to them: the list holds PNG alone.
    EXPECT_EQ(queue().groupTargets().value(images), QList<QUuid>{png->id()});
    EXPECT_EQ(queue().groupTargets().value(videos), videoTargets);
    EXPECT_TRUE(queue().requestedPresetApplies());
    EXPECT_TRUE(queue().isPlanning());
    ASSERT_TRUE(settle());
    EXPECT_EQ(outputsOf(photo).first().targetID, png->id());

    // Only the video group is left after this, and PNG does not take videos. The request itself is
    // kept, as the image that arrives below shows.
    queue().removeGroup(images);
    EXPECT_FALSE(queue().requestedPresetApplies()) << "no group of a kind the preset takes";

    const QString later = place(QStringLiteral("intake/image.png"), QStringLiteral("later.png"));
    takeIn({url(later)});
    EXPECT_EQ(queue().groupTargets().value(images), QList<QUuid>{png->id()}) << "a new group gets the requested preset";
}

TEST_F(QueueIntake, PresetEditsReplanOnceAfterTheirBurstAndNotDuringARun)
{
    Preset *png = addPreset(QStringLiteral("PNG"), pngRecipe());
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    takeIn({url(photo)});
    queue().requestPreset(png->id());
    ASSERT_TRUE(settle());
    // The handle serves as a marker: as long as it stays equal, no new replan has been started.
    const QueueTaskHandle before = queue().replanTask();

    // Each edit begins with a new PNG recipe and differs in quality alone. Saving and then setting
    // the fetched presets again brings the change to the queue by way of the store.
    auto edit = [&](int quality) {
        ConvertRecipe recipe = pngRecipe();
        recipe.quality = ConvertRecipe::Quality::manual(quality);
        png->setRecipe(recipe);
        store().save();
        store().setPresets(store().fetchPresets());
    };
    edit(50);
    edit(60);
    EXPECT_EQ(queue().replanTask(), before) << "nothing before the burst has been quiet";
    // The condition is never true, so this is a plain pause of 40 ms whose result is ignored. It
    // is shorter than the quiet time, so the next edit still belongs to the same burst.
    waitUntil([] { return false; }, 40);
    edit(70);
    EXPECT_EQ(queue().replanTask(), before);
    ASSERT_TRUE(waitUntil([&] { return queue().replanTask() != before; }));
    const QueueTaskHandle replanned = queue().replanTask();
    // Leaves time for a second replan to show itself, should one of the three edits have set off
    // its own.
    waitUntil([] { return false; }, 250);
    EXPECT_EQ(queue().replanTask(), replanned) << "one replan for the burst";
    ASSERT_TRUE(settle());

    // Left closed so that the run is certainly still going when the edit arrives and during the
    // pause after it.
    HeldWork held;
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    edit(80);
    waitUntil([] { return false; }, 250);
    EXPECT_EQ(queue().replanTask(), replanned) << "no replan while a run is going";
    held.open();
    ASSERT_TRUE(finishRun());
}
