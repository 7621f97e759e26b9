#include "mainwindow/file_drop_delegate.h"
#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "platform/localization.h"
#include "queue/queue_list_models.h"
#include "queue/queue_test_support.h"
#include "ui/focus_keeper.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/quick_harness.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::QuickHarness;

namespace {

// The visible item of that name: a pinned group header is a second copy of the section's header.
QQuickItem *visibleItem(QuickHarness &h, const QString &name)
{
    for (QQuickItem *item : Testing::descendants(h.root())) {
        if (item->objectName() == name && item->isVisible())
            return item;
    }
    return nullptr;
}

bool shownIn(QuickHarness &h, const QString &name)
{
    return visibleItem(h, name) != nullptr;
}

class MainWindowParts : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        Motion::shared().setReduceMotion(true);
        MainRouter::shared().setPath({});
        MainRouter::shared().closeDrawer();
    }
    void TearDown() override
    {
        MainRouter::shared().setPath({});
        MainRouter::shared().closeDrawer();
        Motion::shared().setReduceMotion(false);
        QueueFixture::TearDown();
    }

    // Two photos and a text file taken in, settled, and their file list drawn at 900 x 600.
    std::unique_ptr<QuickHarness> fileListOfTwoPhotosAndANote(FileListModel &files)
    {
        queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                        url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"))),
                        url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
        EXPECT_TRUE(settle());
        auto h = std::make_unique<QuickHarness>(QStringLiteral("import Tamble.MainWindow\nFileList { width: 900; height: 600 }"),
                                                QSize(900, 600), [](QQmlEngine &) {});
        EXPECT_TRUE(h->loaded()) << h->errors().toStdString();
        if (h->root())
            h->root()->setProperty("model", QVariant::fromValue(&files));
        Testing::processEvents();
        return h;
    }

    // Three photos and a text file taken in, settled, and their file list drawn below a button named
    // "before" that has the keyboard focus.
    std::unique_ptr<QuickHarness> fileListOfThreePhotosAndANoteAfterAButton(FileListModel &files)
    {
        queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                        url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"))),
                        url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("c.jpg"))),
                        url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
        EXPECT_TRUE(settle());
        auto h = std::make_unique<QuickHarness>(QStringLiteral("import QtQuick.Controls.Basic\nimport Tamble.MainWindow\n"
                                                               "Column { Button { objectName: \"before\"; text: \"before\" }\n"
                                                               "FileList { objectName: \"files\"; width: 900; height: 500 } }"),
                                                QSize(900, 600), [](QQmlEngine &) {});
        EXPECT_TRUE(h->loaded()) << h->errors().toStdString();
        if (!h->loaded())
            return h;
        h->item(QStringLiteral("files"))->setProperty("model", QVariant::fromValue(&files));
        Testing::processEvents();
        h->item(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
        return h;
    }

    // Whether any of the list's rows or headers is still growing in or leaving.
    static bool rowsGrowing(QuickHarness &h)
    {
        const QList<QQuickItem *> items = Testing::descendants(h.item(QStringLiteral("files")));
        return std::ranges::any_of(items, [](const QQuickItem *item) {
            const QVariant presence = item->property("presence");
            return presence.isValid() && presence.toDouble() < 1.0;
        });
    }
};

DropSummary summary(int images, int pdfs, int videos, int audio, int folders, int unsupported)
{
    DropSummary s;
    const std::pair<InputKind, int> counts[] = {
        {InputKind::image, images}, {InputKind::pdf, pdfs}, {InputKind::video, videos}, {InputKind::audio, audio}};
    for (const auto &[kind, count] : counts) {
        if (count > 0)
            s.counts.insert(kind, count);
    }
    s.folders = folders;
    s.unsupported = unsupported;
    return s;
}

} // namespace

TEST(DropSentence, NamesTheKindsInOrderThenTheFoldersThenTheUnsupportedFiles)
{
    installUILanguage(QStringLiteral("en"));
    const QString sep = localized("common.list_separator");
    const struct {
        DropSummary summary;
        QString expected;
    } cases[] = {
        {DropSummary::empty(), localized("main.drop.hint")},
        {summary(2, 1, 0, 0, 0, 3), QStringLiteral("2 images") + sep + QStringLiteral("1 PDF (3 unsupported)")},
        {summary(0, 0, 0, 0, 0, 1), QStringLiteral("1 file Tamble can't convert")},
        {summary(0, 0, 0, 0, 0, 4), QStringLiteral("4 files Tamble can't convert")},
        {summary(0, 0, 1, 2, 1, 0), QStringLiteral("1 video") + sep + QStringLiteral("2 audio files") + sep + QStringLiteral("1 folder")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileDropDelegate::sentence(c.summary), c.expected);
}

TEST_F(MainWindowParts, TheToolbarShowsTheBrandOrBackAndTitleAndNarrowsInTwoSteps)
{
    MainRouter &router = MainRouter::shared();
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nMainToolbar { width: 1200 }"), QSize(1200, 56));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    QQuickItem *bar = h.root();

    EXPECT_TRUE(shownIn(h, "main.toolbar.brand"));
    EXPECT_FALSE(shownIn(h, "main.back"));
    EXPECT_TRUE(shownIn(h, "main.toolbar.history"));
    EXPECT_EQ(bar->property("rowForm").toInt(), 1);

    // Narrowing folds the brand first, then drops the door titles.
    QVariant titledDoors;
    QMetaObject::invokeMethod(bar, "doorsWidth", Q_RETURN_ARG(QVariant, titledDoors), Q_ARG(QVariant, true));
    const int stacked = int(std::ceil(bar->property("stackedBrandWidth").toDouble() + 20 + titledDoors.toDouble() + 32));
    ASSERT_LT(stacked, int(bar->property("inlineBrandWidth").toDouble() + 20 + titledDoors.toDouble() + 32));
    QList<int> forms;
    for (int width : {1200, stacked + 1, stacked - 10}) {
        bar->setWidth(width);
        Testing::processEvents();
        forms << bar->property("rowForm").toInt();
    }
    EXPECT_EQ(forms, (QList<int>{1, 2, 3}));
    EXPECT_LT(h.item("main.toolbar.presets")->implicitWidth(), 40) << "symbol only";
    bar->setWidth(1200);
    Testing::processEvents();

    // The history door shows the history; on a route Back and the title replace the brand.
    h.click(h.item("main.toolbar.history"));
    EXPECT_EQ(router.currentKind(), QStringLiteral("history"));
    Testing::processEvents();
    EXPECT_TRUE(shownIn(h, "main.back"));
    EXPECT_FALSE(shownIn(h, "main.toolbar.brand"));
    EXPECT_FALSE(shownIn(h, "main.toolbar.history"));
    EXPECT_EQ(h.property("main.toolbar.title", "text").toString(), localized("history.window.title"));
    router.pushHistoryRun(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Batch"));
    EXPECT_EQ(h.property("main.toolbar.title", "text").toString(), localized("history.window.title"));
    router.pushCompare(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("holiday.jpg"));
    EXPECT_EQ(h.property("main.toolbar.title", "text").toString(), QStringLiteral("holiday.jpg"));

    // Ctrl+[ and Back each pop exactly one screen.
    h.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
    QTest::keyClick(&h.window(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(router.depth(), 2);
    EXPECT_EQ(router.currentKind(), QStringLiteral("historyRun"));
    h.click(h.item("main.back"));
    EXPECT_EQ(router.depth(), 1);
    EXPECT_EQ(router.currentKind(), QStringLiteral("history"));

    QSignalSpy presets(bar, SIGNAL(presetsRequested()));
    QSignalSpy settings(bar, SIGNAL(settingsRequested()));
    QSignalSpy quit(bar, SIGNAL(quitRequested()));
    h.click(h.item("main.toolbar.presets"));
    h.click(h.item("main.toolbar.settings"));
    h.click(h.item("main.toolbar.quit"));
    EXPECT_EQ(presets.count(), 1);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(MainWindowParts, GroupHeadersShowTheirFactsChipAndRunAndActOnTheirGroup)
{
    HeldWork held;
    holdRuns(held);
    MainRouter &router = MainRouter::shared();
    FileListModel files(&queue(), &router);
    const std::unique_ptr<QuickHarness> harness = fileListOfTwoPhotosAndANote(files);
    ASSERT_TRUE(harness->loaded());
    QuickHarness &h = *harness;

    // One header per group, the rejected files last and never folded.
    ASSERT_TRUE(shownIn(h, "main.job.image"));
    ASSERT_TRUE(shownIn(h, "main.queue.group.skipped"));
    EXPECT_FALSE(shownIn(h, "main.queue.group.skipped.outputs")) << "the skipped group has no chip";
    EXPECT_TRUE(shownIn(h, "main.job.image.outputs"));
    EXPECT_FALSE(visibleItem(h, "main.job.image.outputs.text")->property("text").toString().isEmpty());
    EXPECT_TRUE(shownIn(h, "main.queue.row.1")) << "the second image's row";

    // The chip opens and closes the drawer of its group.
    h.click(visibleItem(h, "main.job.image.outputs"));
    EXPECT_EQ(router.drawerIdentifier(), QStringLiteral("image"));
    Testing::processEvents();
    EXPECT_EQ(h.color("main.job.image.outputs.capsule"), Palette::shared().accentFillColor());
    h.click(visibleItem(h, "main.job.image.outputs"));
    EXPECT_EQ(router.drawerIdentifier(), QString());

    // A click on the header folds the group, whose rows go; the skipped group does not fold.
    h.click(visibleItem(h, "main.job.image.title"));
    EXPECT_TRUE(queue().collapsedGroups().contains(queue().groups().first().key));
    EXPECT_TRUE(Testing::waitUntil([&] { return !shownIn(h, "main.queue.row.1"); }));
    h.click(visibleItem(h, "main.queue.group.skipped.title"));
    EXPECT_EQ(queue().collapsedGroups().size(), 1);
    h.click(visibleItem(h, "main.job.image.toggle"));
    EXPECT_TRUE(queue().collapsedGroups().isEmpty());

    // Narrow, the count goes and the title stays whole.
    h.root()->setWidth(900);
    Testing::processEvents();
    EXPECT_TRUE(shownIn(h, "main.job.image.count"));
    h.root()->setWidth(330);
    Testing::processEvents();
    EXPECT_FALSE(shownIn(h, "main.job.image.count"));
    QQuickItem *title = visibleItem(h, "main.job.image.title");
    EXPECT_GE(title->width(), title->implicitWidth());
    h.root()->setWidth(900);

    // During a run: the group's done of total, the remove buttons disabled.
    queue().startRun(QUuid::createUuid());
    Testing::processEvents();
    ASSERT_TRUE(Testing::waitUntil([&] { return shownIn(h, "main.job.image.progress"); }));
    EXPECT_FALSE(shownIn(h, "main.queue.group.skipped.progress"));
    EXPECT_FALSE(visibleItem(h, "main.job.image.remove")->isEnabled());
    held.open();
    ASSERT_TRUE(finishRun());
    Testing::processEvents();
    EXPECT_FALSE(shownIn(h, "main.job.image.progress"));

    // Remove takes the whole group.
    ASSERT_TRUE(visibleItem(h, "main.job.image.remove")->isEnabled());
    h.click(visibleItem(h, "main.job.image.remove"));
    EXPECT_EQ(queue().items().size(), 1) << "the rejected file stays";
}

// Loose photos and a dropped folder of photos make two groups of the same kind, both titled by it:
// the folder's group names its folder, on screen and to a screen reader.
TEST_F(MainWindowParts, TwoGroupsOfOneKindAreToldApartByTheFolderOfOne)
{
    MainRouter &router = MainRouter::shared();
    FileListModel files(&queue(), &router);
    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Holiday Photos/harbour.jpg"));
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(work(QStringLiteral("Holiday Photos")))});
    ASSERT_TRUE(settle());
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nFileList { width: 900; height: 600 }"), QSize(900, 600),
                   [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();

    QQuickItem *loose = visibleItem(h, QStringLiteral("main.job.image"));
    QQuickItem *folder = visibleItem(h, QStringLiteral("main.job.folder.Holiday Photos"));
    ASSERT_TRUE(loose && folder);
    EXPECT_EQ(visibleItem(h, QStringLiteral("main.job.image.title"))->property("text"),
              visibleItem(h, QStringLiteral("main.job.folder.Holiday Photos.title"))->property("text"));
    QQuickItem *name = visibleItem(h, QStringLiteral("main.job.folder.Holiday Photos.folder"));
    ASSERT_TRUE(name) << "the folder's group shows no folder";
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Holiday Photos"));
    EXPECT_FALSE(shownIn(h, QStringLiteral("main.job.image.folder"))) << "loose files have no folder";
    EXPECT_EQ(Testing::accessibleName(loose), localized("main.group.images"));
    EXPECT_EQ(Testing::accessibleName(folder), localized("main.group.images") + QStringLiteral(", Holiday Photos"));

    // Narrow, the folder's name gives way before the title does.
    h.root()->setWidth(420);
    Testing::processEvents();
    QQuickItem *title = visibleItem(h, QStringLiteral("main.job.folder.Holiday Photos.title"));
    EXPECT_GE(title->width(), title->implicitWidth());
    h.root()->setWidth(900);
}

// From the list, Tab walks it as it reads: each group's header left to right, then its rows, each
// row's More (left of and above Remove) before its Remove; every stop draws its focus ring.
TEST_F(MainWindowParts, TheKeyboardWalksTheFileListPlaceByPlaceWithAFocusRingOnEveryStop)
{
    MainRouter &router = MainRouter::shared();
    FileListModel files(&queue(), &router);
    queue().intake({url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("a.jpg"))),
                    url(place(QStringLiteral("intake/photo.jpg"), QStringLiteral("b.jpg"))),
                    url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
    ASSERT_TRUE(settle());
    // The list between two buttons, as the window has controls above and below it.
    QuickHarness h(QStringLiteral("import QtQuick.Controls.Basic\nimport Tamble.MainWindow\n"
                                  "Column { Button { objectName: \"before\"; text: \"before\" }\n"
                                  "FileList { objectName: \"files\"; width: 900; height: 500 }\n"
                                  "Button { objectName: \"after\"; text: \"after\" } }"),
                   QSize(900, 600), [](QQmlEngine &) {});
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.item(QStringLiteral("files"))->setProperty("model", QVariant::fromValue(&files));
    Testing::processEvents();
    ASSERT_TRUE(shownIn(h, "main.queue.group.skipped"));
    QQuickItem *list = h.item(QStringLiteral("main.queue.list"));
    ASSERT_TRUE(list);

    // Each key, then the control it leaves the focus on: it draws its ring and stands in view.
    const auto walk = [&](const QList<std::pair<int, Qt::KeyboardModifiers>> &keys) {
        QStringList reached;
        for (const auto &[key, modifiers] : keys) {
            QTest::keyClick(&h.window(), Qt::Key(key), modifiers);
            Testing::processEvents();
            QQuickItem *focused = h.window().activeFocusItem();
            if (!focused) {
                reached << QStringLiteral("(none)");
                continue;
            }
            reached << focused->objectName();
            if (!focused->objectName().startsWith(QStringLiteral("main.")))
                continue;
            QQuickItem *ring = focused->findChild<QQuickItem *>(QStringLiteral("focusRing"));
            EXPECT_TRUE(ring && ring->isVisible()) << focused->objectName().toStdString() << " draws no focus ring";
            const QRectF box = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
            EXPECT_TRUE(QRectF(0, 0, list->width(), list->height()).contains(box))
                << focused->objectName().toStdString() << " is out of view";
        }
        return reached;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    h.item(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
    // The list is one stop: Tab goes in at its first group's header, along the header's controls and
    // out; Shift+Tab comes back in at the same place.
    EXPECT_EQ(walk({{Qt::Key_Tab, none}, {Qt::Key_Tab, none}, {Qt::Key_Tab, none}, {Qt::Key_Tab, none},
                    {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}}),
              (QStringList{"main.job.image.toggle", "main.job.image.outputs", "main.job.image.remove", "after",
                           "main.job.image.toggle", "before"}));
    // The arrows go from place to place: the header, each row, the next group's header; Tab goes along
    // a row's controls (its More before its Remove) and out, and back in at that row.
    EXPECT_EQ(walk({{Qt::Key_Tab, none}, {Qt::Key_Down, none}, {Qt::Key_Tab, none}, {Qt::Key_Tab, none},
                    {Qt::Key_Tab, none}, {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Down, none},
                    {Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}}),
              (QStringList{"main.job.image.toggle", "main.queue.row.0", "main.queue.row.0.more",
                           "main.queue.row.0.remove", "after", "main.queue.row.0", "main.queue.row.1",
                           "main.queue.group.skipped.toggle", "main.queue.row.0", "main.queue.row.0",
                           "main.queue.group.skipped.toggle"}));
    EXPECT_EQ(walk({{Qt::Key_Home, none}, {Qt::Key_End, none}}),
              (QStringList{"main.job.image.toggle", "main.queue.row.0"}));
    // Space on a row opens its comparison, as a click does.
    QSignalSpy compared(&files, &FileListModel::compareRequested);
    walk({{Qt::Key_Space, none}});
    EXPECT_EQ(compared.count(), 1);

    // A folded group is its header alone.
    walk({{Qt::Key_Home, none}, {Qt::Key_Space, none}});
    ASSERT_TRUE(settle());
    Testing::processEvents();
    ASSERT_EQ(files.rowCount(), 2);
    h.item(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk({{Qt::Key_Tab, none}, {Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none},
                    {Qt::Key_Up, none}}),
              (QStringList{"main.job.image.toggle", "main.queue.group.skipped.toggle", "main.queue.row.0",
                           "main.queue.group.skipped.toggle", "main.job.image.toggle"}));

    // An entry's container that takes the focus (a list view gives its current entry the focus as a
    // fold or a removal moves it): the control the keyboard was on keeps it, its ring drawn.
    for (const QString &name : {QStringLiteral("main.job.image.toggle"), QStringLiteral("main.queue.row.0")}) {
        walk({{Qt::Key_Home, none}});
        if (name == QStringLiteral("main.queue.row.0"))
            walk({{Qt::Key_End, none}});
        QQuickItem *held = h.window().activeFocusItem();
        ASSERT_TRUE(held);
        ASSERT_EQ(held->objectName(), name);
        QQuickItem *current = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, current), Q_ARG(int, 0));
        ASSERT_TRUE(current);
        current->setFocus(true);
        Testing::processEvents();
        QQuickItem *focused = h.window().activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), name) << "the focus went to a " << focused->metaObject()->className();
        QQuickItem *ring = focused->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible()) << focused->objectName().toStdString() << " draws no focus ring";
    }
}

// A fold makes the group's header anew and a removal takes a group's controls with it: once the list
// has laid that out, the keyboard is on the new header's toggle, or on the next group's header,
// ringed; never on a Remove. With the motion on and off.
TEST_F(MainWindowParts, AFoldOrARemovalLeavesTheKeyboardOnItsPlaceOrItsNeighbour)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        MainRouter &router = MainRouter::shared();
        FileListModel files(&queue(), &router);
        const std::unique_ptr<QuickHarness> listed = fileListOfThreePhotosAndANoteAfterAButton(files);
        ASSERT_TRUE(listed->loaded());
        QuickHarness &h = *listed;

        const auto key = [&](Qt::Key key) {
            QTest::keyClick(&h.window(), key);
            Testing::processEvents();
        };
        // Where the keyboard rests once the list has settled: the control's name, or a row's file.
        const auto settlesOn = [&](const QString &wanted) {
            QString at;
            const bool reached = Testing::waitUntil([&] {
                QQuickItem *focused = h.window().activeFocusItem();
                at = !focused ? QStringLiteral("(none)")
                     : focused->property("fileName").isValid() ? focused->property("fileName").toString()
                                                               : focused->objectName();
                return at == wanted && FocusKeeper::showsRing(focused) && focused->isVisible()
                       && focused->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible();
            }, 5000);
            return reached ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << "the focus is on " << at.toStdString() << ", not on "
                                                           << wanted.toStdString();
        };
        key(Qt::Key_Tab);
        ASSERT_TRUE(settlesOn(QStringLiteral("main.job.image.toggle")));
        for (const int folds : {1, 2}) {
            SCOPED_TRACE(folds == 1 ? "folded" : "opened");
            key(Qt::Key_Space);
            ASSERT_TRUE(settle());
            EXPECT_TRUE(settlesOn(QStringLiteral("main.job.image.toggle")));
            EXPECT_EQ(files.rowCount(), folds == 1 ? 2 : 4);
        }
        const auto growing = [&] { return rowsGrowing(h); };
        const auto focusedName = [&] {
            QQuickItem *focused = h.window().activeFocusItem();
            return !focused ? QStringLiteral("(none)")
                   : focused->property("fileName").isValid() ? focused->property("fileName").toString()
                                                             : focused->objectName();
        };
        // Down from the header goes to the group's first row and Up comes back, also while the rows a
        // fold opened are still growing in and stand where the layout is yet to put them: folded and
        // opened again until the arrows were pressed often enough during the growth.
        int whileGrowing = 0;
        for (int round = 0; !reduced && round < 20 && (round < 6 || whileGrowing < 12); ++round) {
            ASSERT_TRUE(Testing::waitUntil([&] { return !growing(); }));
            for (const int folds : {1, 2}) {
                key(Qt::Key_Space);
                ASSERT_TRUE(Testing::waitUntil([&] {
                    return files.rowCount() == (folds == 1 ? 2 : 4)
                           && focusedName() == QStringLiteral("main.job.image.toggle")
                           && FocusKeeper::showsRing(h.window().activeFocusItem());
                }, 5000)) << "the focus is on " << focusedName().toStdString() << ", ringed "
                            << FocusKeeper::showsRing(h.window().activeFocusItem()) << ", " << files.rowCount()
                            << " rows, round " << round << ", fold " << folds << ", visible "
                            << (h.window().activeFocusItem() && h.window().activeFocusItem()->isVisible());
            }
            while (growing()) {
                ++whileGrowing;
                key(Qt::Key_Down);
                ASSERT_EQ(focusedName(), QStringLiteral("a.jpg")) << "Down from the header, round " << round;
                key(Qt::Key_Up);
                ASSERT_EQ(focusedName(), QStringLiteral("main.job.image.toggle")) << "Up from the first row";
            }
        }
        EXPECT_TRUE(reduced || whileGrowing > 0) << "the rows never grew: the arrows were not tried during the growth";
        // The rows the fold opened have grown to their height.
        ASSERT_TRUE(Testing::waitUntil([&] { return !growing(); }));
        // A row's Remove pressed with Space is walked in the shown window (the keyboard focus window
        // tests), where the key comes as the user's does.
        // The group's header Remove takes the photos' group: the next group's header.
        key(Qt::Key_Home);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        ASSERT_EQ(h.window().activeFocusItem()->objectName(), QStringLiteral("main.job.image.remove"));
        key(Qt::Key_Space);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(settlesOn(QStringLiteral("main.queue.group.skipped.toggle")));
        queue().clear();
        ASSERT_TRUE(settle());
    }
}

// Space on a group's fold toggle acts as the key comes up: whatever the list lays out while it is
// held (the rows of the fold before growing in or leaving, the header the fold makes anew), the press
// counts, and the keyboard stays on the toggle with its ring. The list gets its model once it is made
// and the queue has rows, and a press follows the last one at once, as quick hands press. With the
// motion on and off.
TEST_F(MainWindowParts, EverySpaceOnAFoldToggleFoldsOrOpensItsGroupHoweverLongItIsHeld)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        FileListModel files(&queue(), &MainRouter::shared());
        const std::unique_ptr<QuickHarness> listed = fileListOfThreePhotosAndANoteAfterAButton(files);
        ASSERT_TRUE(listed->loaded());
        QuickHarness &h = *listed;
        QTest::keyClick(&h.window(), Qt::Key_Tab);
        const auto onRingedToggle = [&] {
            QQuickItem *focused = h.window().activeFocusItem();
            return focused && focused->objectName() == QStringLiteral("main.job.image.toggle") && focused->isVisible()
                   && FocusKeeper::showsRing(focused);
        };
        ASSERT_TRUE(Testing::waitUntil(onRingedToggle));

        int frames = 0;
        QObject::connect(&h.window(), &QQuickWindow::afterAnimating, &h.window(), [&] { ++frames; });
        const auto growing = [&] { return rowsGrowing(h); };
        // How long each press is held: that many frames of the window, or (-1) until the rows of the
        // fold before have grown in or left.
        const int holds[] = {0, 1, 2, 3, 5, 8, 13, -1};
        for (int round = 0; round < 3 * int(std::size(holds)); ++round) {
            const int hold = holds[round % int(std::size(holds))];
            const int before = files.rowCount();
            QTest::keyPress(&h.window(), Qt::Key_Space);
            const int pressedAt = frames;
            ASSERT_TRUE(Testing::waitUntil([&] {
                h.window().update();
                return hold < 0 ? !growing() : frames - pressedAt >= hold;
            }, 5000));
            QTest::keyRelease(&h.window(), Qt::Key_Space);
            Testing::processEvents();
            ASSERT_EQ(files.rowCount(), before == 4 ? 2 : 4)
                << "the press of round " << round << ", held " << hold << " frames, was lost";
            ASSERT_TRUE(Testing::waitUntil(onRingedToggle))
                << "round " << round << ": the focus is on "
                << (h.window().activeFocusItem() ? h.window().activeFocusItem()->objectName().toStdString() : "nothing");
        }
        queue().clear();
        ASSERT_TRUE(settle());
    }
}

TEST_F(MainWindowParts, GroupHeaderChipAndProgressFollowTheirFacts)
{
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nFileSectionHeader { width: 700 }"), QSize(700, 60));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    QVariantMap facts{{"identifier", "main.job.video"}, {"title", "Videos"}, {"kind", "video"}, {"count", "4 files"},
                      {"size", "3 MB"}, {"duration", "about 2 min"}, {"isEnabled", true}, {"needsOutput", true},
                      {"outputSummary", QString()}, {"showsRunProgress", false}, {"done", 0}, {"total", 4}};
    h.root()->setProperty("facts", facts);
    Testing::processEvents();

    // Without a target: the warning chip asks for one.
    EXPECT_EQ(h.property("main.job.video.outputs.text", "text").toString(), localized("job.output.choose"));
    EXPECT_EQ(h.color("main.job.video.outputs.capsule"), Palette::shared().warningSoftColor());
    EXPECT_TRUE(shownIn(h, "main.job.video.duration"));
    const auto canvases = [&] {
        int count = 0;
        for (QQuickItem *item : Testing::descendants(h.root()))
            count += item->inherits("QQuickCanvasItem") ? 1 : 0;
        return count;
    };
    EXPECT_EQ(h.item("main.job.video.progress"), nullptr) << "the run's ring is made only during a run";
    EXPECT_EQ(canvases(), 0);

    // A narrower header drops the estimated time before the count.
    h.root()->setWidth(h.root()->property("fixedWidth").toReal() + 8 + h.item("main.job.video.count")->implicitWidth() + 4);
    Testing::processEvents();
    EXPECT_FALSE(shownIn(h, "main.job.video.duration"));
    EXPECT_TRUE(shownIn(h, "main.job.video.count"));
    h.root()->setWidth(700);

    // A run shows done of total in place of the estimate.
    facts["needsOutput"] = false;
    facts["outputSummary"] = QStringLiteral("MP4 +2");
    facts["showsRunProgress"] = true;
    facts["done"] = 3;
    h.root()->setProperty("facts", facts);
    Testing::processEvents();
    EXPECT_EQ(h.property("main.job.video.outputs.text", "text").toString(), QStringLiteral("MP4 +2"));
    EXPECT_EQ(h.color("main.job.video.outputs.capsule"), Palette::shared().accentSoftColor());
    EXPECT_TRUE(shownIn(h, "main.job.video.progress"));
    EXPECT_FALSE(shownIn(h, "main.job.video.duration"));
    bool found = false;
    for (QQuickItem *item : Testing::descendants(h.item("main.job.video.progress")))
        found = found || item->property("text").toString() == QStringLiteral("3/4");
    EXPECT_TRUE(found) << "done of total";
    // What went away is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(h.item("main.job.video.duration"), nullptr);

    // After the run: neither the ring nor an estimate.
    facts["showsRunProgress"] = false;
    facts["duration"] = QString();
    h.root()->setProperty("facts", facts);
    Testing::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(h.item("main.job.video.progress"), nullptr);
    EXPECT_EQ(h.item("main.job.video.duration"), nullptr);
    EXPECT_EQ(canvases(), 0);
    EXPECT_TRUE(shownIn(h, "main.job.video.count"));
}

TEST_F(MainWindowParts, TheFolderBarListsDroppedFoldersAndScrollsFromFourOn)
{
    for (const char *folder : {"Trip", "Work", "Home"})
        place(QStringLiteral("intake/photo.jpg"), QString::fromLatin1(folder) + QStringLiteral("/a.jpg"));
    FolderBarModel folders(&queue());
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\nFolderBar { width: 700 }"), QSize(700, 200));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    h.root()->setProperty("model", QVariant::fromValue<QObject *>(&folders));
    EXPECT_FALSE(h.root()->isVisible()) << "no folders, no bar";

    queue().intake({url(work(QStringLiteral("Trip"))), url(work(QStringLiteral("Work"))), url(work(QStringLiteral("Home")))});
    ASSERT_TRUE(settle());
    Testing::processEvents();
    ASSERT_TRUE(shownIn(h, "main.folder.Trip"));
    EXPECT_EQ(h.root()->height(), 3 * 40 + 2 + 1) << "three rows shown whole";
    EXPECT_TRUE(h.property("main.folder.Trip.facts", "text").toString().startsWith(localized("main.queue.count_one")));

    // The switch rescans the folder with its subfolders.
    const QUrl trip = url(work(QStringLiteral("Trip")));
    const bool before = queue().includesSubfolders(trip);
    EXPECT_EQ(h.property("main.folder.Trip.subfolders", "checked").toBool(), before);
    h.click(h.item("main.folder.Trip.subfolders"));
    EXPECT_NE(queue().includesSubfolders(trip), before);
    ASSERT_TRUE(settle());

    place(QStringLiteral("intake/photo.jpg"), QStringLiteral("Fourth/a.jpg"));
    queue().intake({url(work(QStringLiteral("Fourth")))});
    ASSERT_TRUE(settle());
    Testing::processEvents();
    EXPECT_EQ(h.root()->height(), 121) << "four rows scroll in 120";
}
