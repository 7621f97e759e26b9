/*
 * Checks the queue's value types on their own, with no queue, store or real files behind them.
 * Small builders make sources, jobs and outputs from invented paths, and the tests combine these
 * into items and group keys. They pin down what makes two items equal, how an item's state follows
 * from its outputs, and which of a key's two texts is unique. The list and set types of Qt depend
 * on the equality and hashing tested here.
 */
#include "queue/queue_item.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// Filled in directly without inspecting anything, so the path need not exist. The type is JPEG
// whatever kind is passed.
SourceFile file(const QString &path, InputKind kind = InputKind::image)
{
    return SourceFile{QUrl::fromLocalFile(path), UTType::jpeg(), kind, 10, std::nullopt};
}

ConversionJob jobFor(const QString &path)
{
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = {file(path)};
    return job;
}

// Every output gets a new target ID, so two outputs of one item never share a target. Leaving out
// the outcome stands for work that has not landed.
QueueOutput output(QueueItemPreview preview, std::optional<ConversionOutcome> outcome = std::nullopt)
{
    return QueueOutput{QUuid::createUuid(), std::move(preview), std::move(outcome)};
}

} // namespace

TEST(QueueItem, EqualityLooksAtIdentityAndOutputsOnly)
{
    QueueItem a;
    a.id = QUuid::createUuid();
    a.source = file(QStringLiteral("/a.jpg"));
    a.outputs = {output(QueueItemPreview::pending())};
    // The copy keeps the ID and the outputs. Override, source and plannable flag are then changed
    // and the items must still be equal, so comparing items does not reveal a change in those
    // three fields.
    QueueItem b = a;
    b.targetOverride = QList<QUuid>{QUuid::createUuid()};
    b.source = file(QStringLiteral("/elsewhere.jpg"));
    b.isPlannable = false;
    EXPECT_EQ(a, b);
    b.outputs[0].preview = QueueItemPreview::skipped(SkipReason::corruptSource());
    EXPECT_NE(a, b);
    QueueItem c = a;
    // The outputs stay the same here, so the ID alone makes the difference.
    c.id = QUuid::createUuid();
    EXPECT_NE(a, c);
}

TEST(QueueItem, FinishedAndPendingJobFollowTheOutputs)
{
    const ConversionJob job = jobFor(QStringLiteral("/a.jpg"));
    const ConversionOutcome done = ConversionOutcome::converted(ConversionResult{});
    struct Case
    {
        const char *what;
        QList<QueueOutput> outputs;
        bool finished;
        bool pendingJob;
    };
    // The two flags are not opposites, and both can be false. An item with nothing to run is not
    // finished, and neither is one with a landed job beside a pending plan. That last item has no
    // pending job either, because its open output has no job yet.
    const QList<Case> cases{
        {"no outputs", {}, false, false},
        {"a skip without outcome", {output(QueueItemPreview::skipped(SkipReason::corruptSource()))}, false, false},
        {"a job without outcome", {output(QueueItemPreview::job(job))}, false, true},
        {"a job with outcome", {output(QueueItemPreview::job(job), done)}, true, false},
        {"a landed job and a pending plan",
         {output(QueueItemPreview::job(job), done), output(QueueItemPreview::pending())}, false, false},
    };
    for (const Case &c : cases) {
        QueueItem item;
        item.outputs = c.outputs;
        EXPECT_EQ(item.isFinished(), c.finished) << c.what;
        EXPECT_EQ(item.hasPendingJob(), c.pendingJob) << c.what;
    }
    QueueItem landed;
    // The merged output carries no job of its own, so two outputs give a list of one.
    landed.outputs = {output(QueueItemPreview::merged(QStringLiteral("all.pdf"))), output(QueueItemPreview::job(job), done)};
    EXPECT_EQ(landed.jobs(), QList<ConversionJob>{job}) << "a landed job is still listed";
    EXPECT_EQ(landed.jobIDs(), QList<QUuid>{job.id});
}

TEST(QueueGroupKey, IdentifiersEqualityAndHashing)
{
    const QUrl holiday = QUrl::fromLocalFile(QStringLiteral("/photos/Holiday"));
    const auto loosePDF = QueueGroup::Key::convertible(JobUnit::files(), InputKind::pdf);
    const auto looseImages = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
    const auto folderImages = QueueGroup::Key::convertible(JobUnit::folder(holiday), InputKind::image);
    const auto sameFolderImages = QueueGroup::Key::convertible(JobUnit::folder(holiday), InputKind::image);
    const auto otherHoliday = QueueGroup::Key::convertible(
        JobUnit::folder(QUrl::fromLocalFile(QStringLiteral("/elsewhere/Holiday"))), InputKind::image);

    EXPECT_EQ(loosePDF.identifier(), QStringLiteral("pdf"));
    EXPECT_EQ(QueueGroup::Key::skipped().identifier(), QStringLiteral("skipped"));
    // The text holds the folder's last path component only, without its parent or the kind.
    // /photos/Holiday and /elsewhere/Holiday therefore read the same, although their keys differ.
    EXPECT_EQ(folderImages.identifier(), QStringLiteral("folder.Holiday"));
    EXPECT_EQ(otherHoliday.identifier(), folderImages.identifier()) << "two folders of one name give one text";

    EXPECT_NE(looseImages, folderImages);
    EXPECT_NE(folderImages, otherHoliday);
    EXPECT_EQ(folderImages, sameFolderImages);
    // Equal keys must hash alike, or a QSet could hold the same group twice.
    EXPECT_EQ(qHash(folderImages), qHash(sameFolderImages));
    EXPECT_EQ(QueueGroup::Key::skipped(), QueueGroup::Key::skipped());
    EXPECT_NE(QueueGroup::Key::skipped(), looseImages);

    QSet<QueueGroup::Key> keys{loosePDF, looseImages, folderImages, sameFolderImages, otherHoliday,
                               QueueGroup::Key::skipped(), QueueGroup::Key::skipped()};
    // Seven keys go in and five remain, since the second key for the same folder and the second
    // skipped key are duplicates.
    EXPECT_EQ(keys.size(), 5);

    // Tokens tell every group apart, also a folder's images from its videos and two folders of one name.
    const auto folderVideos = QueueGroup::Key::convertible(JobUnit::folder(holiday), InputKind::video);
    // The token check only says something if the identifiers clash, so the test stops when they do
    // not.
    ASSERT_EQ(folderVideos.identifier(), folderImages.identifier());
    QSet<QString> tokens;
    for (const auto &key : {loosePDF, looseImages, folderImages, folderVideos, otherHoliday, QueueGroup::Key::skipped()})
        tokens.insert(key.token());
    // Three of these six keys share the identifier "folder.Holiday", yet there are six tokens.
    // Whatever must find one particular group has to use the token.
    EXPECT_EQ(tokens.size(), 6);
    EXPECT_EQ(folderImages.token(), sameFolderImages.token());
}

TEST(QueueOutput, PlaceholderTargetIsTheAllZeroUUID)
{
    EXPECT_EQ(QueueOutput::placeholderTargetID(), QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    // Two calls must agree: the ID is fixed and not generated anew, so it can be compared against.
    EXPECT_EQ(QueueOutput::placeholderTargetID(), QueueOutput::placeholderTargetID());
    EXPECT_TRUE(QueueOutput::placeholderTargetID().isNull());
}
