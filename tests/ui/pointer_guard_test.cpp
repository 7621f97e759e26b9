#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/motion.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// A Remove beside a drawer whose Close lies over it, a switch each way, and the row beneath them
// counting the presses that reach it.
const QString kScreen = QStringLiteral(R"(
Item {
    id: screen
    width: 480
    height: 320
    property int removed: 0
    property int closed: 0
    property int beneath: 0
    MouseArea { objectName: "row"; anchors.fill: parent; onPressed: screen.beneath++ }
    GlyphButton {
        objectName: "remove"; x: 100; y: 100; side: 24; help: "Remove"
        pressEffect: PressEffect.Removes
        onClicked: screen.removed++
    }
    TambleSwitch { accessibilityID: "on"; x: 300; y: 40; stored: true; onRequested: (on) => stored = on }
    TambleSwitch { accessibilityID: "off"; x: 300; y: 80; stored: false; onRequested: (on) => stored = on }
    Rectangle {
        objectName: "drawer"
        x: 80; y: 80; width: 120; height: 80
        MouseArea { anchors.fill: parent }
        GlyphButton {
            objectName: "close"; x: 20; y: 20; side: 24; help: "Close"
            onClicked: { parent.visible = false; screen.closed++ }
        }
    }
}
)");

class PointerGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Motion::shared().setReduceMotion(true);
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    }
    void TearDown() override
    {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval);
        Motion::shared().setReduceMotion(false);
    }

    // Waits for the window to draw what changed: the guard looks under the pointer at each frame.
    static bool drawn(QuickHarness &harness)
    {
        int frames = 0;
        const auto counting = QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        harness.window().update();
        const bool came = Testing::waitUntil([&] { return frames > 0; }, 5000);
        QObject::disconnect(counting);
        return came;
    }

    int m_interval = 400;
};

} // namespace

// The first click of a double-click closes the drawer that lay over a Remove: the second lands on the
// Remove, which came under the pointer after the first press, and counts for nothing, there or on
// the row beneath it. A double-click on a control that stayed where it was acts twice, on a Remove as
// on a switch that its first click turned on.
TEST_F(PointerGuardTest, TheSecondClickOfADoubleClickDoesNotActOnARemoveThatCameUnderIt)
{
    QuickHarness harness(kScreen);
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *close = harness.item(QStringLiteral("close"));
    QQuickItem *remove = harness.item(QStringLiteral("remove"));
    ASSERT_EQ(Testing::sceneCentre(close), Testing::sceneCentre(remove));

    harness.hover(close);
    QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(close));
    Testing::processEvents();
    ASSERT_EQ(harness.rootProperty("closed").toInt(), 1);
    EXPECT_EQ(harness.rootProperty("removed").toInt(), 0) << "the second click removed what came under it";
    EXPECT_EQ(harness.rootProperty("beneath").toInt(), 0) << "the refused press went on to the row";
    EXPECT_FALSE(remove->property("pressed").toBool());

    // Aimed at now: the pointer moves across it, then a double-click acts on it.
    QTest::mouseMove(&harness.window(), Testing::sceneCentre(remove) + QPoint(-8, -8));
    QTest::mouseMove(&harness.window(), Testing::sceneCentre(remove));
    QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(remove));
    Testing::processEvents();
    EXPECT_GE(harness.rootProperty("removed").toInt(), 1);

    // A switch stays the control under the pointer as its first click turns it on: the second click
    // turns it off again.
    QQuickItem *off = harness.item(QStringLiteral("off"));
    QTest::mouseMove(&harness.window(), Testing::sceneCentre(off) + QPoint(-8, 0));
    QTest::mouseMove(&harness.window(), Testing::sceneCentre(off));
    QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(off));
    Testing::processEvents();
    EXPECT_FALSE(off->property("checked").toBool()) << "the second click did not reach the switch it turned on";
}

// A control that comes under a resting pointer (what lay over it went, the list moved, the window
// grew) takes no click for a double-click's interval, a Remove as much as a switch that is on; a
// switch that is off loses nothing and takes it. Once the pointer moves across the control, or the
// interval has passed, the click acts.
TEST_F(PointerGuardTest, AControlThatCameUnderARestingPointerTakesNoClickUntilAimedAt)
{
    QuickHarness harness(kScreen);
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *remove = harness.item(QStringLiteral("remove"));
    QQuickItem *on = harness.item(QStringLiteral("on"));
    QQuickItem *off = harness.item(QStringLiteral("off"));
    harness.item(QStringLiteral("drawer"))->setVisible(false);
    // Longer than any wait of this test on a busy machine: the refusals do not hang on its timing.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(600000);

    struct Case
    {
        const char *what;
        QQuickItem *control;
        std::function<bool()> acted;
        bool refused;
        QPoint resting; // apart from the others', so that no click continues another case's
    };
    const Case cases[] = {
        {"a Remove", remove, [&] { return harness.rootProperty("removed").toInt() > 0; }, true, QPoint(40, 280)},
        {"a switch that is on", on, [&] { return !on->property("checked").toBool(); }, true, QPoint(160, 280)},
        {"a switch that is off", off, [&] { return off->property("checked").toBool(); }, false, QPoint(280, 280)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mouseMove(&harness.window(), c.resting + QPoint(1, 0));
        QTest::mouseMove(&harness.window(), c.resting);
        ASSERT_TRUE(drawn(harness));
        // Moved under the pointer, which stays where it was.
        const QPointF place = c.control->position();
        c.control->setPosition(QPointF(c.resting) - QPointF(c.control->width() / 2, c.control->height() / 2));
        ASSERT_TRUE(drawn(harness));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, c.resting);
        Testing::processEvents();
        EXPECT_EQ(c.acted(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(harness.rootProperty("beneath").toInt(), 0) << "the refused press went on to the row";
            // A tremble of the hand is no aim; a move across the control is.
            QTest::mouseMove(&harness.window(), c.resting + QPoint(1, 1));
            QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, c.resting + QPoint(1, 1));
            Testing::processEvents();
            EXPECT_FALSE(c.acted());
            QTest::mouseMove(&harness.window(), c.resting + QPoint(6, 0));
            QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, c.resting + QPoint(6, 0));
            Testing::processEvents();
            EXPECT_TRUE(c.acted());
        }
        c.control->setPosition(place);
    }

    // Left where it came, under a pointer that rests, a control takes the click once the interval
    // has passed.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(50);
    const int before = harness.rootProperty("removed").toInt();
    const QPoint later(200, 240);
    QTest::mouseMove(&harness.window(), later + QPoint(1, 0));
    QTest::mouseMove(&harness.window(), later);
    ASSERT_TRUE(drawn(harness));
    remove->setPosition(QPointF(later) - QPointF(12, 12));
    ASSERT_TRUE(drawn(harness));
    EXPECT_TRUE(Testing::waitUntil([&] {
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, later);
        Testing::processEvents();
        return harness.rootProperty("removed").toInt() > before;
    }, 10000));
}

// While the window draws frame after frame (a run's progress), a control the pointer is moved onto
// is aimed at, and takes the click at once: the frames drawn before the move are not what brought it
// under the pointer.
TEST_F(PointerGuardTest, AControlThePointerIsMovedOntoTakesTheClickAtOnceWhileTheWindowAnimates)
{
    QString screen = kScreen;
    screen.insert(screen.lastIndexOf(u'}'), QStringLiteral(R"(
    Rectangle {
        width: 10; height: 10; x: 460; y: 300
        RotationAnimation on rotation { from: 0; to: 360; duration: 500; loops: Animation.Infinite }
    }
)"));
    QuickHarness harness(screen);
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    harness.item(QStringLiteral("drawer"))->setVisible(false);
    QQuickItem *remove = harness.item(QStringLiteral("remove"));
    for (int click = 1; click <= 8; ++click) {
        SCOPED_TRACE(click);
        QTest::mouseMove(&harness.window(), QPoint(40 + click, 280));
        ASSERT_TRUE(drawn(harness));
        ASSERT_TRUE(drawn(harness));
        QTest::mouseMove(&harness.window(), Testing::sceneCentre(remove));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(remove));
        Testing::processEvents();
        EXPECT_EQ(harness.rootProperty("removed").toInt(), click);
    }
}
