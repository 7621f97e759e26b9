/*
 * Loads small QML scenes with a progress ring or a thin progress line and checks them from
 * outside, through properties, the rotation or position of a child item, and pixels of a grabbed
 * frame. A numeric fraction is clamped to what can be drawn, while an invalid QVariant stands for
 * unknown progress and sets the shape moving. The tests run with reduced motion on, so a shape
 * jumps to its value and can be compared right after a property is set.
 */
#include "ui/quick_harness.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/palette.h"

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// The setting sits in a shared object that outlives each test, so it is switched off again
// afterwards; left on, it would reach whatever runs next in the same process.
class ProgressShapes : public ::testing::Test
{
protected:
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override { Motion::shared().setReduceMotion(false); }
};

// Whether two colours are alike (antialiasing blends edges).
bool near(QColor a, QColor b)
{
    // A channel may be off by up to 39: red 255 against 216 passes, against 215 it does not. Alpha
    // is not compared.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

TEST_F(ProgressShapes, RingArcIsClampedAndDrawnFromTwelveOClock)
{
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                  "Item { ProgressRing { objectName: 'ring'; width: 60; height: 60; lineWidth: 8;"
                                  " fraction: 0.5; tint: '#ff0000'; track: '#0000ff' } }"));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    QQuickItem *ring = h.item(QStringLiteral("ring"));

    // Half a circle from 12 o'clock runs down the right side; the left side shows the track.
    const QImage image = h.grab();
    // Both samples lie 4 pixels in from an edge at mid-height, half the line's width of 8, which
    // keeps them off the blended borders of the stroke.
    EXPECT_TRUE(near(image.pixelColor(56, 30), Qt::red)) << image.pixelColor(56, 30).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(4, 30), Qt::blue)) << image.pixelColor(4, 30).name().toStdString();

    struct Case
    {
        QVariant fraction;
        double arc;
        bool turning;
    };
    const QList<Case> cases{
        {0.0, 0.02, false},    // a dot still shows
        {1.4, 1.0, false},
        {-3.0, 0.02, false},
        {0.37, 0.37, false},
        {QVariant(), 0.28, true}, // unknown: the short turning arc
    };
    for (const Case &c : cases) {
        ring->setProperty("fraction", c.fraction);
        EXPECT_NEAR(ring->property("arcFraction").toDouble(), c.arc, 1e-9) << c.fraction.toString().toStdString();
        // Reduced motion: the drawn arc jumps to the value.
        EXPECT_NEAR(ring->property("shownFraction").toDouble(), c.arc, 1e-9);
        EXPECT_EQ(ring->property("turning").toBool(), c.turning);
    }
}

TEST_F(ProgressShapes, RingTurnsEvenUnderReducedMotion)
{
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                  "Item { ProgressRing { objectName: 'ring'; width: 20; height: 20 } }"));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    QQuickItem *arc = h.item(QStringLiteral("arc"));
    ASSERT_NE(arc, nullptr);
    const double start = arc->rotation();
    EXPECT_TRUE(Testing::waitUntil([&] { return arc->rotation() != start; }));
}

TEST_F(ProgressShapes, LineBarFollowsTheClampedFractionOrSweeps)
{
    QuickHarness h(QStringLiteral("import Tamble.MainWindow\n"
                                  "Item { RowProgressLine { objectName: 'line'; width: 200 } }"));
    ASSERT_TRUE(h.loaded()) << h.errors().toStdString();
    QQuickItem *line = h.item(QStringLiteral("line"));
    QQuickItem *bar = h.item(QStringLiteral("bar"));
    ASSERT_TRUE(line && bar);
    EXPECT_EQ(line->height(), 2);

    struct Case
    {
        QVariant fraction;
        double width;
    };
    // The width is the clamped fraction of 200: 0.25 gives 50, and 1.5 is cut to 1 and gives 200.
    // NaN compares false with any bound, yet must come out as 0 too.
    const QList<Case> cases{
        {-0.2, 0}, {1.5, 200}, {0.25, 50}, {std::nan(""), 0},
    };
    for (const Case &c : cases) {
        line->setProperty("fraction", c.fraction);
        EXPECT_DOUBLE_EQ(bar->width(), c.width) << c.fraction.toString().toStdString();
        EXPECT_EQ(bar->x(), 0);
    }

    // Unknown progress: a quarter-wide segment that moves, also under reduced motion.
    line->setProperty("fraction", QVariant());
    EXPECT_TRUE(line->property("sweeping").toBool());
    EXPECT_DOUBLE_EQ(bar->width(), 50);
    EXPECT_TRUE(Testing::waitUntil([&] { return bar->x() > 0; }));
    // A known fraction ends the sweep at once: x is read without waiting and must be back at the
    // left edge, wherever the segment had got to.
    line->setProperty("fraction", 0.5);
    EXPECT_EQ(bar->x(), 0);
    EXPECT_DOUBLE_EQ(bar->width(), 100);
}
