/*
 * Checks the texts and figures a queue derives for its groups and their outputs, such as count,
 * folder, size, duration, exceptions, estimate and saving. Some tests place real files, take them
 * in, wait with settle() and then look groups up by identifier. Others build QueueGroup values by
 * hand and pass them straight to facts() or outputFacts(), so that planned seconds, byte sizes and
 * outcomes can be exact numbers. Most expected texts come from the formatting and localization
 * helpers, which keeps the checks free of any one language's wording.
 */
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "queue/folder_facts.h"
#include "queue/queue_test_support.h"
#include "recipes/formatting.h"
#include "recipes/input_kinds.h"
#include "store/preset.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

class GroupFactsTest : public QueueFixture
{
protected:
    // Returns a copy of the first group whose key has this identifier, or nullopt when there is
    // none. The copy does not follow the queue, so a test has to look the group up again after a
    // run has changed its items.
    std::optional<QueueGroup> groupOf(const QString &identifier)
    {
        for (const QueueGroup &group : queue().groups()) {
            if (group.key.identifier() == identifier)
                return group;
        }
        return std::nullopt;
    }
};

// A planned video job of `seconds` at the given size, by re-encoding or by copying the streams.
ConversionJob videoJob(double seconds, std::optional<std::pair<int, int>> size, bool reencode,
                       std::optional<qint64> estimate = std::nullopt)
{
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.kind = InputKind::video;
    MediaFacts facts;
    facts.durationSeconds = seconds;
    job.mediaFacts = facts;
    VideoPlan plan;
    if (reencode) {
        plan.mode = VideoPlan::Mode::reencode(VideoPlan::Video{});
        plan.audio = VideoPlan::Audio::reencode(128);
    } else {
        plan.mode = VideoPlan::Mode::passthrough();
        plan.audio = VideoPlan::Audio::drop();
    }
    job.videoPlan = plan;
    // Without a size the pixel fields keep their defaults, and the duration test relies on that to
    // reach the fallback size.
    if (size) {
        job.pixelWidth = size->first;
        job.pixelHeight = size->second;
    }
    // A nullopt here gives a job planned without a size estimate, the case in which outputFacts()
    // has no estimate to show.
    job.estimatedBytes = estimate;
    return job;
}

// Builds an item without touching the disk, which is why the byte size is passed in. The fresh id
// is also the file name, so two items never share a source path. An empty folder puts the item in
// the loose files unit.
QueueItem item(InputKind kind, qint64 bytes, QList<QueueOutput> outputs, const QString &folder = {})
{
    QueueItem item;
    item.id = QUuid::createUuid();
    item.source.url = QUrl::fromLocalFile(QStringLiteral("/videos/%1.mov").arg(item.id.toString(QUuid::Id128)));
    item.source.kind = kind;
    item.source.byteSize = bytes;
    item.unit = folder.isEmpty() ? JobUnit::files() : JobUnit::folder(QUrl::fromLocalFile(folder));
    item.outputs = std::move(outputs);
    return item;
}

// Leaving out the outcome makes the output pending. Passing one keeps the planned job beside the
// result, so a test can tell which of the two the facts are taken from.
QueueOutput planned(const QUuid &target, const ConversionJob &job, std::optional<ConversionOutcome> outcome = {})
{
    return QueueOutput{target, QueueItemPreview::job(job), std::move(outcome)};
}

ConversionOutcome convertedJob(qint64 source, qint64 output)
{
    ConversionResult result;
    result.sourceBytes = source;
    result.outputBytes = output;
    return ConversionOutcome::converted(result);
}

// The group is never added to the queue: facts() and outputFacts() work from the group they are
// given. Its key is that of loose video files, whatever the items hold.
QueueGroup videoGroup(QList<QueueItem> items, QList<QUuid> targets = {})
{
    return QueueGroup{QueueGroup::Key::convertible(JobUnit::files(), InputKind::video), std::move(targets),
                      std::move(items)};
}

} // namespace

TEST_F(GroupFactsTest, GroupsOfARealQueueSayTheirTitleCountFolderAndSize)
{
    // The three sources lead to three groups: a loose image, an image that arrives through its
    // dropped folder, and a text file that ends up among the skipped ones.
    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("shoot/image.png"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    queue().intake({url(photo), url(work(QStringLiteral("shoot"))), url(notes)});
    ASSERT_TRUE(settle());

    const auto loose = groupOf(QStringLiteral("image"));
    const auto folder = groupOf(QStringLiteral("folder.shoot"));
    const auto skipped = groupOf(QStringLiteral("skipped"));
    // Stops the test here if a group is missing, because the optionals are dereferenced below.
    ASSERT_TRUE(loose && folder && skipped);

    const GroupFacts looseFacts = queue().facts(*loose);
    EXPECT_EQ(looseFacts.title, groupTitle(InputKind::image));
    EXPECT_EQ(looseFacts.kind, InputKind::image);
    // A single item has a text key of its own; larger counts go through the key with a number in
    // it, as the next test shows for two.
    EXPECT_EQ(looseFacts.count, localized("main.queue.count_one"));
    EXPECT_EQ(looseFacts.folder, std::nullopt);
    EXPECT_EQ(looseFacts.size, formatByteCount(QFileInfo(photo).size()));
    EXPECT_EQ(looseFacts.duration, std::nullopt) << "images add no time";
    EXPECT_FALSE(looseFacts.hasNoTarget) << "the kind's default preset stands in";
    EXPECT_EQ(looseFacts.exceptions, std::nullopt);

    EXPECT_EQ(queue().facts(*folder).folder, QStringLiteral("shoot"));
    EXPECT_EQ(queue().facts(*folder).size, formatByteCount(QFileInfo(png).size()));

    const GroupFacts skippedFacts = queue().facts(*skipped);
    EXPECT_EQ(skippedFacts.title, localized("main.group.skipped"));
    EXPECT_EQ(skippedFacts.kind, std::nullopt);
    EXPECT_EQ(skippedFacts.folder, std::nullopt);
    EXPECT_EQ(skippedFacts.size, formatByteCount(QFileInfo(notes).size()));
    EXPECT_FALSE(skippedFacts.hasNoTarget);
    // A skipped group has no outputs to plan, so the list is empty rather than holding an entry
    // without values.
    EXPECT_TRUE(queue().outputFacts(*skipped).isEmpty());
}

TEST_F(GroupFactsTest, OutputFactsGoFromThePlannedEstimateToTheMeasuredSizeOfARun)
{
    HeldWork held;
    // Opened before the run starts, and nothing later in the test opens it, so finishRun() can get
    // to the end.
    held.open();
    holdRuns(held);
    const QString a = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"));
    queue().intake({url(a), url(b)});
    ASSERT_TRUE(settle());
    const auto group = groupOf(QStringLiteral("image"));
    ASSERT_TRUE(group);
    EXPECT_EQ(queue().facts(*group).count, localizedCount("main.queue.count %lld", 2, 2));

    QList<OutputFacts> before = queue().outputFacts(*group);
    // Two items share one target and give one entry: output facts are summed per target, not per
    // item.
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before[0].preset, store().defaultPreset(InputKind::image));
    EXPECT_FALSE(before[0].isMeasured);
    ASSERT_TRUE(before[0].estimate.has_value()) << "images are planned with a size estimate";
    // The tilde marks a planned figure. The measured size after the run is compared with the plain
    // byte count, without it.
    EXPECT_TRUE(before[0].estimate->startsWith(QLatin1Char('~')));
    EXPECT_EQ(before[0].saving, std::nullopt);

    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // Looked up again because the copy taken before the run still holds items without outcomes.
    const QList<OutputFacts> after = queue().outputFacts(*groupOf(QStringLiteral("image")));
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(after[0].isMeasured);
    // The held work writes 9 bytes per output.
    EXPECT_EQ(after[0].estimate, formatByteCount(18));
    // Both sources are copies of the same photo, so twice the size of one is the total of the two,
    // set against 2 x 9 = 18 bytes written.
    EXPECT_EQ(after[0].saving, formatSavingsPercent(2 * QFileInfo(a).size(), 18));
}

TEST_F(GroupFactsTest, DurationCountsPendingMediaJobsBySizeAndMode)
{
    const QUuid target = store().defaultPreset(InputKind::video)->id();
    struct Case
    {
        const char *what;
        QList<ConversionJob> jobs;
        // Expected seconds before formatting; nullopt means that the group shows no duration at
        // all.
        std::optional<double> seconds;
    };
    // A re-encode counts its seconds times its pixels over 1280 x 720, divided by 9; for 1920 x
    // 1080 the pixel factor is 2,073,600 / 921,600 = 2.25. A passthrough counts its seconds
    // divided by 200. Jobs of a group add up, so the last case expects 15 + 0.3 = 15.3. A total
    // under one second gives no duration, while exactly one second does.
    const QList<Case> cases{
        // 60 s at 1920 x 1080 re-encoded: 60 x 2.25 / 9.
        {"full HD re-encode", {videoJob(60, std::pair{1920, 1080}, true)}, 15.0},
        // Without pixel sizes the job counts as 1280 x 720.
        {"no size", {videoJob(60, std::nullopt, true)}, 60.0 / 9},
        // Copied streams with the sound dropped: 60 / 200 = 0.3 s, under a second.
        {"passthrough alone", {videoJob(60, std::nullopt, false)}, std::nullopt},
        // 8.1 s re-encoded at the base size takes 0.9 s; 9 s takes one.
        {"just under a second", {videoJob(8.1, std::nullopt, true)}, std::nullopt},
        {"one second", {videoJob(9, std::nullopt, true)}, 1.0},
        {"both", {videoJob(60, std::pair{1920, 1080}, true), videoJob(60, std::nullopt, false)}, 15.3},
    };
    for (const Case &c : cases) {
        QList<QueueItem> items;
        // Each job gets an item of its own, so the sum in the last case runs across items and not
        // across the outputs of one item.
        for (const ConversionJob &job : c.jobs)
            items.append(item(InputKind::video, 1000, {planned(target, job)}));
        const GroupFacts facts = queue().facts(videoGroup(items, {target}));
        EXPECT_EQ(facts.duration, c.seconds ? std::optional(aboutDuration(*c.seconds)) : std::nullopt) << c.what;
    }

    // A job with an outcome no longer counts.
    const QueueItem done = item(InputKind::video, 1000,
                                {planned(target, videoJob(60, std::pair{1920, 1080}, true), convertedJob(1000, 10))});
    // The same job gave 15 seconds when it was pending in the first case, so the outcome alone is
    // what removes the duration.
    EXPECT_EQ(queue().facts(videoGroup({done}, {target})).duration, std::nullopt);
}

TEST_F(GroupFactsTest, OverridesAndPartialRunsShowInTheFacts)
{
    const QUuid target = store().defaultPreset(InputKind::video)->id();
    QList<QueueItem> items;
    // One converted output of 2 MB from a 5 MB source, three pending ones planned at 1 MB each.
    items.append(item(InputKind::video, 5'000'000,
                      {planned(target, videoJob(10, std::nullopt, true, 1'000'000), convertedJob(5'000'000, 2'000'000))}));
    for (int i = 0; i < 3; ++i)
        items.append(item(InputKind::video, 5'000'000, {planned(target, videoJob(10, std::nullopt, true, 1'000'000))}));
    // Both overrides name the very target the group already has and still count as exceptions.
    // Having an override is what matters, not whether it differs from the group's targets.
    items[1].targetOverride = QList<QUuid>{target};
    items[2].targetOverride = QList<QUuid>{target};

    const QueueGroup group = videoGroup(items, {target});
    const GroupFacts facts = queue().facts(group);
    EXPECT_EQ(facts.exceptions, localizedCount("main.group.different %lld", 2, 2));
    // All four sources count, converted or not: 4 x 5,000,000.
    EXPECT_EQ(facts.size, formatByteCount(20'000'000));

    const QList<OutputFacts> outputs = queue().outputFacts(group);
    ASSERT_EQ(outputs.size(), 1);
    // One converted output among four is enough to switch the whole entry from planned to
    // measured.
    EXPECT_TRUE(outputs[0].isMeasured);
    EXPECT_EQ(outputs[0].estimate, formatByteCount(2'000'000)) << "the pending estimates are no longer added";
    // The saving sets the output against the source of the converted item only: 2 MB from 5 MB is
    // 60 percent. Measured against the group's full 20 MB it would wrongly come to 90.
    EXPECT_EQ(outputs[0].saving, formatSavingsPercent(5'000'000, 2'000'000));

    // Larger than its source: measured, but no saving.
    const QueueItem grown = item(InputKind::video, 100, {planned(target, videoJob(10, std::nullopt, true), convertedJob(100, 300))});
    const QList<OutputFacts> grownFacts = queue().outputFacts(videoGroup({grown}, {target}));
    ASSERT_EQ(grownFacts.size(), 1);
    EXPECT_EQ(grownFacts[0].estimate, formatByteCount(300));
    EXPECT_EQ(grownFacts[0].saving, std::nullopt);

    // Neither an estimate nor a conversion: nothing to say.
    const QueueItem unknown = item(InputKind::video, 100, {planned(target, videoJob(10, std::nullopt, true))});
    const QList<OutputFacts> unknownFacts = queue().outputFacts(videoGroup({unknown}, {target}));
    // The target keeps its entry even with nothing to say about it, so a reader of the list must
    // expect an absent estimate.
    ASSERT_EQ(unknownFacts.size(), 1);
    EXPECT_EQ(unknownFacts[0].estimate, std::nullopt);
    EXPECT_FALSE(unknownFacts[0].isMeasured);

    // No overrides: no exception text.
    EXPECT_EQ(queue().facts(videoGroup({unknown}, {target})).exceptions, std::nullopt);
}

// Two dropped folders of one name would give two groups that read alike: where names repeat, each
// says its parents too, as far up as it takes to tell them apart; a name met once stays alone, and
// stands alone again once the other folder has left the queue.
TEST_F(GroupFactsTest, FoldersOfOneNameAreToldApartByTheirParents)
{
    // The two "photos" folders differ one level up, so two path parts are enough. The two "scans"
    // folders also share the parent "Trip" and need three. "shoot" occurs once and needs no
    // parent.
    const QStringList folders{QStringLiteral("Trip/photos"), QStringLiteral("Garden/photos"),
                              QStringLiteral("2023/Trip/scans"), QStringLiteral("2024/Trip/scans"),
                              QStringLiteral("shoot")};
    QList<QUrl> dropped;
    for (const QString &folder : folders) {
        place(QStringLiteral("intake/photo.jpg"), folder + QStringLiteral("/photo.jpg"));
        dropped.append(url(work(folder)));
    }
    queue().intake(dropped);
    ASSERT_TRUE(settle());

    // Maps each folder group's path below the work directory to the folder text it shows. The
    // queue is read anew on every call, so the same lambda serves before and after the removal.
    const auto shown = [&] {
        QMap<QString, QString> byRoot;
        for (const QueueGroup &group : queue().groups()) {
            const auto *key = group.key.convertibleKey();
            // Stays null for groups without a convertible key and for loose files, and both are
            // left out of the map.
            const auto *unit = key ? std::get_if<JobUnit::Folder>(&key->unit.value) : nullptr;
            if (unit)
                byRoot.insert(QDir(work()).relativeFilePath(unit->root.toLocalFile()), queue().facts(group).folder.value_or(QString()));
        }
        return byRoot;
    };
    const QMap<QString, QString> expected{
        {QStringLiteral("Trip/photos"), QStringLiteral("Trip/photos")},
        {QStringLiteral("Garden/photos"), QStringLiteral("Garden/photos")},
        {QStringLiteral("2023/Trip/scans"), QStringLiteral("2023/Trip/scans")},
        {QStringLiteral("2024/Trip/scans"), QStringLiteral("2024/Trip/scans")},
        {QStringLiteral("shoot"), QStringLiteral("shoot")},
    };
    EXPECT_EQ(shown(), expected);
    // The folder bar's switches say whose subfolders they include the same way.
    for (const QUrl &root : queue().folderRoots())
        EXPECT_EQ(queue().folderFacts(root).distinctName, expected.value(QDir(work()).relativeFilePath(root.toLocalFile())));

    for (const QueueGroup &group : queue().groups()) {
        const auto *key = group.key.convertibleKey();
        const auto *unit = key ? std::get_if<JobUnit::Folder>(&key->unit.value) : nullptr;
        if (unit && unit->root.toLocalFile().endsWith(QStringLiteral("Garden/photos")))
            queue().removeGroup(group.key);
    }
    ASSERT_TRUE(settle());
    // With the garden folder gone, "photos" is unique again and loses its parent. The two "scans"
    // folders are both still queued, so theirs stay.
    EXPECT_EQ(shown().value(QStringLiteral("Trip/photos")), QStringLiteral("photos"));
    EXPECT_EQ(shown().value(QStringLiteral("2024/Trip/scans")), QStringLiteral("2024/Trip/scans"));
}
