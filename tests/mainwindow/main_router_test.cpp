/*
 * Checks a router that keeps two separate pieces of navigation state: a path of routes, whose last
 * entry is the current screen, and a drawer for one group with an optional expanded output card.
 * Path changes are announced by a signal, and a call that leaves the path as it was sends none.
 * Ids can also arrive as text, in which case they are parsed first.
 */
#include "mainwindow/main_router.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Tamble;
using Route = MainRouter::Route;

namespace {

// Random on each run, so the tests compare these ids with each other and never with fixed text.
const QUuid kBatch = QUuid::createUuid();
const QUuid kItem = QUuid::createUuid();
const QUuid kOtherItem = QUuid::createUuid();

QueueGroup::Key images() { return QueueGroup::Key::convertible(JobUnit::files(), InputKind::image); }
QueueGroup::Key videos() { return QueueGroup::Key::convertible(JobUnit::files(), InputKind::video); }

} // namespace

TEST(MainRouter, ShowHistoryKeepsAnOpenHistoryScreenAndReplacesAnythingElse)
{
    struct Case
    {
        const char *what;
        QList<Route> before;
        QList<Route> after;
    };
    // What counts is whether history is already in the path: a run opened from it stays open,
    // while a comparison is replaced and not kept underneath.
    const QList<Case> cases{
        {"queue shown", {}, {Route::history()}},
        {"history batch shown", {Route::history(), Route::historyRun(kBatch, "May 3")},
         {Route::history(), Route::historyRun(kBatch, "May 3")}},
        {"comparison shown", {Route::compare(kItem, "a.jpg")}, {Route::history()}},
        {"history list shown", {Route::history()}, {Route::history()}},
    };
    for (const Case &c : cases) {
        MainRouter router;
        router.setPath(c.before);
        router.showHistory();
        EXPECT_EQ(router.path(), c.after) << c.what;
    }
}

TEST(MainRouter, PushSkipsOnlyARouteEqualToTheLastOne)
{
    MainRouter router;
    EXPECT_TRUE(router.path().isEmpty());
    // An empty path has no current route, and its kind reads as an empty string.
    EXPECT_EQ(router.currentKind(), QString());

    QSignalSpy changes(&router, &MainRouter::pathChanged);
    router.push(Route::compare(kItem, "a.jpg"));
    router.push(Route::compare(kItem, "a.jpg"));
    EXPECT_EQ(router.depth(), 1);
    // The second push equals the last route, so it neither deepens the path nor sends a signal.
    EXPECT_EQ(changes.count(), 1);

    // Another item, or the same item under another title, is another screen.
    router.push(Route::compare(kOtherItem, "a.jpg"));
    router.push(Route::compare(kOtherItem, "b.jpg"));
    EXPECT_EQ(router.depth(), 3);
    EXPECT_EQ(router.path().last(), Route::compare(kOtherItem, "b.jpg"));
    EXPECT_EQ(router.currentKind(), QStringLiteral("compare"));
    // The current id is text; parsing it back keeps the check independent of how the id is
    // written.
    EXPECT_EQ(QUuid(router.currentId()), kOtherItem);
    EXPECT_EQ(router.currentTitle(), QStringLiteral("b.jpg"));

    router.removeLast();
    router.removeLast();
    router.removeLast();
    router.removeLast(); // from an empty path: nothing
    EXPECT_EQ(router.depth(), 0);
    // Three effective pushes and three effective removals make six. The repeated push and the
    // removal from the empty path add nothing.
    EXPECT_EQ(changes.count(), 6);
}

TEST(MainRouter, QmlPushesTakeIdsAsTextAndRefuseOthers)
{
    MainRouter router;
    router.pushCompare(kItem.toString(QUuid::WithoutBraces), QStringLiteral("a.jpg"));
    router.pushHistoryRun(QStringLiteral("not an id"), QStringLiteral("x"));
    // Only the comparison got in: text that does not parse as an id leaves the path untouched.
    ASSERT_EQ(router.depth(), 1);
    EXPECT_EQ(router.path().last(), Route::compare(kItem, "a.jpg"));
    router.pushHistoryRun(kBatch.toString(QUuid::WithoutBraces), QStringLiteral("May 3"));
    EXPECT_EQ(router.currentKind(), QStringLiteral("historyRun"));
    router.clearPath();
    EXPECT_TRUE(router.path().isEmpty());
}

TEST(MainRouter, DrawerTogglesPerGroupAndClosingClearsTheExpandedCard)
{
    MainRouter router;
    const QUuid target = QUuid::createUuid();

    router.toggleDrawer(images());
    EXPECT_EQ(router.drawer(), images());
    EXPECT_EQ(router.drawerIdentifier(), QStringLiteral("image"));
    // Expands a card first, so that the switch to another group has something to fold.
    router.setExpandedOutput(target);

    // Another group: the drawer switches and the card folds.
    router.toggleDrawer(videos());
    EXPECT_EQ(router.drawer(), videos());
    EXPECT_FALSE(router.expandedOutput().has_value());

    // The text form sets the same state as the id form, as reading it back as an id shows.
    router.setExpandedOutputText(target.toString(QUuid::WithoutBraces));
    EXPECT_EQ(router.expandedOutput(), target);
    // The same group again closes it.
    router.toggleDrawer(videos());
    EXPECT_FALSE(router.drawer().has_value());
    EXPECT_FALSE(router.expandedOutput().has_value());
    EXPECT_EQ(router.drawerIdentifier(), QString());
}

TEST(MainRouter, PathAndDrawerChangeIndependently)
{
    MainRouter router;
    router.toggleDrawer(images());
    router.showHistory();
    router.removeLast();
    // Opening history and going back again leaves the drawer on its group.
    EXPECT_EQ(router.drawer(), images());
    router.push(Route::compare(kItem, "a.jpg"));
    router.closeDrawer();
    // The other direction: closing the drawer does not take the comparison off the path.
    EXPECT_EQ(router.depth(), 1);
}
