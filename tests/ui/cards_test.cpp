/*
 * Tests the pieces that cards are built from: slices that stack into one card, the blurred shadow,
 * and the QML cards, chips, editor sections, empty states and section headers. The path and shadow
 * tests call static functions directly and check path elements or alpha values. The others load a
 * QML snippet into a QuickHarness, stop if it did not load, then find items by name and compare
 * their properties, the pixels of a grabbed picture or the growth of the process. Those tests
 * share the process-wide Palette and Motion objects, so they run in a fixture that puts both back
 * afterwards.
 */
#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/card_shapes.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/typography.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

#include <cmath>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// Reduces a colour to 8 bits per channel before comparing. QColor's own equality also looks at the
// colour spec and at 16-bit channels, so two colours that draw the same could compare unequal.
QRgb rgbOf(const QColor &c)
{
    return c.rgba();
}

// Fixture for the tests that load QML. Palette and Motion outlive a single test, so whatever a
// test changes in them would leak into the next one.
class CardTest : public ::testing::Test
{
protected:
    // Runs before the test body, so reduced motion is already on when a harness loads its items
    // and when colours are read right after a palette change.
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    // GoogleTest calls this even after a failed ASSERT has left the test early, so a test that
    // stops in dark mode still hands a light palette to the next.
    void TearDown() override
    {
        Palette::shared().setDark(false);
        Motion::shared().setReduceMotion(false);
    }
};

// The path's elements as (type, x, y), to compare drawn edges.
std::vector<std::tuple<int, double, double>> elements(const QPainterPath &path)
{
    std::vector<std::tuple<int, double, double>> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        // A cubic curve is stored as three elements, one CurveTo and two CurveToData, so the list
        // grows faster than the number of drawn segments.
        const QPainterPath::Element e = path.elementAt(i);
        out.emplace_back(int(e.type), e.x, e.y);
    }
    return out;
}

} // namespace

TEST(CardSliceShape, MiddleSlicesDrawOnlyTheirSidesAndTopAndBottomCloseTheCard)
{
    // The expected numbers follow from this 100 by 40 rectangle: the lines sit half a pixel
    // inside, at x 0.5 and 99.5, while the sides run the full height from 0 to 40 so that stacked
    // slices join without a gap. The order of elements is compared too, so the direction of each
    // stroke counts.
    const QRectF rect(0, 0, 100, 40);
    using E = QPainterPath::ElementType;
    // A middle slice: two vertical lines 0.5 inside the sides, nothing across.
    EXPECT_EQ(elements(CardSlice::outlinePath(rect, false, false, 10)),
              (std::vector<std::tuple<int, double, double>>{{E::MoveToElement, 0.5, 40},
                                                            {E::LineToElement, 0.5, 0},
                                                            {E::MoveToElement, 99.5, 0},
                                                            {E::LineToElement, 99.5, 40}}));

    // A top slice: one stroke up the left, across the top and down the right, open below.
    const QPainterPath top = CardSlice::outlinePath(rect, true, false, 10);
    EXPECT_EQ(top.elementAt(0).type, E::MoveToElement);
    // Each MoveTo starts a new subpath, so counting them counts the separate strokes; exactly one
    // means the left side, top and right side are joined.
    int moves = 0;
    for (int i = 0; i < top.elementCount(); ++i)
        moves += top.elementAt(i).type == E::MoveToElement;
    EXPECT_EQ(moves, 1);
    // The stroke starts at the full height of 40, not at 39.5, because the side has to reach the
    // slice below.
    EXPECT_EQ(top.elementAt(0).y, 40);
    EXPECT_EQ(top.currentPosition(), QPointF(99.5, 40));
    EXPECT_DOUBLE_EQ(top.boundingRect().top(), 0.5);

    // A bottom slice is its mirror: starts high on the left side and ends on the bottom edge.
    const QPainterPath bottom = CardSlice::outlinePath(rect, false, true, 10);
    // The bottom line lies at 40 - 0.5 = 39.5, and a corner of radius 10 leaves the side 10 above
    // it, at 29.5. The path's first element and its last point both have that height.
    EXPECT_EQ(bottom.elementAt(0).y, 39.5 - 10);
    EXPECT_DOUBLE_EQ(bottom.boundingRect().bottom(), 39.5);
    EXPECT_EQ(bottom.currentPosition(), QPointF(0.5, 29.5));

    // A whole card: its outline runs all the way round and its fill rounds all four corners.
    const QPainterPath whole = CardSlice::outlinePath(rect, true, true, 10);
    // The first and last points coincide, which is how a closed outline shows in the element list.
    EXPECT_EQ(whole.elementAt(0).x, whole.currentPosition().x());
    EXPECT_EQ(whole.elementAt(0).y, whole.currentPosition().y());
    const QPainterPath fill = CardSlice::fillPath(rect, true, true, 10);
    // With a corner circle of radius 10 centred at (10, 10), the point (1, 1) is about 12.7 from
    // the centre and so outside the fill. The point (99, 39) is the same case at the opposite
    // corner.
    EXPECT_FALSE(fill.contains(QPointF(1, 1)));
    EXPECT_FALSE(fill.contains(QPointF(99, 39)));
    EXPECT_TRUE(fill.contains(QPointF(50, 20)));
    // Radius 0 or a middle slice: square corners.
    EXPECT_TRUE(CardSlice::fillPath(rect, true, true, 0).contains(QPointF(0.5, 0.5)));
    // A middle slice ignores the radius of 10 it is given: the same spot near the corner is filled
    // although a rounded corner would leave it out.
    EXPECT_TRUE(CardSlice::fillPath(rect, false, false, 10).contains(QPointF(0.5, 0.5)));
}

// The column starts at (10, 10), so the three slices cover y 10 to 39, 40 to 69 and 70 to 99.
// Pixels are addressed in picture coordinates, which match the QML ones only while one unit is
// drawn as one pixel.
TEST_F(CardTest, StackedSlicesReadAsOneCardOutlinedOnce)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    x: 10; y: 10
    CardSlice { width: 120; height: 30; isTop: true; fill: TamblePalette.surface; radius: 10 }
    CardSlice { width: 120; height: 30; fill: TamblePalette.surface; radius: 10 }
    CardSlice { width: 120; height: 30; isBottom: true; fill: TamblePalette.surface; radius: 10 }
})"), QSize(200, 140));
    // The later lines use the loaded scene, so the test has to stop here on failure; the harness's
    // own messages say what went wrong in the QML.
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    const QImage picture = harness.grab();
    // The light colour is the right one to expect because the fixture leaves the palette light
    // between tests.
    const QRgb surface = Palette::surface().light.rgb();
    // Inside, where rows meet, no line is drawn.
    EXPECT_EQ(picture.pixel(70, 40), surface);
    // Rows 40 and 70 are the first pixel rows of the second and third slices, where a slice that
    // outlined its own top would show a line. Column 70 is the middle of the card, away from the
    // sides.
    EXPECT_EQ(picture.pixel(70, 70), surface);
    // The sides carry the hairline the whole way down; the window shows past the rounded corner.
    for (int y : {25, 40, 55, 70, 85})
        EXPECT_NE(picture.pixel(10, y), surface) << y;
    EXPECT_NE(picture.pixel(70, 10), surface);
    EXPECT_NE(picture.pixel(10, 10), surface);
}

namespace {

// The process's resident memory, in kB.
long residentKb()
{
    // This file exists on Linux only; elsewhere the open fails and the function returns -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the whole content is read at once instead of
    // looping until the end of the file is reported.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line looks like "VmRSS:    51200 kB". Dropping the six characters of the label and
        // trimming leaves "51200 kB", and the first field gives 51200. Text that is not a number
        // would give 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// How much the process grows, in kB, once the loaded harness's `count` property is set to `value`
// and the window drawn again (after two frames drawn first, so what the first ones set up counts
// before).
long grownKbWhenShowing(QuickHarness &harness, const char *count, int value)
{
    harness.grab();
    harness.grab();
    const long before = residentKb();
    // Catches both the -1 of a failed reading and a 0 from an unreadable number, either of which
    // would make the difference meaningless. It is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_GT(before, 0);
    harness.root()->setProperty(count, value);
    // Setting the property changes the model, but pictures and textures are only made when a frame
    // is drawn, so the second reading has to wait for this grab.
    harness.grab();
    return residentKb() - before;
}

} // namespace

TEST_F(CardTest, ALongListsRowSlicesHoldNoPictureOfThemselves)
{
    // Two hundred rows of a wide card, as a large queue shows them. Painted, each middle slice held
    // its row-sized picture and the graphics driver's copy of it: some 70 MB here.
    QuickHarness harness(QStringLiteral(R"(
Column {
    id: card
    property int rows: 2
    CardSlice { objectName: "top"; width: 1400; height: 60; isTop: true; fill: TamblePalette.surface }
    Repeater {
        model: card.rows
        CardSlice { width: 1400; height: 60; fill: TamblePalette.surface }
    }
    CardSlice { objectName: "bottom"; width: 1400; height: 60; isBottom: true; fill: TamblePalette.surface }
})"), QSize(1500, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // The count goes from 2 to 200 rather than from 0, so a middle slice has already been drawn
    // when the first reading is taken and one-time costs stay out of the result.
    const long grown = grownKbWhenShowing(harness, "rows", 200);
    // At 4 bytes a pixel, one 1400 by 60 picture takes about 328 kB, so 198 added rows with a
    // picture each would add some 63 MB, about five times this limit.
    EXPECT_LT(grown, 12 * 1024) << "the rows grew the program by " << grown << " kB";
    // The rounded ends are pictures of their own; the rows between are not.
    EXPECT_TRUE(qobject_cast<CardSlice *>(harness.item(QStringLiteral("top")))->isPainted());
    EXPECT_TRUE(qobject_cast<CardSlice *>(harness.item(QStringLiteral("bottom")))->isPainted());
}

TEST_F(CardTest, RoundedSlicesHoldOnlyTheirCornersAsPictures)
{
    // A card's header and last row per group, as a queue of many groups shows them. Painted whole,
    // each held a picture as wide as the card: some 65 MB here.
    QuickHarness harness(QStringLiteral(R"(
Column {
    id: card
    property int groups: 1
    Repeater {
        model: card.groups
        Column {
            CardSlice { width: 1400; height: 60; isTop: true; fill: TamblePalette.surface; radius: 14 }
            CardSlice { width: 1400; height: 60; isBottom: true; fill: TamblePalette.surface; radius: 14 }
        }
    }
})"), QSize(1500, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // Going from 1 to 100 groups adds 99 groups of two slices, 198 in all. That is as many as the
    // row test adds, at the same size, so the same limit fits.
    const long grown = grownKbWhenShowing(harness, "groups", 100);
    EXPECT_LT(grown, 12 * 1024) << "the slices grew the program by " << grown << " kB";
}

// Checks the slices as the scene draws them against their own paint() as the reference. The short
// card is 20 high while two corners of radius 14 would need 28, so its radius cannot be used in
// full.
TEST_F(CardTest, RoundedSlicesShowWhatTheWholeSlicePaintedShows)
{
    // Each end alone, a whole card, one too short for its corners, one with square corners, one of
    // a fractional width, on a background of their own colour.
    QuickHarness harness(QStringLiteral(R"(
Rectangle {
    width: 340; height: 240
    color: "#336699"
    CardSlice { objectName: "top"; x: 10; y: 10; width: 300; height: 40; isTop: true; radius: 14; fill: TamblePalette.surface }
    CardSlice { objectName: "bottom"; x: 10; y: 60; width: 300; height: 50; isBottom: true; radius: 14; fill: TamblePalette.surface }
    CardSlice { objectName: "whole"; x: 10; y: 120; width: 120; height: 70; isTop: true; isBottom: true; radius: 10; fill: TamblePalette.surface }
    CardSlice { objectName: "short"; x: 150; y: 120; width: 120; height: 20; isTop: true; isBottom: true; radius: 14; fill: TamblePalette.surface }
    CardSlice { objectName: "square"; x: 150; y: 150; width: 100; height: 30; isTop: true; radius: 0; fill: TamblePalette.surface }
    CardSlice { objectName: "fractional"; x: 10; y: 200; width: 200.5; height: 30; isBottom: true; radius: 14; fill: TamblePalette.surface }
})"), QSize(340, 240));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // Both pictures are brought to the same format without alpha, so the pixel comparison only
    // concerns the three colour channels.
    const QImage shown = harness.grab().convertToFormat(QImage::Format_RGB32);
    // Where a side falls between pixels, its partial pixel may blend one step apart.
    for (const auto &[name, tolerance] : {std::pair{"top", 0}, {"bottom", 0}, {"whole", 0}, {"short", 0}, {"square", 0},
                                          {"fractional", 1}}) {
        auto *slice = qobject_cast<CardSlice *>(harness.item(QString::fromLatin1(name)));
        ASSERT_NE(slice, nullptr) << name;
        // The slice painted whole into a picture, laid on the background.
        const QSize size(int(std::ceil(slice->width())), int(std::ceil(slice->height())));
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so it must be cleared before painting that
        // leaves parts of it untouched.
        whole.fill(Qt::transparent);
        {
            QPainter painter(&whole);
            slice->paint(&painter);
        }
        QImage expected(size, QImage::Format_RGB32);
        // The same colour as the #336699 rectangle behind the slices. If one is changed, the other
        // has to follow, or the rounded corners and blended edges will differ.
        expected.fill(QColor(0x33, 0x66, 0x99));
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, whole);
        }
        // The slices are direct children of the root rectangle, so their position is also their
        // place in the grabbed picture.
        const QImage actual = shown.copy(QRect(slice->position().toPoint(), size));
        int worst = 0;
        QPoint where;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb e = expected.pixel(x, y);
                // The largest difference of the three channels counts, so an error in one channel
                // is not averaged away by the other two.
                const int difference = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                                 std::abs(qBlue(a) - qBlue(e))});
                // Only a strictly larger difference replaces the stored one, so the failure
                // message names the first pixel, row by row, that shows the worst error.
                if (difference > worst) {
                    worst = difference;
                    where = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(worst, tolerance) << name << " differs at " << where.x() << "," << where.y();
    }
}

TEST_F(CardTest, CardLevelsRoundAndOnlyTheFloatingCardCastsAShadow)
{
    QuickHarness harness(QStringLiteral(R"(
Row {
    x: 30; y: 30
    spacing: 40
    TambleCard { objectName: "section"; Item { width: 60; height: 40 } }
    TambleCard { objectName: "panel"; level: TambleCard.Panel; padded: true; Item { width: 60; height: 40 } }
    TambleCard { objectName: "floating"; level: TambleCard.Floating; border: TamblePalette.accentBorder; Item { width: 60; height: 40 } }
})"), QSize(400, 200));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    struct Case
    {
        const char *name;
        double radius;
        bool shadow;
        // The content is 60 by 40 in each card. The padded panel adds 12 on every side, giving 84
        // by 64; the other two keep the size of their content.
        QSizeF size;
    };
    for (const Case &c : {Case{"section", 10, false, {60, 40}}, Case{"panel", 14, false, {84, 64}},
                          Case{"floating", 14, true, {60, 40}}}) {
        QQuickItem *card = harness.item(QString::fromLatin1(c.name));
        EXPECT_DOUBLE_EQ(card->property("cornerRadius").toDouble(), c.radius) << c.name;
        // The shadow item is expected in every card, shown or not, so it is the visibility that is
        // compared and not whether the item exists.
        EXPECT_EQ(card->findChild<QQuickItem *>(QStringLiteral("shadow"))->isVisible(), c.shadow) << c.name;
        EXPECT_EQ(QSizeF(card->width(), card->height()), c.size) << c.name;
    }
    auto *outline = harness.item(QStringLiteral("floating"))->findChild<QQuickItem *>(QStringLiteral("outline"));
    // An item's border is a grouped property, reached as an object of its own whose colour is then
    // read by name.
    EXPECT_EQ(rgbOf(outline->property("border").value<QObject *>()->property("color").value<QColor>()),
              rgbOf(Palette::accentBorder().light));
    auto *shadow = harness.item(QStringLiteral("floating"))->findChild<ShadowBox *>(QStringLiteral("shadow"));
    EXPECT_NEAR(shadow->color().alphaF(), 0.18, 0.01);
    // The cards stay loaded across the switch, and the next line reads the colour before another
    // frame is drawn, so the shadow has to follow the palette at once.
    Palette::shared().setDark(true);
    EXPECT_NEAR(shadow->color().alphaF(), 0.45, 0.01);

    // The floating card darkens what lies below it, the panel does not.
    const QImage picture = harness.grab();
    QQuickItem *floating = harness.item(QStringLiteral("floating"));
    // The card is 40 high, so this point lies 6 below the middle of its lower edge. The point for
    // the panel is also 6 below, at 70 under a height of 64, so both are probed at the same
    // distance.
    const QPointF below = floating->mapToScene(QPointF(30, 46));
    const QPointF belowPanel = harness.item(QStringLiteral("panel"))->mapToScene(QPointF(42, 70));
    // The pixel at (5, 195) is bare window far from the cards. Comparing within one picture avoids
    // naming the background colour, which here is the dark one.
    EXPECT_EQ(picture.pixel(belowPanel.toPoint()), picture.pixel(5, 195));
    EXPECT_NE(picture.pixel(below.toPoint()), picture.pixel(5, 195));
}

TEST_F(CardTest, ContentIsCutAtTheRoundedCornersAndTheFloatingShadowStaysWhole)
{
    // Content that fills each card to its edges, as a picture or a coloured band would.
    QuickHarness harness(QStringLiteral(R"(
Rectangle {
    width: 420; height: 200
    color: TamblePalette.windowBackground
    Row {
        x: 30; y: 30
        spacing: 40
        TambleCard { objectName: "section"; Rectangle { width: 90; height: 60; color: "red" } }
        TambleCard { objectName: "panel"; level: TambleCard.Panel; Rectangle { width: 90; height: 60; color: "red" } }
        TambleCard { objectName: "floating"; level: TambleCard.Floating; Rectangle { width: 90; height: 60; color: "red" } }
    }
})"), QSize(420, 200));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    const QImage picture = harness.grab();
    const QRgb red = qRgb(255, 0, 0);
    const QRgb backdrop = Palette::windowBackground().light.rgb();
    for (const char *name : {"section", "panel", "floating"}) {
        QQuickItem *card = harness.item(QString::fromLatin1(name));
        // QRect's right and bottom are the last pixels inside the rectangle, so the corners taken
        // from this box below are still part of the card's own area.
        const QRect box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toRect();
        const bool floating = qstrcmp(name, "floating") == 0;
        // The content shows inside, up to the outline along the straight edges.
        EXPECT_EQ(picture.pixel(box.center()), red) << name;
        EXPECT_EQ(picture.pixel(box.center().x(), box.top() + 2), red) << name;
        EXPECT_EQ(picture.pixel(box.left() + 2, box.center().y()), red) << name;
        // Past the rounded corners, what lies behind the card shows; the floating card's shadow
        // still darkens it there.
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
            const QRgb pixel = picture.pixel(corner);
            if (floating) {
                EXPECT_LT(qGray(pixel), qGray(backdrop)) << name;
                // The gray check is not enough alone: pure red has a gray value of only 87 and
                // could also pass as darker than the backdrop. Uncut red content would give a
                // difference near 255 here, while a neutral shadow keeps the channels close
                // together.
                EXPECT_LT(qRed(pixel) - qGreen(pixel), 16) << name << " not red";
            } else {
                EXPECT_EQ(pixel, backdrop) << name;
            }
        }
    }
}

TEST(ShadowImage, IsBlurredAndOffsetDownward)
{
    // The shape is 40 by 20 and lies 38 inside the picture, so it covers y 38 to 57. The shadow is
    // moved 8 down, and its colour has alpha 46, about 0.18 of 255.
    const QImage shadow = ShadowBox::render(QSizeF(40, 20), 10, 20, QPointF(0, 8), 38, QColor(0, 0, 0, 46));
    ASSERT_FALSE(shadow.isNull());
    const int cx = shadow.width() / 2;
    // Nothing where the shape lies; strongest along its lower edge, fading with distance, more
    // below than above.
    EXPECT_EQ(qAlpha(shadow.pixel(cx, 38 + 10)), 0);
    // Row 59 lies just below the lower edge of the shape, which ends at 38 + 20 = 58. Blurring
    // only spreads the alpha, so the value cannot exceed the 46 of the colour.
    const int below = qAlpha(shadow.pixel(cx, 38 + 20 + 1));
    EXPECT_GT(below, 20);
    EXPECT_LE(below, 46);
    // Row 72 is 14 below the shape but 6 below the shifted shadow's edge at 66. Row 32 is 6 above
    // the shape but 14 above the shifted edge at 46. The lower one must be darker even though it
    // is further from the shape.
    EXPECT_GT(qAlpha(shadow.pixel(cx, 38 + 20 + 8 + 6)), qAlpha(shadow.pixel(cx, 38 - 6)));
    // The shadow has faded out completely by the corner of the picture, so no edge shows there.
    EXPECT_EQ(qAlpha(shadow.pixel(0, 0)), 0);
}

TEST_F(CardTest, ChipsTakeTheirTonesColoursAndStayOnOneLine)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    TambleChip { objectName: "neutral"; text: "3 files" }
    TambleChip { objectName: "accent"; text: "New"; tone: TambleChip.Accent; symbol: "sparkles" }
    TambleChip { objectName: "success"; text: "Done"; tone: TambleChip.Success }
    TambleChip { objectName: "warning"; text: "Large"; tone: TambleChip.Warning }
    TambleChip { objectName: "danger"; text: "Failed"; tone: TambleChip.Danger }
    TambleChip { objectName: "long"; text: "A rather long label that must not wrap or be cut" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    struct Case
    {
        const char *name;
        const DynamicColor &text;
        const DynamicColor &fill;
        // A pointer, unlike the two references above, because a tone may have no border. Null
        // stands for that, and the chip's border must then be fully transparent.
        const DynamicColor *border;
    };
    const Case cases[] = {
        {"neutral", Palette::textSecondary(), Palette::hoverFill(), nullptr},
        {"accent", Palette::accentText(), Palette::accentSoft(), &Palette::accentBorder()},
        {"success", Palette::successText(), Palette::successSoft(), &Palette::successBorder()},
        {"warning", Palette::warningText(), Palette::warningSoft(), &Palette::warningBorder()},
        {"danger", Palette::dangerText(), Palette::dangerSoft(), &Palette::dangerBorder()},
    };
    // The same loaded chips are checked in light and then in dark, so a colour that was only set
    // at load time fails in the second round.
    for (bool dark : {false, true}) {
        Palette::shared().setDark(dark);
        for (const Case &c : cases) {
            QQuickItem *chip = harness.item(QString::fromLatin1(c.name));
            EXPECT_EQ(rgbOf(chip->property("textColor").value<QColor>()), rgbOf(c.text.resolved(dark))) << c.name;
            EXPECT_EQ(rgbOf(chip->property("color").value<QColor>()), rgbOf(c.fill.resolved(dark))) << c.name;
            const QColor border = chip->property("border").value<QObject *>()->property("color").value<QColor>();
            if (c.border)
                EXPECT_EQ(rgbOf(border), rgbOf(c.border->resolved(dark))) << c.name;
            else
                EXPECT_EQ(border.alpha(), 0) << c.name;
            EXPECT_GE(chip->height(), 22) << c.name;
        }
    }
    QQuickItem *longChip = harness.item(QStringLiteral("long"));
    auto *label = longChip->findChild<QQuickItem *>(QStringLiteral("label"));
    EXPECT_DOUBLE_EQ(label->property("lineCount").toDouble(), 1);
    // The implicit width is what the text needs on one line. The chip must be at least that wide
    // plus 8 of padding on each side, so the label is not cut.
    EXPECT_GE(longChip->width(), label->property("implicitWidth").toDouble() + 16);
    // Without a symbol the text starts right after the padding.
    auto *plainLabel = harness.item(QStringLiteral("neutral"))->findChild<QQuickItem *>(QStringLiteral("label"));
    EXPECT_NEAR(plainLabel->mapToItem(harness.item(QStringLiteral("neutral")), QPointF(0, 0)).x(), 8, 0.5);
}

// The look comes from an editorSectionStyle property on the enclosing column. The first column has
// none, which gives the card look; the other two choose Section and Row.
TEST_F(CardTest, EditorSectionsTakeTheLookTheScreenChose)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    width: 460
    Column {
        width: parent.width
        EditorCard { objectName: "card"; width: parent.width; title: "editor.token.name"; symbol: "photo"; Item { width: 10; height: 20 } }
    }
    Column {
        property int editorSectionStyle: EditorSectionStyle.Section
        width: parent.width
        EditorCard { objectName: "section"; width: parent.width; title: "editor.token.date"; Item { width: 10; height: 20 } }
    }
    Column {
        property int editorSectionStyle: EditorSectionStyle.Row
        width: parent.width
        EditorCard { objectName: "row"; width: parent.width; title: "editor.token.width"; Item { objectName: "rowContent"; width: 10; height: 20 } }
        EditorCard { objectName: "untitledRow"; width: parent.width; Item { objectName: "untitledContent"; width: 10; height: 20 } }
    }
})"), QSize(480, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // The parts carry the same names in every editor card, so the search has to start from one
    // card and not from the root.
    auto part = [&](const char *card, const char *name) {
        return harness.item(QString::fromLatin1(card))->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    // Card: a rounded card of its own, heading in capitals.
    EXPECT_TRUE(part("card", "cardChrome")->isVisible());
    EXPECT_DOUBLE_EQ(part("card", "cardChrome")->property("radius").toDouble(), 14);
    EXPECT_FALSE(part("card", "hairline")->isVisible());
    EXPECT_TRUE(part("card", "heading")->isVisible());
    auto *headingTitle = part("card", "heading")->findChild<QQuickItem *>(QStringLiteral("title"));
    // The title key is translated to "Name" and stays in that case; the capitals come from the
    // font alone, as the next check shows.
    EXPECT_EQ(headingTitle->property("text").toString(), QStringLiteral("Name"));
    EXPECT_EQ(headingTitle->property("font").value<QFont>().capitalization(), QFont::AllUppercase);
    EXPECT_DOUBLE_EQ(part("card", "content")->x(), 12);

    // Section: a hairline under it, no side padding.
    QQuickItem *section = harness.item(QStringLiteral("section"));
    EXPECT_FALSE(part("section", "cardChrome")->isVisible());
    EXPECT_DOUBLE_EQ(part("section", "hairline")->y(), section->height() - 1);
    EXPECT_DOUBLE_EQ(part("section", "content")->x(), 0);

    // Row: a hairline above, a 200-wide label column in its own case, content 24 further on.
    EXPECT_DOUBLE_EQ(part("row", "hairline")->y(), 0);
    EXPECT_FALSE(part("row", "heading")->isVisible());
    EXPECT_TRUE(part("row", "rowLabel")->isVisible());
    EXPECT_DOUBLE_EQ(part("row", "rowLabel")->width(), 200);
    // The content starts after 16 of side padding, the 200-wide label column and a gap of 24, at
    // 240 in all. Without a title the column and its gap both drop out, leaving the 16 checked
    // further down.
    EXPECT_DOUBLE_EQ(part("row", "content")->x(), 16 + 200 + 24);
    EXPECT_EQ(part("row", "rowLabel")->findChild<QQuickItem *>(QStringLiteral("title"))->property("font").value<QFont>().capitalization(),
              QFont::MixedCase);
    // Without a title there is no label column.
    EXPECT_FALSE(part("untitledRow", "rowLabel")->isVisible());
    EXPECT_DOUBLE_EQ(part("untitledRow", "content")->x(), 16);
}

TEST_F(CardTest, EmptyStateShowsItsButtonsOnlyWhenGivenAndCallsEachOnce)
{
    // The root counts the calls of each button. The actions are written in parentheses so that QML
    // reads the braces as an object and not as a block of code.
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int firstCalls: 0
    property int secondCalls: 0
    EmptyState {
        objectName: "both"; width: 400; height: 200
        title: "No presets"
        message: "Presets you save appear here, ready for the next batch of files you drop in."
        action: ({ title: "New preset", identifier: "presets.empty.new", perform: function() { parent.firstCalls++ } })
        secondaryAction: ({ title: "Import", identifier: "presets.empty.import", perform: function() { parent.secondCalls++ } })
        mark: Component { Glyph { name: "doc"; width: 32; height: 32 } }
    }
    EmptyState { objectName: "bare"; width: 400; height: 120; style: EmptyState.Hero; message: "Nothing yet" }
    EmptyState {
        objectName: "second"; width: 400; height: 120; message: "Nothing yet"
        secondaryAction: ({ title: "Import", identifier: "history.empty.import", perform: function() {} })
    }
})"), QSize(480, 480));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // The buttons are found by the identifier in their action object, so the component has to pass
    // that identifier on to the item.
    QQuickItem *first = harness.item(QStringLiteral("presets.empty.new"));
    QQuickItem *second = harness.item(QStringLiteral("presets.empty.import"));
    ASSERT_TRUE(first && second);
    harness.click(first);
    EXPECT_EQ(harness.rootProperty("firstCalls").toInt(), 1);
    // The other counter is checked as well, so a click that ran both actions, or the wrong one, is
    // noticed.
    EXPECT_EQ(harness.rootProperty("secondCalls").toInt(), 0);
    harness.click(second);
    EXPECT_EQ(harness.rootProperty("secondCalls").toInt(), 1);

    auto part = [&](const char *state, const char *name) {
        return harness.item(QString::fromLatin1(state))->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    EXPECT_FALSE(part("bare", "buttons")->isVisible());
    EXPECT_FALSE(part("bare", "title")->isVisible());
    // This state has only a secondary action, which must be enough to show the button row.
    EXPECT_TRUE(part("second", "buttons")->isVisible());
    EXPECT_TRUE(harness.item(QStringLiteral("history.empty.import"))->isVisible());
    // The message wraps within 320 and is centred line by line.
    QQuickItem *message = part("both", "message");
    // The state itself is 400 wide, so the limit of 320 is the message's own and not just the
    // space available.
    EXPECT_LE(message->width(), 320);
    EXPECT_GT(message->property("lineCount").toInt(), 1);
    // The property arrives as a plain number. QML's text alignments have the same values as Qt's
    // alignment flags, so it can be compared with the C++ constant.
    EXPECT_EQ(message->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(part("both", "title")->property("font").value<QFont>(), Typography::headline());
}

TEST_F(CardTest, SectionHeaderShowsOnlyWhatItIsGiven)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    width: 300
    SectionHeader { objectName: "bare"; width: 300; title: "General" }
    SectionHeader {
        objectName: "full"; width: 300; eyebrow: "settings"; title: "Appearance"
        subtitle: "Choose how the windows look, whatever the desktop does, for every window you open."
        accessory: Component { TambleSecondaryButton { objectName: "accessoryButton"; text: "Reset" } }
    }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    auto part = [&](const char *header, const char *name) {
        return harness.item(QString::fromLatin1(header))->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    EXPECT_FALSE(part("bare", "eyebrow")->isVisible());
    EXPECT_FALSE(part("bare", "subtitle")->isVisible());
    EXPECT_FALSE(part("bare", "accessory")->isVisible());
    EXPECT_EQ(part("full", "eyebrow")->property("font").value<QFont>().capitalization(), QFont::AllUppercase);
    EXPECT_NEAR(part("full", "eyebrow")->property("font").value<QFont>().letterSpacing(), 0.6, 0.01);
    // Confirms that the subtitle is long enough to wrap; a short one would stay clear of the
    // accessory anyway and the last check would show little.
    EXPECT_GT(part("full", "subtitle")->property("lineCount").toInt(), 1);
    QQuickItem *accessory = harness.item(QStringLiteral("accessoryButton"));
    ASSERT_TRUE(accessory);
    const QPointF accessoryAt = accessory->mapToItem(harness.item(QStringLiteral("full")), QPointF(0, 0));
    // Both values are measured within the header. For a subtitle that starts at the left edge, its
    // width is also its right end, so this requires a gap of at least 8 before the accessory.
    EXPECT_GE(accessoryAt.x() - part("full", "subtitle")->width(), 8);
}
