// The drawer's width: clamping, dragging the divider, the double-click reset, remembering it.
#include "drawer_test_support.h"

#include "drawer/drawer_width.h"
#include "platform/user_defaults.h"
#include "support/test_support.h"
#include "ui/motion.h"

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::DrawerTesting::DrawerHarness;

namespace {

// Checks the width at which the drawer half of a split is shown, and the width kept for it in the
// user defaults. One table test calls the clamping function alone; the others load a real split
// offscreen, work it with synthetic mouse events or property changes, and read back the laid-out
// sides. Shown and stored width are compared separately because they may differ. The stored width
// sits under one shared key, so a remembered width must be written before the harness that should
// show it is created.
const QString kKey = QString::fromLatin1(DrawerWidth::kKey);

class DrawerSplitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With reduced motion the drawer stands at its place at once, so widths can be read
        // without waiting. The sliding test sets its own value over this one.
        Motion::shared().setReduceMotion(true);
        // A width left behind by an earlier test would take the place of the default 300 that some
        // tests expect.
        UserDefaults::standard().remove(kKey);
    }
    void TearDown() override
    {
        // Both the defaults and the motion setting are shared objects that outlive the fixture, so
        // what a test changed is undone here.
        UserDefaults::standard().remove(kKey);
        Motion::shared().setReduceMotion(false);
    }

    static std::optional<double> stored() { return UserDefaults::standard().doubleValue(kKey); }

    // A split of the given width whose sides are plain rectangles.
    static QString splitQml(int width)
    {
        // The sliding test replaces the text "width: 1000;" made from this template. With other
        // spacing here its replacement would find nothing, and the split would begin open.
        return QStringLiteral(R"(
InspectorSplit {
    width: %1; height: 300
    files: Component { Rectangle { objectName: "filesSide"; color: "white" } }
    inspector: Component { Rectangle { objectName: "drawerSide"; color: "lavender" } }
})").arg(width);
    }

    // Drags the divider's handle by `dx` in steps, as a pointer would.
    static void drag(DrawerHarness &harness, double dx)
    {
        QQuickItem *handle = harness.item(QStringLiteral("inspectorSplit.handle"));
        ASSERT_TRUE(handle);
        // The centre is looked up anew for each drag and in scene coordinates, so a second drag
        // presses where the first one left the divider.
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, start);
        const int steps = 4;
        // Each position is counted from the start, not from the last step, so cutting to whole
        // points does not add up: a dx of 50 passes 12, 25 and 37 and still ends at 50.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&harness.window(), start + QPoint(int(dx * i / steps), 0));
        QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, start + QPoint(int(dx), 0));
        Testing::processEvents();
    }
};

} // namespace

TEST(DrawerWidthClamp, KeepsTheDrawerBetweenItsLimitsAndTheFileListItsShare)
{
    struct Case
    {
        double stored;
        double available;
        double shown;
    };
    // The upper limit is the smaller of 560 and what leaves the file list 400: 500 in 800 gives
    // 400. The lower limit of 260 wins over that share: 300 in 600 would leave 200, so 260 is
    // shown. The last two cases stand exactly on the limit and must come back unchanged.
    const Case cases[] = {
        {300, 1200, 300}, {700, 1200, 560}, {500, 800, 400},
        {300, 600, 260}, // the file list then gets less than 400
        {100, 1200, 260}, {100, 500, 260}, {560, 960, 560}, {559, 959, 559},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DrawerWidth::clamped(c.stored, c.available), c.shown) << c.stored << " in " << c.available;
}

TEST_F(DrawerSplitTest, LaysOutTheFileListDividerAndDrawerAtTheRememberedWidth)
{
    UserDefaults::standard().set(kKey, 340);
    DrawerHarness harness(splitQml(1000), QSize(1000, 300));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *drawer = harness.item(QStringLiteral("drawerSide"));
    QQuickItem *files = harness.item(QStringLiteral("filesSide"));
    ASSERT_TRUE(drawer && files);
    EXPECT_EQ(drawer->width(), 340);
    EXPECT_EQ(drawer->mapToScene(QPointF(0, 0)).x(), 660);
    EXPECT_EQ(files->width(), 659) << "the file list takes what the drawer and the 1-pt divider leave";
    // The handle's 8 points take no room in the layout, since 659, 1 and 340 already make up the
    // 1000; it lies over its neighbours.
    EXPECT_EQ(harness.property(QStringLiteral("inspectorSplit.handle"), "width").toDouble(), 8);
}

TEST_F(DrawerSplitTest, DragsWidenToTheLeftNarrowToTheRightAndStoreOnlyWidthsInsideTheLimits)
{
    // At 1200 wide the file list's share would allow 800, so only the fixed limits of 260 and 560
    // come into play here.
    DrawerHarness harness(splitQml(1200), QSize(1200, 300));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *drawer = harness.item(QStringLiteral("drawerSide"));
    EXPECT_EQ(drawer->width(), 300) << "the default width";
    EXPECT_FALSE(stored());

    // The drawer is on the right, so a negative dx widens it: 300 + 100 = 400.
    drag(harness, -100);
    EXPECT_EQ(stored(), 400.0);
    EXPECT_EQ(drawer->width(), 400);
    drag(harness, 60);
    EXPECT_EQ(stored(), 340.0) << "a new drag starts where the last one left the divider";

    drag(harness, -900);
    EXPECT_EQ(stored(), 560.0) << "a drag far to the left stores the upper limit, not beyond";
    drag(harness, 500);
    EXPECT_EQ(stored(), 260.0) << "and far to the right the lower limit";
    EXPECT_EQ(drawer->width(), 260);
    // The drag before asked for 560 - 500 = 60 and was held at 260. Counted from 260 this one
    // gives 300; counted on from 60 it would give 100 and be held at 260 again.
    drag(harness, -40);
    EXPECT_EQ(stored(), 300.0) << "the end of a drag forgets its origin: the next starts from the limit shown";
}

TEST_F(DrawerSplitTest, OutOfRangeStoredWidthsShowClampedAndDragsStartFromWhatIsShown)
{
    UserDefaults::standard().set(kKey, 100);
    {
        // The inner block destroys this harness before the next stored width is written, so no
        // live split is there to see the change.
        DrawerHarness harness(splitQml(1200), QSize(1200, 300));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        EXPECT_EQ(harness.item(QStringLiteral("drawerSide"))->width(), 260);
        EXPECT_EQ(stored(), 100.0) << "showing a width never writes it";
    }

    // Above the limit of an 800-pt split: 400 shown, 700 kept for a wider window.
    UserDefaults::standard().set(kKey, 700);
    // The window is wider than the split, which leaves room to widen the split itself below.
    DrawerHarness harness(splitQml(800), QSize(1200, 300));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *drawer = harness.item(QStringLiteral("drawerSide"));
    EXPECT_EQ(drawer->width(), 400);
    harness.root()->setWidth(1200);
    EXPECT_EQ(drawer->width(), 560) << "a wider window shows more of the kept width";
    harness.root()->setWidth(800);
    EXPECT_EQ(drawer->width(), 400);

    // 400 - 50 = 350. Counted from the stored 700 it would be 650, which this split would hold at
    // 400.
    drag(harness, 50);
    EXPECT_EQ(stored(), 350.0) << "the drag moved from the shown 400, not the stored 700";
    EXPECT_EQ(drawer->width(), 350);
}

TEST_F(DrawerSplitTest, DoubleClickStoresTheDefaultEvenWhereItCannotBeShown)
{
    // A stored 480 differs both from the default 300 and from the 260 shown, so the check below
    // can only pass if the double-click wrote the default.
    UserDefaults::standard().set(kKey, 480);
    DrawerHarness harness(splitQml(640), QSize(1200, 300));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *handle = harness.item(QStringLiteral("inspectorSplit.handle"));
    QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier,
                       handle->mapToScene(QPointF(4, 100)).toPoint());
    Testing::processEvents();
    EXPECT_EQ(stored(), 300.0);
    EXPECT_EQ(harness.item(QStringLiteral("drawerSide"))->width(), 260) << "640 wide leaves the drawer 260";
}

// The drawer comes in from the right edge and fades in as it opens, the file list giving way
// beside it, and leaves the same way; while reduced motion is asked for it is there, or gone, at once.
TEST_F(DrawerSplitTest, TheDrawerSlidesAndFadesInAndOutUnlessMotionIsReduced)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion::shared().setReduceMotion(reduced);
        // The closed state is put into the QML source, so the split is closed from its creation
        // and no closing movement runs first.
        DrawerHarness harness(splitQml(1000).replace(QStringLiteral("width: 1000;"), QStringLiteral("open: false; width: 1000;")),
                              QSize(1000, 300));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        EXPECT_EQ(harness.item(QStringLiteral("drawerSide")), nullptr);
        QQuickItem *files = harness.item(QStringLiteral("filesSide"));
        EXPECT_EQ(files->width(), 1000);

        harness.root()->setProperty("open", true);
        QQuickItem *drawer = harness.item(QStringLiteral("drawerSide"));
        ASSERT_NE(drawer, nullptr);
        const auto drawerX = [&] { return drawer->mapToScene(QPointF(0, 0)).x(); };
        // The fade is applied to the item that holds the drawer's side, so the opacity is read
        // from the parent.
        const auto drawerOpacity = [&] { return drawer->parentItem()->opacity(); };
        if (reduced) {
            EXPECT_EQ(drawerX(), 700);
            EXPECT_EQ(drawerOpacity(), 1);
        } else {
            EXPECT_GE(drawerX(), 1000) << "it starts past the right edge";
            EXPECT_EQ(drawerOpacity(), 0);
            ASSERT_TRUE(Testing::waitUntil([&] { return drawerX() == 700 && drawerOpacity() == 1; }));
        }
        EXPECT_EQ(drawer->width(), 300) << "it moves at its own width, not squeezed";
        EXPECT_EQ(files->width(), 699);

        harness.root()->setProperty("open", false);
        if (!reduced) {
            EXPECT_NE(harness.item(QStringLiteral("drawerSide")), nullptr) << "it stays while it leaves";
            EXPECT_EQ(files->width(), 699) << "and the files wait for it to go";
        } else {
            EXPECT_EQ(files->width(), 1000);
        }
        // The drawer's item is removed through a deferred delete, which nested event processing
        // may hold back. Each poll therefore delivers those events itself, with and without
        // motion.
        ASSERT_TRUE(Testing::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return harness.item(QStringLiteral("drawerSide")) == nullptr;
        }));
        EXPECT_EQ(files->width(), 1000);
    }
}
