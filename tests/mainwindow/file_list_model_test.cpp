/*
 * Tests the model that shows a queue as rows in sections, one section to a group, together with
 * the keyboard's places, the output drawer and the progress of a run. The usual path is to place
 * files in the work folder, hand them to the queue's intake, wait with settle() and then read the
 * model through its roles and through header(), which is asked by a section's token. The model
 * follows the queue by itself, so the tests change the queue and look at what the model shows or
 * signals. The router holds which group's drawer is open. Tests of a run hold the runner's work
 * back, so that a state in the middle of the run stands still while it is checked.
 */
#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "queue/queue_test_support.h"
#include "platform/localization.h"
#include "queue/queue_list_models.h"
#include "store/preset.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

using namespace Tamble;
using namespace Tamble::QueueTesting;

namespace {

class FileListModelTest : public QueueFixture
{
protected:
    // Merges neighbouring rows of one section and nothing more. A group whose rows were torn apart
    // by another's would be listed twice and fail the comparison.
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
    // The sections by their headers' accessibility identifiers.
    QStringList headerIdentifiers(FileListModel &model) const
    {
        // Identifiers are readable but need not be unique: two groups can share one, while their
        // tokens differ.
        QStringList out;
        for (const QString &section : sections(model))
            out.append(model.header(section).value("identifier").toString());
        return out;
    }
    // The token of the section whose header has this accessibility identifier.
    QString sectionOf(FileListModel &model, const QString &identifier) const
    {
        // Gives the first match, so it suits identifiers that one section alone has. With no match
        // the token is empty.
        for (const QString &section : sections(model)) {
            if (model.header(section).value("identifier") == identifier)
                return section;
        }
        return {};
    }
    QStringList fileNames(const FileListModel &model, const QString &section) const
    {
        // In row order, so a comparison checks the order within the section too.
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (role(model, row, FileListModel::SectionRole) == section)
                out.append(role(model, row, FileListModel::FileNameRole).toString());
        }
        return out;
    }
};

} // namespace

TEST_F(FileListModelTest, SectionsFollowTheQueueAndCollapsedGroupsKeepOnlyTheirGap)
{
    // Declared before the model, which holds a pointer to it: locals are destroyed in reverse
    // order, so the router outlives the model.
    MainRouter router;
    FileListModel model(&queue(), &router);
    const QString photo = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("photo.jpg"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clips/clip.mp4"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("image.png"));
    queue().intake({url(photo), url(notes), url(work(QStringLiteral("clips"))), url(png)});
    ASSERT_TRUE(settle());

    // The loose files and the rejected note come in at once, the folder's clip after its scan: the
    // skipped group stands where its first file came, before the folder.
    EXPECT_EQ(headerIdentifiers(model),
              (QStringList{"main.job.image", "main.queue.group.skipped", "main.job.folder.clips"}));
    // The two images take rows 0 and 1, the note row 2 and the clip row 3. The second image came
    // in last but joins its group at the top.
    EXPECT_EQ(model.rowCount(), 4);
    // Last within its section, not within the list: row 1 ends the images while two more rows
    // follow.
    EXPECT_EQ(role(model, 1, FileListModel::IsLastRole).toBool(), true);
    EXPECT_EQ(role(model, 0, FileListModel::IsLastRole).toBool(), false);
    EXPECT_EQ(role(model, 1, FileListModel::IndexRole).toInt(), 1);
    const QString images = sectionOf(model, QStringLiteral("main.job.image"));
    const QString clips = sectionOf(model, QStringLiteral("main.job.folder.clips"));
    const QString skipped = sectionOf(model, QStringLiteral("main.queue.group.skipped"));

    const QVariantMap imageHeader = model.header(images);
    EXPECT_EQ(imageHeader.value("count"), queue().facts(queue().groups().first()).count);
    const QVariantMap skippedHeader = model.header(skipped);
    // Files that were refused have no output, so their header shows no summary and does not ask
    // for one either.
    EXPECT_EQ(skippedHeader.value("outputSummary"), QString());
    EXPECT_FALSE(skippedHeader.value("needsOutput").toBool());

    model.toggleCollapsed(images);
    // Folding leaves the section where it was. Its two rows become one entry, so four rows become
    // three.
    EXPECT_EQ(sections(model), (QStringList{images, skipped, clips}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(role(model, 0, FileListModel::IsFoldedRole).toBool());
    EXPECT_TRUE(model.header(images).value("isCollapsed").toBool());
    // The skipped group never folds.
    model.toggleCollapsed(skipped);
    // Unchanged from the fold before it: the call on the skipped group has no effect.
    EXPECT_EQ(model.rowCount(), 3);
    model.toggleCollapsed(images);
    EXPECT_EQ(model.rowCount(), 4);

    // The drawer: the chip toggles it on its group, never on the skipped one.
    model.toggleOutputs(clips);
    // The router's identifier is the section token itself, so a view can match the drawer to its
    // header by comparing the two.
    EXPECT_EQ(router.drawerIdentifier(), clips);
    EXPECT_TRUE(model.header(clips).value("isShowingOutputs").toBool());
    model.toggleOutputs(skipped);
    // The refused call leaves the open drawer alone instead of closing it.
    EXPECT_EQ(router.drawerIdentifier(), clips);

    // Removing a row and a group goes to the queue.
    model.removeItem(role(model, 0, FileListModel::ItemIDRole).toString());
    // The item is out of the queue as soon as the call returns, with no wait.
    EXPECT_EQ(queue().items().size(), 3);
    model.removeGroup(skipped);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sections(model), (QStringList{images, clips}));
}

TEST_F(FileListModelTest, ArrivalsNameTheEntriesOfTheNewFilesAndFoldsAndRemovalsNone)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    QSignalSpy arrived(&model, &FileListModel::arrived);
    // Returns the ranges signalled since the last call and empties the spy, so each check sees
    // only its own step.
    const auto entries = [&] {
        QList<std::pair<int, int>> out;
        for (const QList<QVariant> &signal : std::as_const(arrived))
            out.append({signal.at(0).toInt(), signal.at(1).toInt()});
        arrived.clear();
        return out;
    };
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg")))});
    ASSERT_TRUE(settle());
    // Both files came in one intake and one group, so a single range covers them.
    EXPECT_EQ(entries(), (QList<std::pair<int, int>>{{0, 1}}));

    // A later file of the same group, a refused one and a folder's scan: each names only its own.
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Trip/c.jpg"));
    // A file for the group that is already there, a path with nothing behind it and a folder:
    // three ways in, which may be announced by more than one signal.
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("d.jpg"))),
                    url(work(QStringLiteral("missing.jpg"))), url(work(QStringLiteral("Trip")))});
    ASSERT_TRUE(settle());
    const QList<std::pair<int, int>> later = entries();
    ASSERT_FALSE(later.isEmpty());
    // Names are gathered instead of fixed ranges, as the number of signals is left open. The rows
    // are looked up after everything has settled, so an entry inserted later above an announced
    // range would give a wrong name here.
    QSet<QString> named;
    for (const auto &[first, last] : later) {
        ASSERT_LE(first, last);
        for (int row = first; row <= last; ++row)
            named.insert(role(model, row, FileListModel::FileNameRole).toString());
    }
    EXPECT_EQ(named, (QSet<QString>{QStringLiteral("d.jpg"), QStringLiteral("missing.jpg"), QStringLiteral("c.jpg")}));

    // Folding, opening and removing bring nothing new in.
    const QString images = sections(model).first();
    // Folded and opened again, so the group's rows leave the list and come back. Rows that return
    // are not arrivals.
    model.toggleCollapsed(images);
    model.toggleCollapsed(images);
    model.removeItem(role(model, 0, FileListModel::ItemIDRole).toString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(entries(), (QList<std::pair<int, int>>{}));

    // A new file of a folded group: its header, the entry that stands for the group.
    model.toggleCollapsed(images);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("e.jpg")))});
    ASSERT_TRUE(settle());
    // The new file has no row of its own while the group is folded. The range is the folded entry
    // alone, first and last being the same row.
    const int header = model.firstRowOf(images);
    EXPECT_EQ(entries(), (QList<std::pair<int, int>>{{header, header}}));
    // An arrival does not open the group.
    EXPECT_TRUE(role(model, header, FileListModel::IsFoldedRole).toBool());
}

TEST_F(FileListModelTest, AFolderOfImagesAndVideosGivesTwoSectionsThatActionsTellApart)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    // Checks the model's row signals against its contents throughout the test, and ends the
    // program at the first inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Trip/photo.jpg"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Trip/image.png"));
    place(QStringLiteral("intake/clip.mp4"), QStringLiteral("Trip/clip.mp4"));
    // A second folder of the same name elsewhere.
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("elsewhere/Trip/other.jpg"));
    queue().intake({url(work(QStringLiteral("Trip"))), url(work(QStringLiteral("elsewhere/Trip")))});
    ASSERT_TRUE(settle());
    // The first folder gives one group for its images and one for its video. The second folder of
    // that name has its own.
    ASSERT_EQ(queue().groups().size(), 3);

    const QStringList tokens = sections(model);
    ASSERT_EQ(tokens.size(), 3) << "one section per group, though all three headers read main.job.folder.Trip";
    EXPECT_EQ(headerIdentifiers(model), QStringList(3, QStringLiteral("main.job.folder.Trip")));
    // The names of each section are joined and then sorted, so the test does not depend on the
    // order in which the two scans end.
    QStringList names;
    for (const QString &token : tokens)
        names.append(fileNames(model, token).join(u','));
    names.sort();
    EXPECT_EQ(names, (QStringList{"clip.mp4", "image.png,photo.jpg", "other.jpg"}));
    // Picks the section that holds just the clip. The last index is taken without a look at its
    // names, as the comparison above has shown that one of the three has it.
    const QString videos = tokens[fileNames(model, tokens[0]) == QStringList{"clip.mp4"} ? 0
                                  : fileNames(model, tokens[1]) == QStringList{"clip.mp4"} ? 1 : 2];

    // The drawer opens on the videos alone, and the drawer finds that group by the same token.
    model.toggleOutputs(videos);
    ASSERT_TRUE(router.drawer().has_value());
    // The key is a pointer that is null for a drawer on no convertible group, so it is checked
    // before it is read.
    ASSERT_NE(router.drawer()->convertibleKey(), nullptr);
    EXPECT_EQ(router.drawer()->convertibleKey()->kind, InputKind::video);
    for (const QString &token : tokens)
        EXPECT_EQ(model.header(token).value("isShowingOutputs").toBool(), token == videos);
    EXPECT_EQ(router.drawerIdentifier(), videos);
    EXPECT_EQ(model.header(videos).value("kind"), QStringLiteral("video"));
    EXPECT_EQ(model.header(videos).value("total"), 1);

    // Removing the videos leaves the folder's images.
    model.removeGroup(videos);
    ASSERT_TRUE(settle());
    // Four files less the clip. The folder's images stay, although they came from the same folder
    // as the removed video.
    EXPECT_EQ(queue().items().size(), 3);
    EXPECT_FALSE(sections(model).contains(videos));
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(FileListModelTest, TheKeyboardsPlacesAreEachHeaderThenItsRowsAndAFoldedGroupIsItsHeader)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    // With no rows there is no place to stand, and the answer is an empty map.
    EXPECT_TRUE(model.keyStop(0, true, 1).isEmpty());
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/image.png"), QStringLiteral("b.png"))),
                    url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"))),
                    url(place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clip.mp4")))});
    ASSERT_TRUE(settle());
    ASSERT_EQ(sections(model).size(), 3) << "images, skipped, videos";

    // Places as "H" (a header) or "R" (a row) with the entry they stand at.
    const auto place = [](const QVariantMap &stop) {
        // Writes a place as a letter and a row, so that a whole walk can be compared as one list.
        return (stop.value("header").toBool() ? QStringLiteral("H") : QStringLiteral("R"))
            + QString::number(stop.value("row").toInt());
    };
    const auto walk = [&](int step) {
        QStringList out;
        // A step of 0 moves nowhere and just gives the place in its full form. Forwards starts at
        // the first header, backwards at the last row.
        QVariantMap at = model.keyStop(step > 0 ? 0 : model.rowCount() - 1, step > 0, 0);
        // There are at most a header and a row to each entry, so the limit is above any walk that
        // ends. It keeps a walk that goes round in circles from running forever.
        for (int i = 0; i < 2 * model.rowCount() + 2; ++i) {
            out.append(place(at));
            const QVariantMap next = model.keyStop(at.value("row").toInt(), at.value("header").toBool(), step);
            // At either end a further step gives the same place again, which is how the walk knows
            // it is done.
            if (next == at)
                break;
            at = next;
        }
        return out;
    };
    // Rows 0 and 1 are the images, row 2 the note and row 3 the clip. A header shares its number
    // with the first row under it, so H2 and R2 are two places at one entry.
    const QStringList all{"H0", "R0", "R1", "H2", "R2", "H3", "R3"};
    EXPECT_EQ(walk(1), all);
    QStringList backwards = all;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(walk(-1), backwards);
    // Home and End are steps past either end; a header asked for at a group's later row is the group's.
    EXPECT_EQ(place(model.keyStop(2, false, -100)), "H0");
    EXPECT_EQ(place(model.keyStop(0, true, 100)), "R3");
    // Row 1 is the second image. Its header stands at the group's first row, hence H0.
    EXPECT_EQ(place(model.keyStop(1, true, 0)), "H0");
    // A row past the end is brought back to the last one, here 3.
    EXPECT_EQ(place(model.keyStop(99, false, 0)), "R3");
    EXPECT_EQ(model.firstRowOf(model.data(model.index(3), FileListModel::SectionRole).toString()), 3);
    EXPECT_EQ(model.firstRowOf(QStringLiteral("no such group")), -1);

    // Folded, the images are one entry that is their header alone.
    model.toggleCollapsed(sections(model).first());
    ASSERT_EQ(model.rowCount(), 3);
    // The folded images give H0 and no R0, and the groups below move up by one row.
    EXPECT_EQ(walk(1), (QStringList{"H0", "H1", "R1", "H2", "R2"}));
    EXPECT_EQ(walk(-1), (QStringList{"R2", "H2", "R1", "H1", "H0"}));
    // Asking for the row of a folded entry gives its header, since the entry has no row to stand
    // on.
    EXPECT_EQ(place(model.keyStop(0, false, 0)), "H0");
}

// A place that went away: the keyboard goes to the row that came after it in its group, else the one
// before, else the group's header; with its group gone, to the next group's header, else the list's
// last place.
TEST_F(FileListModelTest, APlaceGoneLeavesTheKeyboardToItsNearestNeighbour)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    // An empty list has no neighbour to offer, so the map is empty, as with keyStop.
    EXPECT_TRUE(model.placeNear(QStringLiteral("no such group"), 0).isEmpty());
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("c.jpg"))),
                    url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"))),
                    url(place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clip.mp4")))});
    ASSERT_TRUE(settle());
    const QStringList groups = sections(model);
    ASSERT_EQ(groups.size(), 3) << "images, skipped, videos";
    const QString images = groups[0];
    const QString skipped = groups[1];
    const QString videos = groups[2];
    // Hides the fixture's method of the same name from here on, so the files have to be placed
    // above this line.
    const auto place = [](const QVariantMap &stop) {
        return (stop.value("header").toBool() ? QStringLiteral("H") : QStringLiteral("R"))
            + QString::number(stop.value("row").toInt());
    };
    const auto itemAt = [&](int row) { return model.data(model.index(row), FileListModel::ItemIDRole).toString(); };
    EXPECT_EQ(model.rowOf(itemAt(1)), 1);
    EXPECT_EQ(model.rowOf(QStringLiteral("not an id")), -1);

    // The images' middle row is removed: b.jpg's place goes to c.jpg, now at the same entry.
    const QString gone = itemAt(1);
    // Rows were a, b, c, the note and the clip at 0 to 4. With b.jpg gone, c.jpg is at 1, the note
    // at 2 and the clip at 3.
    model.removeItem(gone);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.rowOf(gone), -1);
    EXPECT_EQ(place(model.placeNear(images, 1)), "R1");
    // The last row of a group gives way to the one before it.
    EXPECT_EQ(place(model.placeNear(images, 2)), "R1");
    // A group gone from the middle: the next group's header; from the end: the list's last row.
    EXPECT_EQ(place(model.placeNear(QStringLiteral("gone"), 2)), "H2");
    // No group starts at row 9 or after it, so the answer is the last place in the list.
    EXPECT_EQ(place(model.placeNear(QStringLiteral("gone"), 9)), "R3");
    EXPECT_EQ(model.placeNear(QStringLiteral("gone"), 9).value("section").toString(), videos);
    // A folded group is its header alone: its rows show no entry, and places near it are its header.
    const QString kept = itemAt(0);
    // Folding turns the two remaining images into entry 0, which moves the note to 1 and the clip
    // to 2.
    model.toggleCollapsed(images);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model.rowOf(kept), -1);
    EXPECT_EQ(place(model.placeNear(images, 1)), "H0");
    // Row 1 is now the first row of the skipped group, so the place goes to that group.
    EXPECT_EQ(model.placeNear(QStringLiteral("gone"), 1).value("section").toString(), skipped);
}

TEST_F(FileListModelTest, OutputSummaryNamesTheFirstTargetAndCountsTheOthers)
{
    // No target at all is told apart from a target with an empty name by giving no value instead
    // of an empty text.
    EXPECT_EQ(FileListModel::outputSummary({}), std::nullopt);
    EXPECT_EQ(FileListModel::outputSummary({"Web"}), QStringLiteral("Web"));
    // The number counts the targets that are not named: three in all, less the first, is 2.
    EXPECT_EQ(FileListModel::outputSummary({"Web", "Print", "Mail"}), QStringLiteral("Web +2"));

    MainRouter router;
    FileListModel model(&queue(), &router);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    const QueueGroup group = queue().groups().first();
    Preset *second = addPreset(QStringLiteral("Second"), pngRecipe());
    // The group already has one target from the intake. Adding a second one is what makes the
    // header end in +1.
    queue().addTarget(second->id(), group.key);
    EXPECT_EQ(model.header(group.key.token()).value("outputSummary"),
              queue().targetPresets(group.key).first()->name() + QStringLiteral(" +1"));
}

TEST_F(FileListModelTest, RunsLockRowsFollowTheConvertingRowAndFinishedRowsOfferToConvertAgain)
{
    HeldWork held;
    // From here a run stops at each job until the test lets it through, so the states below can be
    // checked without a race.
    holdRuns(held);
    MainRouter router;
    FileListModel model(&queue(), &router);
    const QString a = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"));
    queue().intake({url(a), url(b)});
    ASSERT_TRUE(settle());
    const QString images = queue().groups().first().key.token();
    EXPECT_TRUE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    // There is nothing to convert again before a first result.
    EXPECT_FALSE(role(model, 0, FileListModel::CanRerunRole).toBool());
    // Nothing converted: revealing shows the source.
    EXPECT_EQ(FileListModel::revealedFiles(queue().items().first()), QList<QUrl>{url(a)});
    // No row is converting, which is given as -1 since 0 is a row.
    EXPECT_EQ(model.convertingRow(), -1);

    QSignalSpy converting(&model, &FileListModel::convertingChanged);
    // The run goes on in the background, so its first state is waited for.
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return model.convertingRow() == 0; }));
    // A row cannot be taken out while the run is working on the list.
    EXPECT_FALSE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    EXPECT_TRUE(role(model, 0, FileListModel::IsConvertingRole).toBool());
    EXPECT_GT(converting.count(), 0);
    EXPECT_TRUE(model.header(images).value("showsRunProgress").toBool());
    // The whole group is locked during the run, its header included.
    EXPECT_FALSE(model.header(images).value("isEnabled").toBool());

    // Lets the first job finish. The second takes its place and is held in turn, so the header
    // stands at 1 of 2.
    held.letThrough(1);
    ASSERT_TRUE(Testing::waitUntil([&] { return model.convertingRow() == 1; }));
    EXPECT_EQ(model.header(images).value("done").toInt(), 1);
    EXPECT_EQ(model.header(images).value("total").toInt(), 2);

    // Lifts the hold for the jobs that are left. It must come before finishRun(), which waits for
    // the run to end.
    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_TRUE(role(model, 0, FileListModel::CanRemoveRole).toBool());
    EXPECT_TRUE(role(model, 0, FileListModel::CanRerunRole).toBool());
    EXPECT_FALSE(model.header(images).value("showsRunProgress").toBool());
    const QList<QUrl> revealed = FileListModel::revealedFiles(queue().items().first());
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_NE(revealed.first(), url(a)) << "the output, not the source";
    // The model opens nothing itself: reveal() sends a signal with the files, the same list that
    // revealedFiles() gives for the item.
    QSignalSpy reveal(&model, &FileListModel::revealRequested);
    model.reveal(role(model, 0, FileListModel::ItemIDRole).toString());
    ASSERT_EQ(reveal.count(), 1);
    EXPECT_EQ(reveal[0][0].value<QList<QUrl>>(), revealed);
}

TEST_F(FileListModelTest, ARunsProgressUpdatesOnlyTheRowsAndHeadersItConcerns)
{
    HeldWork held;
    holdRuns(held);
    MainRouter router;
    FileListModel model(&queue(), &router);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QString::fromLatin1(name)))});
    ASSERT_TRUE(settle());
    const QString images = queue().groups().first().key.token();
    // The third file's job. The runner is held at the first, so the test can report on this job by
    // hand without the runner doing the same.
    const QUuid last = queue().items().at(2).jobIDs().first();
    queue().startRun(QUuid::createUuid());
    // The first job has started and reported its half; the runner holds it there.
    ASSERT_TRUE(Testing::waitUntil([&] { return role(model, 0, FileListModel::FractionRole).isValid(); }));
    // Delivers what the start of the run has left waiting, so the spies below begin with a quiet
    // model.
    Testing::processEvents();

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy revision(&model, &FileListModel::revisionChanged);
    QSignalSpy converting(&model, &FileListModel::convertingChanged);
    // True when there was exactly one change signal and it covers this row alone. A signal for a
    // wider range fails, even if the row is in it.
    auto onlyRow = [&](int row) {
        return changed.size() == 1 && changed[0][0].value<QModelIndex>().row() == row
            && changed[0][1].value<QModelIndex>().row() == row;
    };

    // The report reaches the model within the call, so the spies can be read at once.
    queue().activity()->advance(last, 0.25);
    EXPECT_TRUE(onlyRow(2));
    EXPECT_EQ(role(model, 2, FileListModel::FractionRole).toDouble(), 0.25);
    EXPECT_EQ(revision.size(), 0) << "no header shows a job's fraction";
    EXPECT_EQ(converting.size(), 0);

    changed.clear();
    // The run's count moves: nothing any row or header shows.
    queue().applyRunProgress({1, 3, 0, 1.0});
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(revision.size(), 0);
    EXPECT_EQ(converting.size(), 0);

    // A skipped job counts as landed as well. Its row changes, and so does its header, which now
    // shows 1 done.
    queue().activity()->land(last, ConversionOutcome::skipped(SkipReason::permissionDenied()));
    EXPECT_TRUE(onlyRow(2));
    EXPECT_EQ(revision.size(), 1) << "the header counts one more landed item";
    EXPECT_EQ(model.header(images).value("done").toInt(), 1);
    // Progress changes what rows hold and not which rows there are.
    EXPECT_EQ(reset.size() + inserted.size() + removed.size(), 0);

    held.open();
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(reset.size(), 0) << "the finished run updates its rows in place";
    EXPECT_EQ(model.rowCount(), 3);
}

// The end of a run changes every row at once: the list takes it in one pass, each row announced
// once, already showing its outcome, and never falling back to waiting in between.
TEST_F(FileListModelTest, TheEndOfARunAnnouncesEachRowOnceWithItsOutcome)
{
    HeldWork held;
    holdRuns(held);
    MainRouter router;
    FileListModel model(&queue(), &router);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
    for (const QString &name : names)
        queue().intake({url(place(QStringLiteral("intake/photo.jpg"), name))});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());

    // A copy of what a row showed at the moment it was announced. Read after the run, the roles
    // would give the final state and hide anything passing.
    struct Announced
    {
        int row;
        QVariantMap presentation;
        bool canRemove;
    };
    QList<Announced> afterLanding;
    // Stays true once all three jobs have landed, even if the activity clears its list at the end
    // of the run.
    bool allLanded = false;
    // Connected after the list: the last job's own landing is announced before this notes it.
    QObject::connect(queue().activity(), &RunActivity::changed, &model,
                     [&] { allLanded = allLanded || queue().activity()->landed().size() == names.size(); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         // Changes before the last landing are ordinary progress and are not
                         // looked at here.
                         if (!allLanded)
                             return;
                         // One signal may cover several rows, so the range is taken apart into
                         // single rows.
                         for (int row = from.row(); row <= to.row(); ++row)
                             afterLanding.append({row, role(model, row, FileListModel::PresentationRole).toMap(),
                                                  role(model, row, FileListModel::CanRemoveRole).toBool()});
                     });
    // The recording is connected before the hold is lifted, so no announcement of the end can slip
    // past it.
    held.open();
    ASSERT_TRUE(finishRun());
    ASSERT_TRUE(allLanded);

    QList<int> rows;
    for (const Announced &announced : std::as_const(afterLanding)) {
        rows.append(announced.row);
        SCOPED_TRACE(announced.row);
        EXPECT_FALSE(announced.presentation.value(QStringLiteral("isQueued")).toBool()) << "fell back to waiting";
        EXPECT_TRUE(announced.canRemove) << "announced before the run had ended";
        // What was announced must equal what the row shows now. If it did not, a view would have
        // drawn a state that was later replaced.
        EXPECT_EQ(announced.presentation, role(model, announced.row, FileListModel::PresentationRole).toMap())
            << "announced before its outcome was in";
    }
    // The order of the announcements is left open, their number is not: a row announced twice
    // would give 0, 0, 1, 2.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 1, 2})) << "each row once";
    for (const QueueItem &item : queue().items()) {
        // All files are in one group, so an item's position in the queue is its row. The next
        // check confirms it by the item's id.
        const int row = int(queue().items().indexOf(item));
        ASSERT_EQ(role(model, row, FileListModel::ItemIDRole).toString(), item.id.toString(QUuid::WithoutBraces));
        // value(0) gives an empty entry when there are no outputs, so a missing result fails the
        // check instead of reading past the end of the list.
        ASSERT_TRUE(item.outputs.value(0).outcome && item.outputs.value(0).outcome->result());
        const QVariantList lines = role(model, row, FileListModel::PresentationRole).toMap().value(QStringLiteral("lines")).toList();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().toMap().value(QStringLiteral("text")).toString(),
                  outputDisplayName(item.outputs.first().outcome->result()->outputs.first(), item.source.url))
            << "the line names the written output";
    }
}

// A language chosen while files are shown reaches the rows, the headers and the folder bar that are
// on screen: each reads as it would in a list made after the change, in every language.
TEST_F(FileListModelTest, ALanguageChosenWhileFilesAreShownReachesRowsHeadersAndFolderBar)
{
    MainRouter router;
    FileListModel rows(&queue(), &router);
    FolderBarModel folders(&queue());
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Album/photo.jpg"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Album/image.png"));
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    queue().intake({url(work(QStringLiteral("Album"))), url(notes)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(folders.rowCount(), 1);

    // What each model shows, as texts that a view reads.
    const auto shown = [this](FileListModel &list, const FolderBarModel &bar) {
        // Collects the texts in a fixed order, rows first, then headers, then the folder bar, so
        // that two sets of models can be compared as lists.
        QStringList out;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex at = list.index(row);
            out << at.data(FileListModel::FileNameRole).toString() << at.data(FileListModel::SizeRole).toString();
            for (const QVariant &line : at.data(FileListModel::PresentationRole).toMap().value("lines").toList())
                out << line.toMap().value("text").toString();
        }
        for (const QString &token : sections(list)) {
            const QVariantMap header = list.header(token);
            // The map runs in the order of its keys, and the key is put before the text, so a
            // failure names the header field that differs. Numbers and flags are passed over, as
            // they have no language.
            for (auto it = header.cbegin(); it != header.cend(); ++it) {
                if (it.value().typeId() == QMetaType::QString)
                    out << it.key() + "=" + it.value().toString();
            }
        }
        for (int role : {FolderBarModel::CountRole, FolderBarModel::SizeRole})
            out << bar.data(bar.index(0), role).toString();
        return out;
    };
    const QStringList english = shown(rows, folders);
    // A locale made without a name is the default of the moment. It is kept to be put back at the
    // end.
    const QLocale before;
    // English comes last, which also leaves the interface in English for the tests that follow.
    for (const char *language : {"de", "fr", "ja", "en"}) {
        SCOPED_TRACE(language);
        // Made before the switch, so the announcement cannot come too early to be counted.
        QSignalSpy announced(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);
        // As the program switches: the catalogue, then the formats, announced on the next turn.
        installUILanguage(QString::fromLatin1(language));
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        // The catalogue and the formats are two changes, but one announcement must cover both.
        ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() == 1; }));
        Testing::processEvents();
        MainRouter freshRouter;
        // Models made after the switch serve as the measure. A text that the older ones kept from
        // the previous language shows up as a difference.
        FileListModel freshRows(&queue(), &freshRouter);
        FolderBarModel freshFolders(&queue());
        const QStringList now = shown(rows, folders);
        EXPECT_EQ(now, shown(freshRows, freshFolders));
        // Without this check the comparison above would also pass if neither set of models had
        // changed its language. English is left out because its texts are the ones collected at
        // the start.
        if (qstrcmp(language, "en") != 0) {
            EXPECT_NE(now, english) << "the texts are the new language's";
        }
    }
    QLocale::setDefault(before);
}

TEST_F(FileListModelTest, FilesOfOneNameFromTwoFoldersAreToldApartByTheirFolders)
{
    MainRouter router;
    FileListModel model(&queue(), &router);
    // The two nearest folders have the same names on both cards, so one or two folders would not
    // tell the files apart. The first difference is three levels up.
    const QString first = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Card A/DCIM/100CANON/IMG_0001.JPG"));
    const QString second = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Card B/DCIM/100CANON/IMG_0001.JPG"));
    const QString own = place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Card A/DCIM/100CANON/IMG_0002.JPG"));
    queue().intake({url(first), url(own)});
    ASSERT_TRUE(settle());
    const QString images = sections(model).first();
    EXPECT_EQ(fileNames(model, images), (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")}))
        << "a name of its own is shown alone";

    // The twin arrives: both rows name as many folders as it takes, as the folder bar does.
    queue().intake({url(second)});
    ASSERT_TRUE(settle());
    // Both twins get the longer name, the one that was there before as well. The file with a name
    // of its own keeps the short one, though it lies in the same folder.
    EXPECT_EQ(fileNames(model, images),
              (QStringList{QStringLiteral("Card A/DCIM/100CANON/IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG"),
                           QStringLiteral("Card B/DCIM/100CANON/IMG_0001.JPG")}));

    // Once it goes, the other is alone with its name again.
    model.removeItem(queue().items().last().id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(settle());
    // The longer name depends on what else is in the list, so the removal has to refresh a row
    // that was not itself touched.
    EXPECT_EQ(fileNames(model, images), (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")}));
}
