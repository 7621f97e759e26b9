// The list models the windows show, checked by Qt's model tester while the queue changes under them.
#include "queue_test_support.h"

#include "queue/queue_list_models.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

class QueueListModels : public QueueFixture
{
protected:
    // Reads through index() and data() as a view would, and turns each value into a string so that
    // a whole column fits one assertion.
    static QStringList column(const QAbstractListModel &model, int role)
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values.append(model.data(model.index(row), role).toString());
        return values;
    }
};

} // namespace

TEST_F(QueueListModels, RowsFollowTheQueueThroughIntakeRemovalAndClearing)
{
    QueueItemListModel items(&queue());
    QueueGroupListModel groups(&queue());
    FolderBarModel folders(&queue());
    // The testers are attached before the first change, so they follow each one; with Fatal the
    // first inconsistency ends the program. Being declared after the models, they are also
    // destroyed before them.
    QAbstractItemModelTester itemsTester(&items, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester groupsTester(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester foldersTester(&folders, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&items, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&items, &QAbstractItemModel::modelReset);

    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    const QString album = work(QStringLiteral("Album"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Album/a.png"));
    place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("Album/b.pdf"));
    // Rows appear in order of arrival. The two loose files land first and the folder's files after
    // its scan, which is why the rejected notes.txt stands before a.png: it goes behind the
    // accepted files of its own step only.
    queue().intake({url(photo), url(notes), url(album)});
    ASSERT_TRUE(settle());

    EXPECT_EQ(column(items, QueueItemListModel::FileNameRole),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("notes.txt"), QStringLiteral("a.png"),
                           QStringLiteral("b.pdf")}));
    EXPECT_EQ(column(items, QueueItemListModel::StateRole),
              (QStringList{QStringLiteral("planned"), QStringLiteral("skipped"), QStringLiteral("planned"),
                           QStringLiteral("planned")}));
    // Items name their group by its token, which tells the folder's images from its PDFs.
    const QStringList itemGroups = column(items, QueueItemListModel::GroupRole);
    EXPECT_FALSE(items.data(items.index(1), QueueItemListModel::SkipReasonRole).toString().isEmpty());
    EXPECT_EQ(reset.count(), 0) << "new files are inserted rows";
    // Loose files and scanned files land separately, so there are two insertions at least; how the
    // scan divides its files is left open.
    EXPECT_GE(inserted.count(), 2);

    EXPECT_EQ(column(groups, QueueGroupListModel::IdentifierRole),
              (QStringList{QStringLiteral("image"), QStringLiteral("folder.Album"), QStringLiteral("folder.Album"),
                           QStringLiteral("skipped")}));
    const QStringList tokens = column(groups, QueueGroupListModel::TokenRole);
    // Items are listed by arrival but groups are not, with the skipped group last. The rows
    // photo.jpg, notes.txt, a.png and b.pdf therefore belong to groups 0, 3, 1 and 2.
    EXPECT_EQ(itemGroups, (QStringList{tokens[0], tokens[3], tokens[1], tokens[2]}));
    // Two of the groups have the identifier "folder.Album", so only the tokens can give four
    // different values.
    EXPECT_EQ(QSet<QString>(tokens.cbegin(), tokens.cend()).size(), 4);
    EXPECT_EQ(groups.data(groups.index(0), QueueGroupListModel::TargetNamesRole).toStringList(),
              QStringList{store().defaultPreset(InputKind::image)->name()});
    EXPECT_EQ(groups.data(groups.index(2), QueueGroupListModel::KindRole).toString(), QStringLiteral("pdf"));
    // Collapsing moves no rows, so row 1 is still the folder's image group both here and at the
    // removal below.
    groups.toggleCollapsed(1);
    EXPECT_TRUE(groups.data(groups.index(1), QueueGroupListModel::IsCollapsedRole).toBool());

    ASSERT_EQ(folders.rowCount(), 1);
    EXPECT_EQ(folders.data(folders.index(0), FolderBarModel::NameRole).toString(), QStringLiteral("Album"));
    // The expected text comes from the same helper, so the test checks the number and not the
    // wording; Album holds a.png and b.pdf.
    EXPECT_EQ(folders.data(folders.index(0), FolderBarModel::CountRole).toString(), queueCountText(2));
    EXPECT_EQ(folders.data(folders.index(0), FolderBarModel::IdentifierRole).toString(), QStringLiteral("main.folder.Album"));
    EXPECT_TRUE(folders.data(folders.index(0), FolderBarModel::IsEnabledRole).toBool());

    groups.remove(1); // the folder's images
    EXPECT_EQ(column(items, QueueItemListModel::FileNameRole),
              (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("notes.txt"), QStringLiteral("b.pdf")}));
    // The folder keeps its row because b.pdf is still queued; only its count goes down from two to
    // one.
    EXPECT_EQ(folders.data(folders.index(0), FolderBarModel::CountRole).toString(), queueCountText(1));
    ASSERT_TRUE(settle());

    // b.pdf lies directly in Album and not in a subfolder, so it is still within reach when
    // subfolders are left out.
    folders.setRecursive(0, false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(folders.data(folders.index(0), FolderBarModel::IsRecursiveRole).toBool());

    HeldWork held;
    // Opened in advance so that the run can finish by itself. The check straight after startRun
    // still sees it going, as nothing has waited for it in between.
    held.open();
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    EXPECT_FALSE(folders.data(folders.index(0), FolderBarModel::IsEnabledRole).toBool()) << "no switch during a run";
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(items.data(items.index(0), QueueItemListModel::StateRole).toString(), QStringLiteral("converted"));

    // The testers are still attached, so emptying all three models is checked for consistency too.
    queue().clear();
    EXPECT_EQ(items.rowCount(), 0);
    EXPECT_EQ(groups.rowCount(), 0);
    EXPECT_EQ(folders.rowCount(), 0);
}

TEST(MainWindowKey, OnlyTheFocusedMainWindowOfTheActiveApplicationCounts)
{
    // Has to come first, while this test has not yet made any window.
    EXPECT_FALSE(isMainWindowKey()) << "no window at all";
    QWindow other;
    other.setObjectName(QStringLiteral("settings"));
    QWindow main;
    // Both are plain QWindow objects, and the object name is what tells the main window from the
    // other.
    main.setObjectName(QStringLiteral("main"));
    main.show();
    other.show();
    main.requestActivate();
    // Activation is only a request to the platform, and some never grant it. Without focus the
    // rest can prove nothing, so after two seconds the test is skipped and not failed.
    if (!Testing::waitUntil([&] { return QGuiApplication::focusWindow() == &main; }, 2000))
        GTEST_SKIP() << "this platform gives no window the focus";
    EXPECT_TRUE(isMainWindowKey());
    other.requestActivate();
    // By now the platform has shown that it hands out focus, so a missing change counts as a
    // failure here.
    ASSERT_TRUE(Testing::waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    EXPECT_FALSE(isMainWindowKey());
}
