// The dashed outline the empty window shows round its drop card (and round the window while files
// are dragged over it) is drawn by a painted item, not a 2D canvas: it must draw the very picture
// the canvas drew, and draw it in the first frame the window shows.
#include "quick_harness.h"
#include "support/test_support.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

struct OutlineCase
{
    const char *what;
    int width;
    int height;
    int radius;
    const char *color;
};

// Pixels of two pictures' regions that differ by more than `tolerance` in any channel.
int differingPixels(const QImage &a, const QRect &ra, const QImage &b, const QRect &rb, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < ra.height(); ++y) {
        for (int x = 0; x < ra.width(); ++x) {
            const QRgb pa = a.pixel(ra.x() + x, ra.y() + y);
            const QRgb pb = b.pixel(rb.x() + x, rb.y() + y);
            if (std::abs(qRed(pa) - qRed(pb)) > tolerance || std::abs(qGreen(pa) - qGreen(pb)) > tolerance
                || std::abs(qBlue(pa) - qBlue(pb)) > tolerance)
                ++differing;
        }
    }
    return differing;
}

} // namespace

TEST(DropOutline, DrawsTheCanvasesPictureInItsFirstFrame)
{
    // The drop card's outline and the drag highlight's, at the sizes the window gives them.
    const OutlineCase cases[] = {
        {"drop card", 400, 189, 21, "#c7c7cc"},
        {"drag highlight", 456, 600, 13, "#6e4ff6"},
        {"narrow card", 236, 184, 21, "#3a3a3c"},
    };
    for (const OutlineCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString body = QStringLiteral(R"(
Item {
    width: %1 * 2 + 30; height: %2 + 20
    DropOutline {
        objectName: "outline"
        x: 10; y: 10; width: %1; height: %2
        radius: %3
        color: "%4"
    }
    Canvas {
        id: canvas
        objectName: "canvas"
        property bool drawn: false
        x: %1 + 20; y: 10; width: %1; height: %2
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "%4"
            ctx.lineWidth = 2
            ctx.setLineDash([4, 3])
            ctx.beginPath()
            ctx.roundedRect(1, 1, width - 2, height - 2, %3, %3)
            ctx.stroke()
        }
        onPainted: drawn = true
        onWidthChanged: { drawn = false; requestPaint() }
    }
})")
                                 .arg(c.width)
                                 .arg(c.height)
                                 .arg(c.radius)
                                 .arg(QLatin1String(c.color));
        QuickHarness harness(body, QSize(c.width * 2 + 30, c.height + 20));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();

        // The outline is there in the window's first picture: no later frame completes it.
        const QImage first = harness.grab();
        const QRect outlineRect(10, 10, c.width, c.height);
        const QColor stroke(QLatin1String(c.color));
        int strokePixels = 0;
        for (int x = outlineRect.left(); x <= outlineRect.right(); ++x) {
            if (QColor(first.pixel(x, outlineRect.top())) == stroke)
                ++strokePixels;
        }
        // Along a straight side dashes 8 long alternate with gaps of 6 (8/14 of the run, give or
        // take where the pattern starts).
        const double straight = c.width - 2.0 * c.radius;
        EXPECT_GT(strokePixels, straight * 0.4) << "the top edge's dashes in the first frame";
        EXPECT_LT(strokePixels, straight * 0.75) << "the top edge is dashed, not solid";
        EXPECT_EQ(QColor(first.pixel(outlineRect.center())), QColor(0x80, 0x80, 0x80))
            << "inside the outline the item draws nothing";

        // The canvas paints once the scene graph is there; then both pictures are the same.
        ASSERT_TRUE(Testing::waitUntil(
            [&] {
                harness.grab();
                return harness.property(QStringLiteral("canvas"), "drawn").toBool();
            },
            10000));
        const QImage both = harness.grab();
        const QRect canvasRect(c.width + 20, 10, c.width, c.height);
        EXPECT_EQ(differingPixels(both, outlineRect, both, canvasRect, 1), 0);

        // A narrower window: the outline follows its new size at once, as the canvas does.
        const int narrower = c.width - 60;
        harness.item(QStringLiteral("outline"))->setWidth(narrower);
        harness.item(QStringLiteral("canvas"))->setWidth(narrower);
        ASSERT_TRUE(Testing::waitUntil(
            [&] {
                harness.grab();
                return harness.property(QStringLiteral("canvas"), "drawn").toBool();
            },
            10000));
        const QImage resized = harness.grab();
        EXPECT_EQ(differingPixels(resized, QRect(10, 10, narrower, c.height), resized,
                                  QRect(c.width + 20, 10, narrower, c.height), 1),
                  0);
    }
}
