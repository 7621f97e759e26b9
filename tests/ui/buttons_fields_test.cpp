/*
 * Checks the shared QML controls the way a user or a screen reader meets them. Each test writes a
 * small QML scene as text, loads it in a QuickHarness window and drives it with the pointer, the
 * keyboard, accessibility actions or property changes. The outcome is read back from item
 * properties, grabbed pixels, the accessibility tree or a heap measurement. Scene and C++ are tied
 * together by name, and counters on the scene's root item tell one press from two or none.
 * Appearance and motion settings belong to shared objects that outlive a test, so the fixture sets
 * and restores them.
 */
#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/focus_keeper.h"
#include "ui/motion.h"
#include "ui/palette.h"
#include "ui/shared_textures.h"
#include "ui/symbol_glyph.h"
#include "ui/typography.h"

#include <QGuiApplication>
#include <QAccessible>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// Motion and Palette are reached through shared(), so whatever one test sets would still hold in
// the next. With motion reduced, the tests can read colours and opacities straight after an input,
// without waiting for an animation to end.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override
    {
        // Only the first test turns the dark appearance on, and its loop ends with it on. Undoing
        // it here rather than in that test also covers a run that a failed ASSERT cuts short; the
        // other tests compare with the light colours.
        Palette::shared().setDark(false);
        Motion::shared().setReduceMotion(false);
    }
};

// Packs a colour into 8 bits a channel, alpha included, before it is compared. QColor's own
// comparison also looks at the colour model and at 16-bit channels, so two colours that look the
// same on screen could differ there. Because alpha counts, a transparent colour never equals an
// opaque one of the same red, green and blue.
QRgb rgb(const QColor &c)
{
    return c.rgba();
}

} // namespace

TEST_F(ControlTest, PushButtonsFollowTheirToneStateAndAppearance)
{
    // The scene sets looks that follow from the press effect against looks stated outright.
    // Removes alone is expected to bring the danger colours, while keptAccent (a tone given with
    // Clears) and offered (dangerLook off with Discards) are expected to stay in the accent.
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int clicks: 0
    TamblePrimaryButton { objectName: "accent"; text: "Convert"; onClicked: parent.clicks++ }
    TamblePrimaryButton { objectName: "danger"; text: "Delete"; pressEffect: PressEffect.Removes }
    TamblePrimaryButton { objectName: "disabledDanger"; text: "Delete"; pressEffect: PressEffect.Removes; enabled: false }
    TamblePrimaryButton { objectName: "keptAccent"; text: "Done"; pressEffect: PressEffect.Clears; tone: TamblePrimaryButton.Accent }
    TambleSecondaryButton { objectName: "secondary"; text: "Open" }
    TambleSecondaryButton { objectName: "disabledSecondary"; text: "Open"; enabled: false }
    TambleTertiaryButton { objectName: "tertiary"; text: "Undo" }
    TambleTertiaryButton { objectName: "quiet"; text: "Dismiss"; tone: TambleTertiaryButton.Quiet }
    TambleTertiaryButton { objectName: "destructive"; text: "Remove"; tone: TambleTertiaryButton.Quiet; pressEffect: PressEffect.Removes }
    TambleTertiaryButton { objectName: "offered"; text: "Undo"; pressEffect: PressEffect.Discards; dangerLook: false }
})"));
    // A scene that did not load must end the test here, with the QML errors in the message: the
    // lines below use the items they look up, often without checking them for null.
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();

    // One button and the palette entries it is expected to show. The entries are kept whole, not
    // as plain colours, so that the same row serves both appearances through resolved(dark).
    struct Case
    {
        const char *name;
        const DynamicColor &label;
        const DynamicColor *fill; // the resting fill; none for the text-like button
    };
    // Being disabled outranks the tone: disabledDanger expects the tertiary text on the track
    // colour, with nothing of the danger look left. The disabled secondary button keeps its
    // surface fill and only its label fades.
    const Case cases[] = {
        {"accent", Palette::onAccent(), &Palette::accentFill()},
        {"danger", Palette::onDanger(), &Palette::danger()},
        {"disabledDanger", Palette::textTertiary(), &Palette::track()},
        {"keptAccent", Palette::onAccent(), &Palette::accentFill()},
        {"secondary", Palette::textPrimary(), &Palette::surface()},
        {"disabledSecondary", Palette::textTertiary(), &Palette::surface()},
        {"tertiary", Palette::accent(), nullptr},
        {"quiet", Palette::textSecondary(), nullptr},
        {"destructive", Palette::danger(), nullptr},
        {"offered", Palette::accent(), nullptr},
    };
    // The appearance is switched under the same live buttons, without loading the scene again, so
    // the second round also proves that their colours follow a change of appearance while they are
    // shown.
    for (bool dark : {false, true}) {
        Palette::shared().setDark(dark);
        for (const Case &c : cases) {
            QQuickItem *button = harness.item(QString::fromLatin1(c.name));
            ASSERT_TRUE(button) << c.name;
            EXPECT_EQ(rgb(button->property("labelColor").value<QColor>()), rgb(c.label.resolved(dark))) << c.name;
            // Buttons without a resting fill have a null pointer in the table and skip this check;
            // their label colour and height are still tested.
            if (c.fill) {
                auto *fill = button->property("background").value<QQuickItem *>();
                EXPECT_EQ(rgb(fill->property("color").value<QColor>()), rgb(c.fill->resolved(dark))) << c.name;
            }
            EXPECT_GE(button->height(), 32) << c.name;
        }
    }

    QQuickItem *accent = harness.item(QStringLiteral("accent"));
    EXPECT_EQ(Testing::accessibleName(accent), QStringLiteral("Convert"));
    harness.click(accent);
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1);
    // A disabled button ignores the click.
    harness.click(harness.item(QStringLiteral("disabledDanger")));
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1);

    // Pressing dims the filled and outlined buttons to 0.85, the text-like one to 0.7.
    for (const auto &[name, dimmed] : {std::pair{"accent", 0.85}, std::pair{"secondary", 0.85}, std::pair{"tertiary", 0.7}}) {
        // Press and release are separate steps so that the opacity can be read while the button is
        // held down. The release has to come before the next round, which starts with a press on
        // another button.
        QQuickItem *button = harness.item(QString::fromLatin1(name));
        harness.press(button);
        EXPECT_DOUBLE_EQ(button->opacity(), dimmed) << name;
        harness.release(button);
        EXPECT_DOUBLE_EQ(button->opacity(), 1.0) << name;
    }
}

TEST_F(ControlTest, HoveredButtonsChangeColourAndShowThePointingHandOnlyWhenEnabled)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    TamblePrimaryButton { objectName: "primary"; text: "Convert" }
    TamblePrimaryButton { objectName: "disabled"; text: "Convert"; enabled: false }
    TambleSecondaryButton { objectName: "secondary"; text: "Open" }
    TambleTertiaryButton { objectName: "quiet"; text: "Dismiss"; tone: TambleTertiaryButton.Quiet }
    TambleTertiaryButton { objectName: "destructive"; text: "Remove"; pressEffect: PressEffect.Removes }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // Looks the background up and reads its colour anew at each call, so a call tells the fill at
    // that moment: it has to come after the hover it is meant to show.
    auto fillOf = [&](const char *name) {
        return harness.item(QString::fromLatin1(name))->property("background").value<QQuickItem *>()->property("color").value<QColor>();
    };

    harness.hover(harness.item(QStringLiteral("primary")));
    EXPECT_TRUE(harness.property(QStringLiteral("primary"), "showsPointingHand").toBool());
    const QColor brightened = fillOf("primary");
    // Hovering adds 0.04 to a channel: red 0x62 is 98/255, about 0.384, and becomes about 0.424;
    // blue 0xDB goes from about 0.859 to 0.899. The tolerance of 0.01 takes in 8-bit rounding
    // (1/255 is about 0.004) and still fails a fill that did not brighten. The base colour is
    // written out here, not taken from Palette, so a changed accent fill must be changed here too.
    EXPECT_NEAR(brightened.redF(), QColor(0x623FDB).redF() + 0.04, 0.01);
    EXPECT_NEAR(brightened.blueF(), QColor(0x623FDB).blueF() + 0.04, 0.01);

    harness.hover(harness.item(QStringLiteral("disabled")));
    EXPECT_FALSE(harness.property(QStringLiteral("disabled"), "showsPointingHand").toBool());
    // The fill under the pointer is still the resting fill of a disabled button, so neither the
    // cursor nor the colour hints that it could be clicked.
    EXPECT_EQ(rgb(fillOf("disabled")), rgb(Palette::track().light));

    harness.hover(harness.item(QStringLiteral("secondary")));
    EXPECT_EQ(rgb(fillOf("secondary")), rgb(Palette::hoverFill().light));
    auto *secondaryFill = harness.item(QStringLiteral("secondary"))->property("background").value<QQuickItem *>();
    // A Rectangle's border is a grouped property: QML hands it out as an object of its own, whose
    // colour is then read by name. This reaches it without Qt's private headers.
    EXPECT_EQ(rgb(secondaryFill->property("border").value<QObject *>()->property("color").value<QColor>()),
              rgb(Palette::controlBorderHover().light));

    harness.hover(harness.item(QStringLiteral("quiet")));
    EXPECT_EQ(rgb(harness.color(QStringLiteral("quiet"), "labelColor")), rgb(Palette::accent().light));

    harness.hover(harness.item(QStringLiteral("destructive")));
    const QColor wash = fillOf("destructive");
    // rgb() drops the alpha, so the two halves of the wash are checked apart: here that its colour
    // is exactly the danger colour, on the next line that it is laid on at about 8 percent.
    EXPECT_EQ(wash.rgb(), Palette::danger().light.rgb());
    EXPECT_NEAR(wash.alphaF(), 0.08, 0.01);

    harness.leave();
    // With the pointer out of the window both hover effects have to be gone. For the fill only the
    // alpha is compared, since the red, green and blue of a fully transparent colour cannot be
    // seen.
    EXPECT_EQ(rgb(harness.color(QStringLiteral("quiet"), "labelColor")), rgb(Palette::textSecondary().light));
    EXPECT_EQ(fillOf("destructive").alpha(), 0);
}

TEST_F(ControlTest, TextFieldFramesItsFocusAndLeavesNoGapWithoutAGlyph)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    TambleTextField { objectName: "plain"; width: 200; text: "name" }
    TambleTextField { objectName: "search"; width: 200; icon: "magnifyingglass" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *plain = harness.item(QStringLiteral("plain"));
    QQuickItem *search = harness.item(QStringLiteral("search"));
    // Without an icon the text starts 8 from the edge, so no room is held for a glyph that is not
    // there. With one, the padding must be more than twice that.
    EXPECT_DOUBLE_EQ(plain->property("leftPadding").toDouble(), 8);
    EXPECT_GT(search->property("leftPadding").toDouble(), 16);
    EXPECT_GE(plain->height(), 32);

    auto *chrome = plain->findChild<QQuickItem *>(QStringLiteral("chrome"));
    ASSERT_TRUE(chrome);
    // Fetches the border object at each use, so the colour and width read below are those of the
    // current focus state.
    auto border = [&] { return chrome->property("border").value<QObject *>(); };
    // The window gives its first control the focus as it comes: the other field takes it here.
    search->forceActiveFocus();
    Testing::processEvents();
    // This is the state without focus that the next step is measured against: the plain border
    // colour at width 1. Focus has to change both, to the ring colour and to 1.5.
    EXPECT_EQ(rgb(border()->property("color").value<QColor>()), rgb(Palette::controlBorder().light));
    EXPECT_DOUBLE_EQ(border()->property("width").toDouble(), 1.0);

    plain->forceActiveFocus();
    Testing::processEvents();
    EXPECT_EQ(rgb(border()->property("color").value<QColor>()), rgb(Palette::focusRing().light));
    EXPECT_DOUBLE_EQ(border()->property("width").toDouble(), 1.5);
    // The characters are sent to the window, not to the field, so they land in whichever item has
    // the focus. They are expected behind the existing text, with the braces kept as typed.
    Testing::typeText(harness.window(), QStringLiteral("-{n}"));
    EXPECT_EQ(plain->property("text").toString(), QStringLiteral("name-{n}"));
}

TEST_F(ControlTest, ToolbarDoorLiftsOntoATileAndTheQuitButtonTurnsToDanger)
{
    QuickHarness harness(QStringLiteral(R"(
Row {
    TambleToolbarDoorButton { objectName: "quit"; pressEffect: PressEffect.Quits; text: "Q" }
    TambleToolbarDoorButton { objectName: "history"; text: "History" }
    TambleToolbarDoorButton { objectName: "off"; text: "Off"; enabled: false }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *quit = harness.item(QStringLiteral("quit"));
    QQuickItem *history = harness.item(QStringLiteral("history"));
    // The tile is a named child of the button and is looked up as such, unlike the fills of the
    // push buttons above, which are read through the background property.
    auto tileOf = [](QQuickItem *button) { return button->findChild<QQuickItem *>(QStringLiteral("tile")); };

    EXPECT_GE(quit->width(), 30);
    EXPECT_GE(quit->height(), 30);
    EXPECT_EQ(rgb(quit->property("labelColor").value<QColor>()), rgb(Palette::textSecondary().light));
    // At rest the tile is there but fully transparent; hovering gives it a colour, so alpha 0 is
    // what tells a resting button from a lifted one.
    EXPECT_EQ(tileOf(quit)->property("color").value<QColor>().alpha(), 0);

    harness.hover(quit);
    // The press effect changes only the label's hover colour: danger for the button that quits,
    // primary text for the ordinary one below. The tile under the quit button takes the same
    // surface colour as the other controls' resting fill.
    EXPECT_EQ(rgb(quit->property("labelColor").value<QColor>()), rgb(Palette::danger().light));
    EXPECT_EQ(rgb(tileOf(quit)->property("color").value<QColor>()), rgb(Palette::surface().light));
    // One move of the pointer is checked from both sides: history takes on its hover look and quit
    // has to fall back to its resting label.
    harness.hover(history);
    EXPECT_EQ(rgb(history->property("labelColor").value<QColor>()), rgb(Palette::textPrimary().light));
    EXPECT_EQ(rgb(quit->property("labelColor").value<QColor>()), rgb(Palette::textSecondary().light));
    QQuickItem *off = harness.item(QStringLiteral("off"));
    harness.hover(off);
    EXPECT_FALSE(off->property("showsPointingHand").toBool());
    // A disabled button does not lift either: its tile stays transparent with the pointer right on
    // it.
    EXPECT_EQ(tileOf(off)->property("color").value<QColor>().alpha(), 0);

    harness.press(history);
    EXPECT_DOUBLE_EQ(history->opacity(), 0.7);
    harness.release(history);
}

TEST_F(ControlTest, GlyphButtonPicksItsFontBySideAndTintsByState)
{
    // The sides 27.9 and 28 stand on either side of the step between the two fonts: below 28 the
    // body font is used, from 28 on the large glyph font. At 40 the size alone would choose the
    // large one, so "given" shows that a font set by the view wins. "off" has a red rest tint to
    // prove that the disabled colour overrides it.
    QuickHarness harness(QStringLiteral(R"(
Row {
    property int clicks: 0
    GlyphButton { objectName: "small"; systemImage: "pencil"; help: "Edit"; side: 27.9; onClicked: parent.clicks++ }
    GlyphButton { objectName: "large"; systemImage: "trash"; help: "Remove"; side: 28; pressEffect: PressEffect.Removes }
    GlyphButton { objectName: "given"; systemImage: "xmark"; help: "Close"; side: 40; glyphFont: Typography.eyebrow }
    GlyphButton { objectName: "off"; systemImage: "xmark"; help: "Close"; enabled: false; restTint: "red" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    EXPECT_EQ(harness.property(QStringLiteral("small"), "glyphFont").value<QFont>(), Typography::bodyMedium());
    EXPECT_EQ(harness.property(QStringLiteral("large"), "glyphFont").value<QFont>(), Typography::largeGlyph());
    EXPECT_EQ(harness.property(QStringLiteral("given"), "glyphFont").value<QFont>(), Typography::eyebrow());
    EXPECT_EQ(rgb(harness.color(QStringLiteral("off"), "glyphColor")), rgb(Palette::textTertiary().light));
    EXPECT_EQ(rgb(harness.color(QStringLiteral("small"), "glyphColor")), rgb(Palette::textSecondary().light));

    QQuickItem *small = harness.item(QStringLiteral("small"));
    // The side is taken as given, fraction included. Rounding it up to 28 would also carry the
    // button over the step at which the font changes.
    EXPECT_DOUBLE_EQ(small->width(), 27.9);
    harness.hover(small);
    EXPECT_EQ(rgb(harness.color(QStringLiteral("small"), "glyphColor")), rgb(Palette::accent().light));
    EXPECT_TRUE(small->property("showsPointingHand").toBool());
    harness.click(small);
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1);
    // One that removes something warns under the pointer.
    harness.hover(harness.item(QStringLiteral("large")));
    EXPECT_EQ(rgb(harness.color(QStringLiteral("large"), "glyphColor")), rgb(Palette::danger().light));
    harness.hover(harness.item(QStringLiteral("off")));
    EXPECT_FALSE(harness.property(QStringLiteral("off"), "showsPointingHand").toBool());
}

TEST_F(ControlTest, GlyphsAndBrandImagesDraw)
{
    // The plus comes first in a Row without spacing, so it covers x and y from 0 to 32 and its
    // middle is the pixel (16, 16) sampled below. Moving it in the scene means moving that point.
    QuickHarness harness(QStringLiteral(R"(
Row {
    Glyph { objectName: "plus"; name: "plus"; color: "#ff0000"; width: 32; height: 32 }
    Glyph { objectName: "unknown"; name: "no.such.symbol"; width: 32; height: 32 }
    BrandMark { objectName: "brand"; height: 32; tint: "#00ff00" }
    AppIconImage { objectName: "icon"; size: 32 }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    EXPECT_TRUE(harness.property(QStringLiteral("plus"), "known").toBool());
    EXPECT_FALSE(harness.property(QStringLiteral("unknown"), "known").toBool());
    const QImage picture = harness.grab();
    // The plus crosses the middle of its square in its tint.
    const QColor centre = picture.pixelColor(16, 16);
    // Pure red would read 255 and 0; the wide limits leave room for smoothed edges while still
    // failing an empty square or a glyph in another colour.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    // A tinted brand mark is drawn wholly in the tint; without an application icon the brand
    // mark stands in for it.
    QQuickItem *brand = harness.item(QStringLiteral("brand"));
    EXPECT_GT(brand->width(), 0);
    // Looks along the middle row of the mark for at least one strongly green pixel. A single fixed
    // point might fall into a gap of the shape, so the whole width is searched, starting from
    // where the Row has put the item.
    bool sawTint = false;
    for (int x = int(brand->x()); x < int(brand->x() + brand->width()); ++x)
        sawTint = sawTint || picture.pixelColor(x, 16).green() > 200;
    EXPECT_TRUE(sawTint);
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "the brand mark stands in only where there is no icon";
}

// Glyphs that look alike (name, pixel size, colour) show one texture between them, each drawn in
// its own look; a look's texture goes with the last glyph showing it.
TEST_F(ControlTest, GlyphsOfOneLookShareOneTexture)
{
    QuickHarness harness(QStringLiteral(R"(
Row {
    property int reds: 4
    property bool withTrash: true
    Repeater { model: reds; Glyph { objectName: "red" + index; name: "plus"; color: "#ff0000"; width: 24; height: 24 } }
    Glyph { objectName: "blue"; name: "plus"; color: "#0000ff"; width: 24; height: 24 }
    Glyph { objectName: "large"; name: "plus"; color: "#ff0000"; width: 40; height: 40 }
    Repeater { model: withTrash ? 2 : 0; Glyph { name: "trash"; color: "#ff0000"; width: 24; height: 24 } }
    Glyph { objectName: "unknown"; name: "no.such.symbol"; width: 24; height: 24 }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // A frame has to be drawn before the textures are counted. Qt Quick creates, changes and drops
    // the nodes of its scene graph while it renders, not when a property is set, so each change
    // below is followed by a grab() before the next count.
    QImage picture = harness.grab();
    // Red plus at 24, blue plus, red plus at 40, red trash; the unknown name draws nothing.
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 4);
    // Samples the latest grab, since `picture` is captured by reference, at the spot where the
    // glyph stands now. After a change that shows or moves something, `picture` has to be grabbed
    // again before this is called.
    auto centreOf = [&](const QString &name) {
        QQuickItem *glyph = harness.item(name);
        return picture.pixelColor(glyph->mapToScene(QPointF(glyph->width() / 2, glyph->height() / 2)).toPoint());
    };
    // Takes two of the four glyphs that share a texture, and the larger one that has its own, to
    // show that sharing costs none of them its picture.
    for (const QString &name : {QStringLiteral("red0"), QStringLiteral("red3"), QStringLiteral("large")}) {
        EXPECT_GT(centreOf(name).red(), 200) << name.toStdString();
        EXPECT_LT(centreOf(name).blue(), 60) << name.toStdString();
    }
    EXPECT_GT(centreOf(QStringLiteral("blue")).blue(), 200);
    EXPECT_LT(centreOf(QStringLiteral("blue")).red(), 60);

    // Gone glyphs give their texture back once no glyph of that look is left.
    harness.root()->setProperty("reds", 1);
    harness.grab();
    // Three of the four small red glyphs are gone, but the one left still needs the texture, so
    // the count stays at 4.
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 4);
    harness.root()->setProperty("withTrash", false);
    harness.grab();
    // Both trash glyphs went together and nothing else has that look, so the count drops from 4 to
    // 3.
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 3);
    // A glyph that changes colour moves to the texture of its new look.
    harness.item(QStringLiteral("blue"))->setProperty("color", QColor(Qt::red));
    picture = harness.grab();
    // Once red, the former blue glyph matches red0 in name, size and colour and joins its texture.
    // The blue one is given up, which leaves two: the red plus at 24 and the red plus at 40.
    EXPECT_EQ(SharedTextureNode::textureCount(&harness.window()), 2);
    EXPECT_GT(centreOf(QStringLiteral("blue")).red(), 200);
}

// Tab walks the shared controls in order, and the one it reaches, and only that one, draws the
// focus ring; a click gives no ring.
TEST_F(ControlTest, TabDrawsTheFocusRingOnTheControlItReaches)
{
    // Some controls are named by objectName and others by accessibilityID, and the same lookup
    // finds both. The segmented control gives each option a name of its own, because each segment
    // is a separate stop for Tab.
    QuickHarness harness(QStringLiteral(R"(
Column {
    spacing: 12
    TambleTextField { objectName: "start"; width: 120 }
    TamblePrimaryButton { objectName: "primary"; text: "Convert" }
    TambleSecondaryButton { objectName: "secondary"; text: "Clear" }
    TambleTertiaryButton { objectName: "tertiary"; text: "More" }
    GlyphButton { objectName: "glyph"; systemImage: "xmark"; help: "Close" }
    TambleSwitch { accessibilityID: "switch" }
    TambleSegmented { options: ["a", "b"]; selection: "a"; accessibilityID: function (v) { return "segment." + v } }
    TambleSlider { accessibilityID: "slider"; width: 200; value: 40 }
    TambleDropdown { accessibilityID: "dropdown"; fixedWidth: 132; selection: 1
                     sections: [{options: [{value: 1, title: "One"}, {value: 2, title: "Two"}]}] }
})"), QSize(480, 640));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // This is the order in which Tab must reach the controls, which is the order of the scene.
    // "start" is left out, as it only holds the focus before the first Tab.
    const QStringList order = {QStringLiteral("primary"), QStringLiteral("secondary"), QStringLiteral("tertiary"),
                               QStringLiteral("glyph"), QStringLiteral("switch"), QStringLiteral("segment.a"),
                               QStringLiteral("segment.b"), QStringLiteral("slider"), QStringLiteral("dropdown")};
    // Gives null both for a missing control and for a control without a ring, so the check that
    // follows can name the culprit instead of crashing on it.
    auto ringOf = [&](const QString &name) {
        QQuickItem *control = harness.item(name);
        return control ? control->findChild<QQuickItem *>(QStringLiteral("focusRing")) : nullptr;
    };
    // All rings are confirmed before any key is sent, since the loops below use ringOf() without
    // checking it again.
    for (const QString &name : order)
        ASSERT_TRUE(ringOf(name)) << name.toStdString() << " has no focus ring";

    harness.item(QStringLiteral("start"))->forceActiveFocus();
    for (const QString &name : order) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        Testing::processEvents();
        EXPECT_TRUE(harness.item(name)->hasActiveFocus()) << name.toStdString() << " is not reached by Tab";
        // Looks at every ring after every Tab, not just at the one expected to show, so a ring
        // left behind on the control the focus came from is caught as well.
        for (const QString &other : order)
            EXPECT_EQ(ringOf(other)->isVisible(), other == name) << "after Tab to " << name.toStdString() << ", "
                                                                 << other.toStdString();
    }
    // The ring is drawn in the focus colour, outside the control.
    QQuickItem *ring = ringOf(QStringLiteral("dropdown"));
    EXPECT_EQ(rgb(ring->property("border").value<QObject *>()->property("color").value<QColor>()),
              rgb(Palette::focusRing().light));
    // Being wider than the control is what shows that the ring lies around it and not over its
    // edge.
    EXPECT_GT(ring->width(), harness.item(QStringLiteral("dropdown"))->width());

    // A click moves no ring onto a button.
    harness.click(harness.item(QStringLiteral("secondary")));
    EXPECT_FALSE(ringOf(QStringLiteral("secondary"))->isVisible());
}

// Every control of a window has a focus ring and one shows at a time. A hidden ring keeps no picture
// of its rounded outline (the software renderer keeps one for each rounded rectangle it is given),
// where a shown one does.
TEST_F(ControlTest, AHiddenFocusRingKeepsNoPictureOfItsOutline)
{
    // The heap taken per ring by 200 targets with their rings, once drawn.
    const auto perRingKb = [](bool focused) {
        // The scene starts with no targets, so the measurement can raise `rings` itself and see
        // only what the targets add. %1 becomes the literal true or false for visualFocus, the one
        // difference between the two runs.
        QuickHarness harness(QStringLiteral("Grid { columns: 10; property int rings: 0\n"
                                            "  Repeater { model: rings\n"
                                            "    Item { id: target; width: 40; height: 24; property bool visualFocus: %1\n"
                                            "      FocusRing { target: target } } } }")
                                 .arg(focused ? QStringLiteral("true") : QStringLiteral("false")),
                             QSize(480, 640));
        // EXPECT and not ASSERT, because a failed ASSERT leaves through a plain return, which does
        // not compile in a lambda that returns a number.
        EXPECT_TRUE(harness.loaded()) << harness.errors().toStdString();
        const double perRing = harness.heapKbPerItem("rings", 1, 200);
        int rings = 0;
        // Guards the measurement: the figure would mean nothing if some of the 200 rings were
        // missing, or shown in the run that is meant to hide them.
        for (QQuickItem *item : Testing::descendants(harness.root())) {
            if (item->objectName() == u"focusRing") {
                ++rings;
                EXPECT_EQ(item->isVisible(), focused);
            }
        }
        EXPECT_EQ(rings, 200);
        return perRing;
    };
    const double hidden = perRingKb(false);
    const double shown = perRingKb(true);
    // Both runs build the same items, so what these cost cancels out and the difference is down to
    // showing the ring. The gap has to be more than 3 kB a ring: with 5 kB hidden, for example,
    // shown must come to more than 8.
    EXPECT_LT(hidden, shown - 3) << "hidden " << hidden << " kB, shown " << shown << " kB a ring";
}

// Tab reaching a control below the fold of a scrolling pane scrolls it into view, and back up.
TEST_F(ControlTest, AScrollingPaneFollowsTheKeyboardFocus)
{
    // Eight buttons, each at least 32 high, with seven gaps of 12 come to at least 340 in a pane
    // of 120, so most of them start below the fold.
    QuickHarness harness(QStringLiteral(R"(
Flickable {
    id: pane
    objectName: "pane"
    width: 300; height: 120
    contentWidth: width
    contentHeight: buttons.implicitHeight
    clip: true
    FocusFollower { flickable: pane }
    Column {
        id: buttons
        spacing: 12
        Repeater {
            model: 8
            delegate: TambleSecondaryButton { required property int index; objectName: "button" + index; text: "Button " + index }
        }
    }
})"), QSize(300, 120));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *pane = harness.item(QStringLiteral("pane"));
    // The whole button must lie inside the pane; touching the edge still counts. The pane is the
    // root and as large as the window, so scene coordinates can be held against a fixed rectangle.
    auto inView = [&](QQuickItem *item) {
        return QRectF(0, 0, 300, 120).contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    };
    QQuickItem *last = harness.item(QStringLiteral("button7"));
    // If the last button were visible from the start, the walk below could pass without any
    // scrolling.
    ASSERT_FALSE(inView(last));
    harness.item(QStringLiteral("button0"))->forceActiveFocus();
    for (int i = 1; i < 8; ++i) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        Testing::processEvents();
        QQuickItem *reached = harness.item(QStringLiteral("button%1").arg(i));
        // Ends the test at the first missed stop, because each further Tab counts on the focus
        // having reached the button before it.
        ASSERT_TRUE(reached->hasActiveFocus()) << i;
        EXPECT_TRUE(inView(reached)) << "button " << i << " is focused out of view";
    }
    EXPECT_GT(pane->property("contentY").toReal(), 0);
    // Back to the first: the pane scrolls up again.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(&harness.window(), Qt::Key_Backtab);
    // Seven steps back undo the seven Tabs. The events are worked off once after the last of them,
    // so only the end of the way back is checked, not each stop.
    Testing::processEvents();
    EXPECT_TRUE(harness.item(QStringLiteral("button0"))->hasActiveFocus());
    EXPECT_TRUE(inView(harness.item(QStringLiteral("button0"))));
}

TEST_F(ControlTest, AScreenReadersPressActsAsAClickOnButtonsAndSwitches)
{
    // The handlers add different amounts so that the total tells who ran: 100 would come from the
    // disabled button and 1000 from the click handler of the button with its own press action. The
    // switch's handler writes the request into `stored`, as a model that accepts every change
    // would.
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int clicks: 0
    property int toggles: 0
    property int ownPresses: 0
    TamblePrimaryButton { objectName: "convert"; text: "Convert"; onClicked: parent.clicks++ }
    TamblePrimaryButton { objectName: "off"; text: "Off"; enabled: false; onClicked: parent.clicks += 100 }
    GlyphButton { objectName: "glyph"; systemImage: "xmark"; help: "Close"; onClicked: parent.clicks++ }
    TambleSwitch { objectName: "switch"; onRequested: (on) => { parent.toggles++; stored = on } }
    TamblePrimaryButton { objectName: "own"; text: "Own"; Accessible.onPressAction: parent.ownPresses++; onClicked: parent.clicks += 1000 }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();

    // Acts through the accessibility interface alone, with no pointer or key event. The ASSERT in
    // here leaves only the lambda: the test goes on, and the checks after the call then fail too.
    auto doAction = [&](const char *name, const QString &action) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(harness.item(QString::fromLatin1(name)));
        ASSERT_TRUE(iface && iface->actionInterface()) << name;
        iface->actionInterface()->doAction(action);
    };
    const QString press = QAccessibleActionInterface::pressAction();
    doAction("convert", press);
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1);
    doAction("off", press);
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1) << "a disabled button does nothing";
    doAction("glyph", press);
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 2);
    doAction("switch", press);
    // The press reaches the switch as a request, the scene stores it, and `checked` follows. The
    // toggle action on the next line takes the same way back to off, so two requests are counted
    // in the end.
    EXPECT_TRUE(harness.property(QStringLiteral("switch"), "checked").toBool());
    doAction("switch", QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(harness.property(QStringLiteral("switch"), "checked").toBool());
    EXPECT_EQ(harness.rootProperty("toggles").toInt(), 2) << "the view hears every change";
    doAction("own", press);
    EXPECT_EQ(harness.rootProperty("ownPresses").toInt(), 1);
    // Still 2 and not 1002: the press ran the view's own handler and did not also count as a
    // click.
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 2) << "a view's own press handler is not doubled";
}

// A switch shows what its model stores: however it is flipped (a click, Space, a screen reader's
// Toggle, which sends no `toggled`), it asks once, and a change the model refuses springs back; the
// model's own changes show without a request.
TEST_F(ControlTest, ASwitchShowsWhatItsModelStores)
{
    // The handler only counts the request and leaves `stored` alone, which is how a model refuses
    // a change.
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int asked: 0
    TambleSwitch { objectName: "refusing"; Accessible.name: "Refusing"; onRequested: parent.asked++ }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *refusing = harness.item(QStringLiteral("refusing"));
    // Each way to flip the switch comes with a name for the failure message. The last one writes
    // `checked` directly, past every input path, and still has to end in a request and a switch
    // that springs back.
    const auto flips = std::initializer_list<std::pair<const char *, std::function<void()>>>{
        {"click", [&] { QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, Testing::sceneCentre(refusing)); }},
        // Reached with the keyboard: the click's focus shows no ring, and Space would only show it.
        {"space", [&] { refusing->setFocus(false); refusing->forceActiveFocus(Qt::TabFocusReason); QTest::keyClick(&harness.window(), Qt::Key_Space); }},
        {"toggle action", [&] { Testing::accessible(refusing)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); }},
        {"set by Qt", [&] { refusing->setProperty("checked", true); }},
    };
    // Goes up by one with each flip, so a flip that asks twice fails just like one that asks
    // nothing. As every refused change springs back, each round starts from off again.
    int asked = 0;
    for (const auto &[how, flip] : flips) {
        flip();
        Testing::processEvents();
        EXPECT_EQ(harness.rootProperty("asked").toInt(), ++asked) << how;
        EXPECT_FALSE(refusing->property("checked").toBool()) << how << ": the refused change springs back";
    }
    // The opposite direction: the model changes first and the switch follows. The count has to
    // stay at the 4 requests made by the flips.
    refusing->setProperty("stored", true);
    EXPECT_TRUE(refusing->property("checked").toBool());
    EXPECT_EQ(harness.rootProperty("asked").toInt(), asked) << "the model's own change asks nothing";
}

// A disabled control reads as disabled: Qt Quick 6.4 leaves it out, and a screen reader offered it
// as usable.
TEST_F(ControlTest, ADisabledControlReadsAsDisabled)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    TamblePrimaryButton { objectName: "off"; text: "Off"; enabled: false }
    TambleSwitch { objectName: "switch"; Accessible.name: "Notify" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *button = harness.item(QStringLiteral("off"));
    // The interfaces are fetched once and kept for the whole test, so the later checks show that
    // they report the state of the moment and not the one they were first asked in.
    QAccessibleInterface *off = Testing::accessible(button);
    QAccessibleInterface *toggle = Testing::accessible(harness.item(QStringLiteral("switch")));
    ASSERT_TRUE(off && toggle);
    EXPECT_TRUE(off->state().disabled);
    EXPECT_FALSE(off->state().focusable);
    // The enabled switch is the counterpart: without it, reporting every control as disabled would
    // pass too.
    EXPECT_FALSE(toggle->state().disabled);
    // Being disabled must take away neither the role nor the name, or a screen reader could not
    // say which control is unavailable.
    EXPECT_EQ(off->role(), QAccessible::Button);
    EXPECT_EQ(off->text(QAccessible::Name), QStringLiteral("Off"));

    // Swaps the two states on the live controls, so the reported state has to change in both
    // directions.
    button->setEnabled(true);
    harness.item(QStringLiteral("switch"))->setEnabled(false);
    EXPECT_FALSE(off->state().disabled);
    EXPECT_TRUE(toggle->state().disabled);
}

// Return and Enter press a focused push button as Space does; a switch keeps Space alone.
TEST_F(ControlTest, ReturnPressesTheFocusedButton)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int clicks: 0
    TamblePrimaryButton { objectName: "convert"; text: "Convert"; onClicked: parent.clicks++ }
    GlyphButton { objectName: "glyph"; systemImage: "xmark"; help: "Close"; onClicked: parent.clicks += 10 }
    TamblePrimaryButton { objectName: "off"; text: "Off"; enabled: false; onClicked: parent.clicks += 100 }
    TambleSwitch { objectName: "switch" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // Gives the focus with the Tab reason, as the keyboard would, because Return presses only a
    // button that was reached that way. The key then goes to the window, which passes it to the
    // item in focus.
    auto returnOn = [&](const char *name, Qt::Key key = Qt::Key_Return) {
        harness.item(QString::fromLatin1(name))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&harness.window(), key);
        Testing::processEvents();
    };
    returnOn("convert");
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 1);
    returnOn("glyph", Qt::Key_Enter);
    // The clicks weigh 1, 10 and 100, so 11 reads as one press of each enabled button.
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 11);
    returnOn("off");
    // An unchanged 11 rules out both a press of the disabled button, which would give 111, and a
    // second one of the glyph button, which would give 21.
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 11) << "a disabled button does nothing";
    returnOn("switch");
    EXPECT_FALSE(harness.property(QStringLiteral("switch"), "checked").toBool()) << "a switch keeps Space alone";

    // Space still presses, and a held Return presses once.
    harness.item(QStringLiteral("convert"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    QTest::keyPress(&harness.window(), Qt::Key_Return);
    // The repeat a held key sends is built by hand: the last argument marks it as an auto-repeat.
    // It has to arrive between the press and the release to stand for a key held down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&harness.window(), &repeat);
    QTest::keyRelease(&harness.window(), Qt::Key_Return);
    Testing::processEvents();
    // 11 from before, one for Space and one for the held Return. A repeat that pressed again would
    // make it 14.
    EXPECT_EQ(harness.rootProperty("clicks").toInt(), 13);
}

// A push button pressed with the pointer takes no keyboard focus (the text field keeps it), Tab still
// reaches it, and Return presses only a button the keyboard took the focus to, which shows its ring.
TEST_F(ControlTest, APointerPressGivesNoButtonTheFocusNorReturnToIt)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int clicks: 0
    TambleTextField { objectName: "field" }
    TamblePrimaryButton { objectName: "primary"; text: "Convert"; onClicked: parent.clicks++ }
    TambleSecondaryButton { objectName: "secondary"; text: "Clear"; onClicked: parent.clicks++ }
    TambleTertiaryButton { objectName: "tertiary"; text: "Undo"; onClicked: parent.clicks++ }
    GlyphButton { objectName: "glyph"; systemImage: "xmark"; help: "Close"; onClicked: parent.clicks++ }
    TambleSwitch { objectName: "switch" }
})"), QSize(400, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *field = harness.item(QStringLiteral("field"));
    // Mirrors the scene's counter. Each round raises it twice, for the pointer click and for the
    // Return after Tab, and reads it once unchanged in between.
    int clicks = 0;
    for (const char *name : {"primary", "secondary", "tertiary", "glyph"}) {
        SCOPED_TRACE(name);
        QQuickItem *button = harness.item(QString::fromLatin1(name));
        // Each round ends with the focus on its button, so the field has to take it back before
        // the next click can show who keeps it.
        field->forceActiveFocus(Qt::TabFocusReason);
        const QPoint middle = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, middle);
        Testing::processEvents();
        EXPECT_EQ(harness.rootProperty("clicks").toInt(), ++clicks) << "the click presses";
        EXPECT_FALSE(button->hasActiveFocus());
        EXPECT_TRUE(field->hasActiveFocus()) << "the field keeps the focus";

        // Focused other than by the keyboard, it draws no ring and Return leaves it alone.
        button->forceActiveFocus(Qt::OtherFocusReason);
        QTest::keyClick(&harness.window(), Qt::Key_Return);
        Testing::processEvents();
        EXPECT_EQ(harness.rootProperty("clicks").toInt(), clicks);
        EXPECT_FALSE(button->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());

        // Reached with Tab, it is pressed by Return.
        button->nextItemInFocusChain(false)->forceActiveFocus(Qt::TabFocusReason);
        // The focus was just put on the item before the button in the chain (false asks for the
        // previous one), so a single real Tab key lands on the button whatever its place in the
        // scene.
        QTest::keyClick(&harness.window(), Qt::Key_Tab);
        Testing::processEvents();
        ASSERT_TRUE(button->hasActiveFocus()) << "Tab reaches the button";
        QTest::keyClick(&harness.window(), Qt::Key_Return);
        Testing::processEvents();
        EXPECT_EQ(harness.rootProperty("clicks").toInt(), ++clicks);
    }
    // A switch keeps taking the focus on a click, as a check box does.
    QQuickItem *toggle = harness.item(QStringLiteral("switch"));
    QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier,
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    Testing::processEvents();
    // The switch is the exception among these controls, so a change that keeps the pointer from
    // focusing push buttons must leave it out.
    EXPECT_TRUE(toggle->hasActiveFocus());
}

// However the pointer presses push buttons (clicks, double clicks, a press dragged off onto another
// button), none takes the focus from the text field, and each keeps the focus policy it was made
// with: a button the keyboard reaches only through its view (ClickFocus alone) stays a control the
// keyboard rests on once clicked, so its ring comes back with the focus after a screen over it.
TEST_F(ControlTest, PointerPressesKeepEveryButtonsFocusPolicy)
{
    // Plain AbstractButtons, one for each focus policy, so the rule is checked on Qt's own base
    // type and not just on the styled buttons.
    QuickHarness harness(QStringLiteral(R"(import QtQuick.Controls.Basic
Column {
    TambleTextField { objectName: "field" }
    AbstractButton { objectName: "click"; width: 80; height: 24; focusPolicy: Qt.ClickFocus }
    AbstractButton { objectName: "strong"; width: 80; height: 24; focusPolicy: Qt.StrongFocus }
    AbstractButton { objectName: "tab"; width: 80; height: 24; focusPolicy: Qt.TabFocus }
    AbstractButton { objectName: "wheel"; width: 80; height: 24; focusPolicy: Qt.WheelFocus }
    AbstractButton { objectName: "none"; width: 80; height: 24; focusPolicy: Qt.NoFocus }
})"), QSize(400, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // Repeats the policies written in the scene and has to agree with it; the random steps also
    // pick their buttons by position in this list.
    const QList<std::pair<QString, int>> declared = {
        {QStringLiteral("click"), Qt::ClickFocus}, {QStringLiteral("strong"), Qt::StrongFocus},
        {QStringLiteral("tab"), Qt::TabFocus}, {QStringLiteral("wheel"), Qt::WheelFocus},
        {QStringLiteral("none"), Qt::NoFocus}};
    QQuickItem *field = harness.item(QStringLiteral("field"));
    const auto middle = [&](int index) {
        QQuickItem *button = harness.item(declared[index].first);
        return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    };
    // The fixed seed gives the same 60 steps on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    QStringList done;
    for (int step = 0; step < 60; ++step) {
        // Every step begins with the focus in the field, which ties a lost focus to the press just
        // made.
        field->forceActiveFocus(Qt::TabFocusReason);
        const int index = int(random.bounded(qsizetype(declared.size())));
        switch (random.bounded(3)) {
        case 0:
            QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, middle(index));
            done << QStringLiteral("click ") + declared[index].first;
            break;
        case 1:
            QTest::mouseDClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, middle(index));
            done << QStringLiteral("double click ") + declared[index].first;
            break;
        default: {
            // The target may be the same button again; the step is then an ordinary click with a
            // move in it.
            const int to = int(random.bounded(qsizetype(declared.size())));
            QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, middle(index));
            QTest::mouseMove(&harness.window(), middle(to));
            QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, middle(to));
            done << QStringLiteral("press %1, release on %2").arg(declared[index].first, declared[to].first);
        }
        }
        Testing::processEvents();
        // Carries every step so far, not just the last, since a policy may be upset by a sequence
        // of presses. The checks below stop the test at once, so the trace ends with the step that
        // broke the rule.
        SCOPED_TRACE(done.join(QStringLiteral("; ")).toStdString());
        ASSERT_TRUE(field->hasActiveFocus()) << "a pressed button took the focus";
        for (const auto &[name, policy] : declared) {
            QQuickItem *button = harness.item(name);
            // Read after the press is over and its events are worked off: what counts is that no
            // press leaves a lasting change in the policy.
            ASSERT_EQ(button->property("focusPolicy").toInt(), policy) << name.toStdString();
            // Every policy but NoFocus makes a button one the keyboard can rest on, ClickFocus
            // alone included.
            ASSERT_EQ(FocusKeeper::isKeyStop(button), policy != Qt::NoFocus) << name.toStdString();
        }
    }
}

// A menu bar's titles read as items of the bar that open a menu, also once assistive technology
// comes up (Qt Quick then gives them the bar's own role again).
TEST_F(ControlTest, AMenuBarsTitlesReadAsMenuItems)
{
    // The second menu has no entries, and its title must still read as a menu item.
    QuickHarness harness(QStringLiteral(R"(import QtQuick.Controls.Basic
Item {
    MenuBar {
        Menu { title: "File"; MenuItem { text: "Quit" } }
        Menu { title: "Help" }
    }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QList<QQuickItem *> titles;
    for (QQuickItem *item : Testing::descendants(harness.root())) {
        // The menu bar creates its titles itself from the menus, so they have no name from the
        // scene to look up. They are found by the name of their class, which needs no private Qt
        // header.
        if (item->inherits("QQuickMenuBarItem"))
            titles << item;
    }
    ASSERT_EQ(titles.size(), 2);
    // Asks for each title's role anew at every call, so the same check can be made before and
    // after accessibility is switched on. A title without an interface gives NoRole, which fails
    // the comparison instead of crashing.
    auto roles = [&] {
        QList<QAccessible::Role> found;
        for (QQuickItem *title : titles) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(title);
            found << (iface ? iface->role() : QAccessible::NoRole);
        }
        return found;
    };
    EXPECT_EQ(roles(), (QList<QAccessible::Role>{QAccessible::MenuItem, QAccessible::MenuItem}));
    // Stands for assistive technology starting while the window is already open. The setting holds
    // for the whole process and is taken back below; the check in between is an EXPECT, so a
    // mismatch there cannot skip that.
    QAccessible::setActive(true);
    EXPECT_EQ(roles(), (QList<QAccessible::Role>{QAccessible::MenuItem, QAccessible::MenuItem}));
    QAccessible::setActive(false);
}
