#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "queue/queue_test_support.h"
#include "store/preset.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

class FileListModelTest : public QueueFixture
{
protected:
    QStringList sections(const FileListModel &model) const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString section = model.data(model.index(row), FileListModel::SectionRole).toString();
            if (out.isEmpty() || out.last() != section)
                out.append(section);
        }
        return out;
    }
    QVariant role(const FileListModel &model, int row, int role) const { return model.data(model.index(row), role); }
};

} // namespace

TEST_F(FileListModelTest, SectionsFollowTheQueueAndCollapsedGroupsKeepOnlyTheirGap)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clips/clip.mp4"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("image.png"));
    queue().intake({url(photo), url(notes), url(work(QStringLiteral("clips"))), url(png)});
    ASSERT_TRUE(settle());

    EXPECT_EQ(sections(model), (QStringList{"image", "folder.clips", "skipped"}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(role(model, 1, FileListModel::IsLastRole).toBool(), true);
    EXPECT_EQ(role(model, 0, FileListModel::IsLastRole).toBool(), false);
    EXPECT_EQ(role(model, 1, FileListModel::IndexRole).toInt(), 1);

    const QVariantMap images = model.header(QStringLiteral("image"));
    EXPECT_EQ(images.value("identifier"), QStringLiteral("main.job.image"));
    EXPECT_EQ(images.value("count"), queue().facts(queue().groups().first()).count);
    EXPECT_EQ(model.header(QStringLiteral("folder.clips")).value("identifier"), QStringLiteral("main.job.folder.clips"));
    const QVariantMap skipped = model.header(QStringLiteral("skipped"));
    EXPECT_EQ(skipped.value("identifier"), QStringLiteral("main.queue.group.skipped"));
    EXPECT_EQ(skipped.value("outputSummary"), QString());
    EXPECT_FALSE(skipped.value("needsOutput").toBool());

    model.toggleCollapsed(QStringLiteral("image"));
    EXPECT_EQ(sections(model), (QStringList{"image", "folder.clips", "skipped"}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(role(model, 0, FileListModel::IsFoldedRole).toBool());
    EXPECT_TRUE(model.header(QStringLiteral("image")).value("isCollapsed").toBool());
    // The skipped group never folds.
    model.toggleCollapsed(QStringLiteral("skipped"));
    EXPECT_EQ(model.rowCount(), 3);
    model.toggleCollapsed(QStringLiteral("image"));
    EXPECT_EQ(model.rowCount(), 4);

    // The drawer: the chip toggles it on its group, never on the skipped one.
    model.toggleOutputs(QStringLiteral("folder.clips"));
    EXPECT_EQ(router.drawerIdentifier(), QStringLiteral("folder.clips"));
    EXPECT_TRUE(model.header(QStringLiteral("folder.clips")).value("isShowingOutputs").toBool());
    model.toggleOutputs(QStringLiteral("skipped"));
    EXPECT_EQ(router.drawerIdentifier(), QStringLiteral("folder.clips"));

    // Removing a row and a group goes to the queue.
    model.removeItem(role(model, 0, FileListModel::ItemIDRole).toString());
    EXPECT_EQ(queue().items().size(), 3);
    model.removeGroup(QStringLiteral("skipped"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(sections(model), (QStringList{"image", "folder.clips"}));
}

TEST_F(FileListModelTest, OutputSummaryNamesTheFirstTargetAndCountsTheOthers)
{
    EXPECT_EQ(FileListModel::outputSummary({}), std::nullopt);
    EXPECT_EQ(FileListModel::outputSummary({"Web"}), QStringLiteral("Web"));
    EXPECT_EQ(FileListModel::outputSummary({"Web", "Print", "Mail"}), QStringLiteral("Web +2"));

    MainRouter router;
    FileListModel model(&queue(), &router);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    const QueueGroup group = queue().groups().first();
    Preset *second = addPreset(QStringLiteral("Second"), pngRecipe());
    queue().addTarget(second->id(), group.key);
    EXPECT_EQ(model.header(QStringLiteral("image")).value("outputSummary"),
              queue().targetPresets(group.key).first()->name() + QStringLiteral(" +1"));
}

TEST_F(FileListModelTest, RunsLockRowsFollowTheConvertingRowAndFinishedRowsOfferToConvertAgain)
{
    HeldWork held;
    holdRuns(held);
    MainRouter router;
    FileListModel model(&queue(), &router);
    const QString a = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"));
    queue().intake({url(a), url(b)});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    EXPECT_FALSE(role(model, 0, FileListModel::CanRerunRole).toBool());
    // Nothing converted: revealing shows the source.
    EXPECT_EQ(FileListModel::revealedFiles(queue().items().first()), QList<QUrl>{url(a)});
    EXPECT_EQ(model.convertingRow(), -1);

    QSignalSpy converting(&model, &FileListModel::convertingChanged);
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return model.convertingRow() == 0; }));
    EXPECT_FALSE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    EXPECT_TRUE(role(model, 0, FileListModel::IsConvertingRole).toBool());
    EXPECT_GT(converting.count(), 0);
    EXPECT_TRUE(model.header(QStringLiteral("image")).value("showsRunProgress").toBool());
    EXPECT_FALSE(model.header(QStringLiteral("image")).value("isEnabled").toBool());

    held.letThrough(1);
    ASSERT_TRUE(Testing::waitUntil([&] { return model.convertingRow() == 1; }));
    EXPECT_EQ(model.header(QStringLiteral("image")).value("done").toInt(), 1);
    EXPECT_EQ(model.header(QStringLiteral("image")).value("total").toInt(), 2);

    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_TRUE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    EXPECT_TRUE(role(model, 0, FileListModel::CanRerunRole).toBool());
    EXPECT_FALSE(model.header(QStringLiteral("image")).value("showsRunProgress").toBool());
    const QList<QUrl> revealed = FileListModel::revealedFiles(queue().items().first());
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_NE(revealed.first(), url(a)) << "the output, not the source";
    QSignalSpy reveal(&model, &FileListModel::revealRequested);
    model.reveal(role(model, 0, FileListModel::ItemIDRole).toString());
    ASSERT_EQ(reveal.count(), 1);
    EXPECT_EQ(reveal[0][0].value<QList<QUrl>>(), revealed);
}
