/*
 * Checks the colour palette and the font tokens against fixed tables, both directly from C++ and
 * through the named properties that QML reads. The palette tests switch the one shared palette
 * between light and dark, so their fixture puts it back to light after each of them. One of them
 * also loads a small QML scene, to see that bound colours and drawn pixels follow the switch. The
 * typography tests measure text widths, then compare weights and sizes with the text style behind
 * each token.
 */
#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/palette.h"
#include "ui/typography.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <functional>

using namespace Tamble;

namespace {

struct TokenCase
{
    // Serves twice: as the property name looked up on the shared palette and as the label of a
    // failure. A name the palette lacks gives an invalid colour, which reads as opaque black and
    // matches no row.
    const char *name;
    const DynamicColor &(*token)();
    // Written as 0xRRGGBB with no alpha, so a row can only describe an opaque colour. The
    // translucent card shadow has its own test for that reason.
    QRgb light;
    QRgb dark;
};

// The whole palette as the design fixes it, light value first.
const TokenCase tokenCases[] = {
    {"windowBackground", &Palette::windowBackground, 0xF7F6FA, 0x121117},
    {"surface", &Palette::surface, 0xFFFFFF, 0x1B1A22},
    {"hoverFill", &Palette::hoverFill, 0xF0EEF5, 0x24222D},
    {"track", &Palette::track, 0xE9E6F0, 0x2C2A36},
    {"inset", &Palette::inset, 0xF0EEF5, 0x16151C},
    {"fieldBackground", &Palette::fieldBackground, 0xFFFFFF, 0x16151C},
    {"textPrimary", &Palette::textPrimary, 0x17151F, 0xF2F0F7},
    {"textSecondary", &Palette::textSecondary, 0x56526A, 0xB6B2C4},
    {"textTertiary", &Palette::textTertiary, 0x6A6679, 0xA09CB0},
    {"accent", &Palette::accent, 0x623FDB, 0xA982FF},
    {"accentFill", &Palette::accentFill, 0x623FDB, 0xA982FF},
    {"onAccent", &Palette::onAccent, 0xFFFFFF, 0x231C2F},
    {"accentSoft", &Palette::accentSoft, 0xECE1FC, 0x34284A},
    {"accentText", &Palette::accentText, 0x5A3CAE, 0xD2BDF4},
    {"accentBorder", &Palette::accentBorder, 0xDBCAF6, 0x4C3C6D},
    {"success", &Palette::success, 0x14663A, 0x6DD59A},
    {"warning", &Palette::warning, 0xA05C09, 0xD98A2B},
    {"danger", &Palette::danger, 0xC02617, 0xF3796A},
    {"onDanger", &Palette::onDanger, 0xFFFFFF, 0x2E1815},
    {"successSoft", &Palette::successSoft, 0xDCF0E5, 0x0C2B1A},
    {"warningSoft", &Palette::warningSoft, 0xFDF3E3, 0x2A2113},
    {"dangerSoft", &Palette::dangerSoft, 0xFCEBE8, 0x2E1815},
    {"successText", &Palette::successText, 0x0F5230, 0x9CE3BC},
    {"warningText", &Palette::warningText, 0x7A4708, 0xE9BE7A},
    {"dangerText", &Palette::dangerText, 0x8E1C11, 0xF7B0A6},
    {"successBorder", &Palette::successBorder, 0xB6DFC6, 0x17472C},
    {"warningBorder", &Palette::warningBorder, 0xEFDCB4, 0x4A3A18},
    {"dangerBorder", &Palette::dangerBorder, 0xF2CDC7, 0x4A2621},
    {"hairline", &Palette::hairline, 0xE6E3EE, 0x2C2A36},
    {"controlBorder", &Palette::controlBorder, 0xD6D2E2, 0x3A3746},
    {"controlBorderHover", &Palette::controlBorderHover, 0xB4AEC6, 0x4E4A5E},
    {"focusRing", &Palette::focusRing, 0x623FDB, 0xA982FF},
    {"brand", &Palette::brand, 0x623FDB, 0xA982FF},
    {"brandTile", &Palette::brandTile, 0x623FDB, 0x6A4CE0},
};

class PaletteTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT leaves a test early. A palette left dark would make the next
    // setDark(true) no change at all, and the signal count in the appearance test would be 0.
    void TearDown() override { Palette::shared().setDark(false); }
};

} // namespace

TEST_F(PaletteTest, EveryTokenResolvesToItsLightAndDarkValueThroughTheSharedPalette)
{
    Palette &palette = Palette::shared();
    for (bool dark : {false, true}) {
        // Must come before the property reads, which follow the current appearance; resolved() is
        // told the appearance by its argument.
        palette.setDark(dark);
        for (const TokenCase &c : tokenCases) {
            // Adds the full alpha that rgba() carries: 0xF7F6FA becomes 0xFFF7F6FA.
            const QRgb expected = (dark ? c.dark : c.light) | 0xFF000000u;
            EXPECT_EQ(c.token().resolved(dark).rgba(), expected) << c.name << (dark ? " dark" : " light");
            // The property QML reads gives the same colour.
            EXPECT_EQ(palette.property(c.name).value<QColor>().rgba(), expected) << c.name;
        }
    }
}

TEST_F(PaletteTest, FocusRingIsTheAccentItselfAndTheShadowOnlyChangesItsAlpha)
{
    // Compares addresses, since equal values would prove nothing: accent, accentFill and focusRing
    // share 0x623FDB and 0xA982FF. The focus ring must be the same object as the accent, the
    // accent fill a separate one.
    EXPECT_EQ(&Palette::focusRing(), &Palette::accent());
    EXPECT_NE(&Palette::accentFill(), &Palette::accent());

    const DynamicColor &shadow = Palette::cardShadow();
    // The tolerance allows for alpha kept in 8 bits: 0.18 becomes 46/255, about 0.1804. A
    // neighbouring step, 45/255 or 47/255, is already more than 0.002 away and fails.
    EXPECT_NEAR(shadow.light.alphaF(), 0.18, 0.002);
    EXPECT_NEAR(shadow.dark.alphaF(), 0.45, 0.002);
    // Both shadows are pure black; the mask drops the alpha byte, which rgb() always sets to 0xFF.
    for (const QColor &c : {shadow.light, shadow.dark})
        EXPECT_EQ(c.rgb() & 0xFFFFFF, 0u);
}

TEST_F(PaletteTest, SwitchingTheAppearanceRecoloursBoundViewsAtOnce)
{
    Testing::QuickHarness harness(QStringLiteral(R"(
Rectangle {
    objectName: "root"
    width: 100; height: 100
    color: TamblePalette.windowBackground
    Text { objectName: "text"; text: "Aa"; color: TamblePalette.textPrimary }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QObject *before = harness.item(QStringLiteral("text"));

    // Attached before the first switch, so it counts from a palette that is still light.
    QSignalSpy changes(&Palette::shared(), &Palette::appearanceChanged);
    Palette::shared().setDark(true);
    // Setting the same appearance again must stay silent, hence one signal for two calls.
    Palette::shared().setDark(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(harness.color(QStringLiteral("root")).rgb(), QColor(0x121117).rgb());
    EXPECT_EQ(harness.color(QStringLiteral("text")).rgb(), QColor(0xF2F0F7).rgb());
    // The same views, recoloured in place.
    EXPECT_EQ(harness.item(QStringLiteral("text")), before);
    // The checks above read properties; this one reads what was drawn. The point lies in the
    // corner away from the short text at the top left, so it shows the root's background.
    EXPECT_EQ(harness.grab().pixelColor(90, 90).rgb(), QColor(0x121117).rgb());

    Palette::shared().setDark(false);
    EXPECT_EQ(harness.grab().pixelColor(90, 90).rgb(), QColor(0xF7F6FA).rgb());
}

TEST(Typography, NumericTokensKeepDigitsOfEqualWidthAndMonoTokensAreFixedPitch)
{
    for (const QFont &font : {Typography::display(), Typography::numeric()}) {
        const QFontMetricsF metrics(font);
        // In proportional figures a 1 is usually narrower than an 8, and four of each widen the
        // gap.
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("1111")), metrics.horizontalAdvance(QStringLiteral("8888")))
            << font.family().toStdString();
    }
    for (const QFont &font : {Typography::monoDetail(), Typography::monoBody()}) {
        const QFontMetricsF metrics(font);
        // A narrow letter against a wide one: their advances agree only when the pitch is fixed.
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")))
            << font.family().toStdString();
    }
}

TEST(Typography, WeightsAndSizesFollowTheirTextStyles)
{
    struct Case
    {
        const char *name;
        const QFont &font;
        QFont::Weight weight;
        // The size is taken from this style rather than written as a number, while the weight is
        // stated per token: body and bodyStrong share a style and differ in weight.
        Typography::TextStyle style;
    };
    using S = Typography::TextStyle;
    const Case cases[] = {
        {"display", Typography::display(), QFont::DemiBold, S::largeTitle},
        {"title", Typography::title(), QFont::DemiBold, S::title2},
        {"brandTitle", Typography::brandTitle(), QFont::Bold, S::title3},
        {"brandTagline", Typography::brandTagline(), QFont::Normal, S::subheadline},
        {"headline", Typography::headline(), QFont::DemiBold, S::headline},
        {"body", Typography::body(), QFont::Normal, S::body},
        {"bodyStrong", Typography::bodyStrong(), QFont::DemiBold, S::body},
        {"numeric", Typography::numeric(), QFont::Normal, S::subheadline},
        {"detail", Typography::detail(), QFont::Normal, S::subheadline},
        {"eyebrow", Typography::eyebrow(), QFont::DemiBold, S::caption2},
        {"largeGlyph", Typography::largeGlyph(), QFont::Normal, S::title3},
        {"bodyMedium", Typography::bodyMedium(), QFont::Medium, S::body},
        {"monoDetail", Typography::monoDetail(), QFont::Normal, S::subheadline},
        {"monoBody", Typography::monoBody(), QFont::Normal, S::body},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        EXPECT_DOUBLE_EQ(c.font.pointSizeF(), Typography::style(c.style).pointSizeF()) << c.name;
        // QML reads the same font.
        EXPECT_EQ(Typography::shared().property(c.name).value<QFont>(), c.font) << c.name;
    }
    EXPECT_EQ(Typography::detail(), Typography::brandTagline());
    // The table would still pass if two styles had the same size. These strict comparisons keep
    // the steps apart, from display down to eyebrow.
    EXPECT_GT(Typography::display().pointSizeF(), Typography::title().pointSizeF());
    EXPECT_GT(Typography::title().pointSizeF(), Typography::body().pointSizeF());
    EXPECT_GT(Typography::body().pointSizeF(), Typography::detail().pointSizeF());
    EXPECT_GT(Typography::detail().pointSizeF(), Typography::eyebrow().pointSizeF());
}
