/*
 * Drives the app's chooser controls in a real Qt Quick scene and checks what a user would see and
 * what the controls write back. A typical test loads a QML snippet into a QuickHarness, finds
 * items by identifier, sends clicks or keys, then reads the outcome through dynamic properties.
 * Delayed effects such as a menu opening are awaited before the next input, because a click or key
 * sent too early would miss its target. Two plain tests call the number formatting and token
 * insertion helpers directly, and the scene tests then check the same rules through the controls.
 * Motion and palette are process-wide state, so the fixture puts both back after each test.
 */
#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/name_template_tokens.h"
#include "ui/palette.h"
#include "ui/spoken_values.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;
using Tamble::Testing::waitUntil;

namespace {

// Colours are compared as packed 8-bit ARGB. QColor's own equality also looks at the colour spec
// and at 16-bit channels, so two colours that paint the same pixel could compare unequal.
QRgb rgbOfColor(const QColor &c)
{
    return c.rgba();
}

// Shared by the tests that load a scene. GoogleTest runs TearDown even when an ASSERT ends the
// body early, so the shared settings are put back on that path too.
class ChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override
    {
        // The colour checks expect the light side of the palette, so a test that ended in dark
        // mode would break the ones after it.
        Palette::shared().setDark(false);
        Motion::shared().setReduceMotion(false);
    }
};

// One sections list feeds five dropdowns. The value png occurs twice, at section 0 option 1 and
// section 2 option 0, and gif is in no section, which gives the duplicate and no-match cases. The
// dropdown inside the RowLayout sits one level deeper, hence parent.parent.
const char *const dropdownSource = R"(
Column {
    property var sections: [
        { options: [ { value: "jpeg", title: "JPEG", symbol: "photo" }, { value: "png", title: "PNG" } ] },
        { options: [ { value: "mp4", title: "MP4", symbol: "film" } ] },
        { title: "Mine", options: [ { value: "png", title: "PNG again" } ] }
    ]
    TambleDropdown { accessibilityID: "editor.format"; selection: "png"; sections: parent.sections }
    TambleDropdown { accessibilityID: "noSymbol"; selection: "jpeg"; showsSymbol: false; sections: parent.sections }
    TambleDropdown { accessibilityID: "none"; selection: "gif"; sections: parent.sections; symbol: "doc"; fixedWidth: 132 }
    TambleDropdown { accessibilityID: "narrow"; selection: "mp4"; sections: parent.sections; fixedWidth: 132
                     title: "A preset with a name far longer than the trigger" }
    RowLayout { width: 400
        TambleDropdown { accessibilityID: "wide"; selection: "png"; sections: parent.parent.sections }
    }
})";

} // namespace

TEST_F(ChooserTest, DropdownShowsTheSelectionAndWritesTheChosenOption)
{
    QuickHarness harness(QString::fromLatin1(dropdownSource), QSize(480, 400));
    // Stops here when the QML does not load, since the lines below dereference items that would
    // then not exist.
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *format = harness.item(QStringLiteral("editor.format"));
    ASSERT_TRUE(format);
    // Two options have the value png, titled "PNG" and "PNG again"; the trigger shows the title of
    // the first one.
    EXPECT_EQ(format->property("triggerTitle").toString(), QStringLiteral("PNG"));
    // Neither png option has a symbol and this dropdown sets no override, so the trigger's symbol
    // stays empty.
    EXPECT_EQ(format->property("triggerSymbol").toString(), QString());
    // Without a fixedWidth only the lower bound of 132 is certain; the actual width depends on the
    // font.
    EXPECT_GE(format->width(), 132);
    EXPECT_DOUBLE_EQ(format->height(), 32);
    EXPECT_EQ(Testing::accessibleName(format), QStringLiteral("PNG"));

    // Sections [untitled, untitled, titled]: a divider after each untitled one, none after the
    // titled last one.
    QStringList kinds;
    for (const QVariant &entry : format->property("entries").toList())
        kinds.append(entry.toMap().value(QStringLiteral("kind")).toString());
    // Four options, two dividers and one header make seven rows. Entries is the flattened list, so
    // a position in it counts dividers and headers as well as options.
    EXPECT_EQ(kinds, (QStringList{"option", "option", "divider", "option", "divider", "header", "option"}));

    harness.click(format->findChild<QQuickItem *>(QStringLiteral("trigger")));
    // Option identifiers end in section index, then option index within that section: 1.0 is the
    // first option of the second section, mp4.
    QQuickItem *mp4 = harness.item(QStringLiteral("editor.format.option.1.0"));
    ASSERT_TRUE(mp4);
    // The click on the trigger only starts the opening. Until the row is visible and has a width,
    // a click aimed at it would hit nothing.
    ASSERT_TRUE(waitUntil([&] { return mp4->isVisible() && mp4->width() > 0; }));
    // Both entries of the selected value carry the check mark, the others their own symbol.
    auto markOf = [&](const char *id) {
        return harness.item(QString::fromLatin1(id))->findChild<QQuickItem *>(QStringLiteral("mark"))->property("name").toString();
    };
    // The mark follows the value and not the position, so 0.1 and 2.0 are both checked although
    // one choice is in effect.
    EXPECT_EQ(markOf("editor.format.option.0.1"), QStringLiteral("checkmark"));
    EXPECT_EQ(markOf("editor.format.option.2.0"), QStringLiteral("checkmark"));
    EXPECT_EQ(markOf("editor.format.option.0.0"), QStringLiteral("photo"));

    // Attached after the menu is open, so the count covers the choice alone. The string form of
    // SIGNAL is needed because the signal is reached through a plain QQuickItem pointer, which has
    // no such member in C++.
    QSignalSpy written(format, SIGNAL(selectionChanged()));
    harness.click(mp4);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(format->property("selection").toString(), QStringLiteral("mp4"));
    EXPECT_EQ(format->property("triggerTitle").toString(), QStringLiteral("MP4"));
    EXPECT_EQ(format->property("triggerSymbol").toString(), QStringLiteral("film"));
    EXPECT_FALSE(format->findChild<QObject *>(QStringLiteral("menu"))->property("visible").toBool());

    // No symbol slot when switched off; no match shows the override symbol and no title.
    EXPECT_EQ(harness.property(QStringLiteral("noSymbol"), "triggerSymbol").toString(), QString());
    // The selection gif matches no option, so the title is empty and the symbol comes from the
    // dropdown's own "doc".
    QQuickItem *none = harness.item(QStringLiteral("none"));
    EXPECT_EQ(none->property("triggerTitle").toString(), QString());
    EXPECT_EQ(none->property("triggerSymbol").toString(), QStringLiteral("doc"));
    EXPECT_DOUBLE_EQ(none->width(), 132);
    // A fixed width of 132 holds these options and cuts a longer override title at the end; without one the trigger takes
    // the width its row offers.
    QQuickItem *narrow = harness.item(QStringLiteral("narrow"));
    EXPECT_DOUBLE_EQ(narrow->width(), 132);
    auto *narrowTitle = narrow->findChild<QQuickItem *>(QStringLiteral("title"));
    ASSERT_TRUE(narrowTitle);
    EXPECT_TRUE(narrowTitle->property("truncated").toBool());
    // The enum arrives from QML as a number inside a QVariant, so both sides are compared as int.
    EXPECT_EQ(narrowTitle->property("elide").toInt(), int(Qt::ElideRight));
    EXPECT_DOUBLE_EQ(harness.item(QStringLiteral("wide"))->width(), 400);

    // The border turns on hover; a disabled dropdown keeps its colours but shows no pointing hand.
    auto *trigger = format->findChild<QQuickItem *>(QStringLiteral("trigger"));
    harness.hover(trigger);
    EXPECT_TRUE(format->property("showsPointingHand").toBool());
    // border is a grouped QML property, an object of its own, so the colour takes two reads: first
    // the border object, then its color.
    EXPECT_EQ(rgbOfColor(trigger->property("border").value<QObject *>()->property("color").value<QColor>()),
              rgbOfColor(Palette::controlBorderHover().light));
    // The pointer still rests on the trigger from the hover above, so the hand disappears because
    // of the disabled state and not because the pointer left.
    format->setEnabled(false);
    Testing::processEvents();
    EXPECT_FALSE(format->property("showsPointingHand").toBool());
}

TEST_F(ChooserTest, SegmentedControlSelectsByClickAndMarksTheSelectedSegment)
{
    // label and accessibilityID are functions called with the option's value, so option 1 gives
    // the text "Q1" and the identifier "editor.quality.1". The third control uses strings, which
    // shows that options need not be numbers.
    QuickHarness harness(QStringLiteral(R"(
Column {
    TambleSegmented {
        objectName: "quality"; selection: 2; options: [1, 2, 3]
        label: function (v) { return "Q" + v }
        accessibilityID: function (v) { return "editor.quality." + v }
    }
    TambleSegmented { objectName: "unnamed"; selection: 9; options: [1, 2] }
    Item { width: 300; height: 40
        TambleSegmented { objectName: "wide"; width: parent.width; fillsWidth: true; options: ["a", "b"]; selection: "a" }
    }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *control = harness.item(QStringLiteral("quality"));
    // Each segment has its own indicator, and its opacity tells whether it is marked: 1 for the
    // selected segment, 0 for the others.
    auto indicatorOf = [](QQuickItem *segment) {
        return segment->findChild<QQuickItem *>(QStringLiteral("indicator"))->opacity();
    };
    QQuickItem *q1 = harness.item(QStringLiteral("editor.quality.1"));
    QQuickItem *q2 = harness.item(QStringLiteral("editor.quality.2"));
    ASSERT_TRUE(q1 && q2);
    EXPECT_EQ(q1->property("text").toString(), QStringLiteral("Q1"));
    EXPECT_DOUBLE_EQ(indicatorOf(q2), 1);
    EXPECT_DOUBLE_EQ(indicatorOf(q1), 0);
    EXPECT_GE(q1->height(), 28);

    harness.click(q1);
    EXPECT_EQ(control->property("selection").toInt(), 1);
    // The result is ignored on purpose: this only gives the indicator time to settle, and the
    // EXPECT below reports the actual opacity if it never reaches 1.
    Testing::waitUntil([&] { return indicatorOf(q1) == 1.0; });
    EXPECT_DOUBLE_EQ(indicatorOf(q1), 1);
    EXPECT_DOUBLE_EQ(indicatorOf(q2), 0);
    EXPECT_TRUE(q1->property("selected").toBool());

    // A selection that is none of the options: no segment marked, no identifiers without a namer.
    QQuickItem *unnamed = harness.item(QStringLiteral("unnamed"));
    // Counting guards against an empty pass: if no descendant had a selected property, the checks
    // inside the loop would never run.
    int segments = 0;
    for (QQuickItem *child : Testing::descendants(unnamed)) {
        // property() returns an invalid QVariant for a name the object lacks, which filters out
        // the labels and other inner items.
        if (child->property("selected").isValid()) {
            ++segments;
            EXPECT_FALSE(child->property("selected").toBool());
            EXPECT_TRUE(child->objectName().isEmpty());
        }
    }
    EXPECT_EQ(segments, 2);
    // Filling the width: the two segments share the 300 between them.
    QQuickItem *wide = harness.item(QStringLiteral("wide"));
    EXPECT_DOUBLE_EQ(wide->width(), 300);
    EXPECT_EQ(rgbOfColor(wide->property("color").value<QColor>()), rgbOfColor(Palette::inset().light));
}

TEST_F(ChooserTest, SwitchSliderAndProgressBarReportThroughTheirValues)
{
    // The switch's state passes through the snippet: a click raises requested, and the handler
    // there assigns the new state to stored, which checked then reflects.
    QuickHarness harness(QStringLiteral(R"(
Column {
    width: 300
    TambleSwitch { accessibilityID: "settings.reveal"; stored: false; onRequested: (on) => stored = on }
    TambleSlider { objectName: "sliderRow"; accessibilityID: "editor.quality"; width: 300; from: 0; to: 100; value: 99.9 }
    Item { width: 200; height: 8
        TambleProgressBar { objectName: "progress"; width: 200; height: 8; value: 0.25 }
    }
    TambleProgressBar { objectName: "spoken"; width: 200; height: 8; value: 0.5; spokenValue: "3 of 6 files" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *toggle = harness.item(QStringLiteral("settings.reveal"));
    ASSERT_TRUE(toggle);
    harness.click(toggle);
    EXPECT_TRUE(toggle->property("checked").toBool());
    auto *track = toggle->findChild<QQuickItem *>(QStringLiteral("track"));
    EXPECT_EQ(rgbOfColor(track->property("color").value<QColor>()), rgbOfColor(Palette::accentFill().light));
    // No events are processed between the flip and the read, so the track's colour has to follow
    // the palette at once through its binding.
    Palette::shared().setDark(true);
    EXPECT_EQ(rgbOfColor(track->property("color").value<QColor>()), rgbOfColor(Palette::accentFill().dark));
    Palette::shared().setDark(false);
    harness.click(toggle);
    EXPECT_FALSE(toggle->property("checked").toBool());

    // The row and the inner slider are separate items. The row owns value, the inner slider takes
    // the keyboard, and the label is found under the slider's identifier plus ".value".
    QQuickItem *sliderRow = harness.item(QStringLiteral("sliderRow"));
    QQuickItem *slider = harness.item(QStringLiteral("editor.quality"));
    ASSERT_TRUE(slider);
    // 99.9 is cut to 99 and not rounded, so the label does not read 100 before the slider is at
    // its end.
    EXPECT_EQ(harness.property(QStringLiteral("editor.quality.value"), "text").toString(), QStringLiteral("99"));
    // A step down writes the value back through the row; the label truncates it.
    slider->forceActiveFocus();
    // The key goes to the window, which passes it to the item with active focus; without the
    // forceActiveFocus call above, the slider would not receive it.
    QTest::keyClick(&harness.window(), Qt::Key_Left);
    Testing::processEvents();
    // One step is 1, so 99.9 becomes 98.9. The tolerance absorbs the floating point error of the
    // subtraction.
    EXPECT_NEAR(sliderRow->property("value").toDouble(), 98.9, 1e-9);
    EXPECT_EQ(harness.property(QStringLiteral("editor.quality.value"), "text").toString(), QStringLiteral("98"));

    QQuickItem *progress = harness.item(QStringLiteral("progress"));
    auto fillWidth = [&] { return progress->findChild<QQuickItem *>(QStringLiteral("fill"))->width(); };
    // A quarter of the 200 wide bar is 50.
    EXPECT_DOUBLE_EQ(fillWidth(), 50);
    // Values outside 0 to 1 are clamped for both the fill and the spoken text: -0.2 gives width 0
    // and 1.7 the full 200. For 0.456 the fill is 0.456 * 200 = 91.2 and the text rounds 45.6 up
    // to 46, unlike the slider's label, which truncates.
    for (const auto &[value, width, spoken] :
         {std::tuple{-0.2, 0.0, "0%"}, std::tuple{1.7, 200.0, "100%"}, std::tuple{0.456, 91.2, "46%"}}) {
        progress->setProperty("value", value);
        Testing::processEvents();
        EXPECT_NEAR(fillWidth(), width, 1e-9) << value;
        // Digits, spacing and the percent sign vary by locale, so the exact text is compared only
        // under English and C.
        if (QLocale::system().name().startsWith(QLatin1String("en")) || QLocale::system().name() == QLatin1String("C")) {
            EXPECT_EQ(Testing::accessibleName(progress), QString::fromLatin1(spoken)) << value;
        }
    }
    // A given spokenValue replaces the percentage, which would be 50% for 0.5.
    EXPECT_EQ(Testing::accessibleName(harness.item(QStringLiteral("spoken"))), QStringLiteral("3 of 6 files"));
}

TEST(SpokenValues, WholeNumbersAndPercentages)
{
    // Truncation goes toward zero: -3.7 gives -3 where flooring would give -4, and -0.5 gives "0"
    // with no minus sign. 12345 has no group separator. NaN has to be caught before any conversion
    // to an integer, which would be undefined in C++, and reads as 0.
    for (const auto &[value, text] : {std::pair{99.9, "99"}, std::pair{-0.5, "0"}, std::pair{-3.7, "-3"},
                                      std::pair{12345.0, "12345"}, std::pair{std::nan(""), "0"}})
        EXPECT_EQ(SpokenValues::wholeNumber(value), QString::fromLatin1(text)) << value;
    // The digits are the system locale's; the rounding and clamping are ours.
    EXPECT_TRUE(SpokenValues::percent(0.456).contains(QLatin1String("46")));
    // An unclamped 1.7 would give 170, which does not contain "100".
    EXPECT_TRUE(SpokenValues::percent(1.7).contains(QLatin1String("100")));
    EXPECT_TRUE(SpokenValues::percent(-0.2).contains(QLatin1Char('0')));
    // Needed besides the check for '0', because an unclamped "-20%" contains a zero too.
    EXPECT_FALSE(SpokenValues::percent(-0.2).contains(QLatin1Char('-')));
}

TEST(NameTemplateTokens, ATokenIsAddedAtTheEndAfterASeparatorWhereOneIsMissing)
{
    // Each step is the whole template after that step, not the piece added. "{name}" ends in a
    // token, so "-" comes first and then "{n}", two steps. An empty template, or one ending in
    // "_", ".", "-" or a space, needs no separator and takes one step. A token already present may
    // be added again.
    const std::tuple<const char *, const char *, QStringList> cases[] = {
        {"", "{n}", {"{n}"}},
        {"{name}", "{n}", {"{name}-", "{name}-{n}"}},
        {"photo_", "{n}", {"photo_{n}"}},
        {"photo.", "{n}", {"photo.{n}"}},
        {"photo ", "{n}", {"photo {n}"}},
        {"photo-", "{date}", {"photo-{date}"}},
        {"{name}-{name}", "{name}", {"{name}-{name}-", "{name}-{name}-{name}"}},
    };
    for (const auto &[before, token, steps] : cases)
        EXPECT_EQ(NameTemplateTokens::insertionSteps(QString::fromUtf8(before), QString::fromUtf8(token)), steps) << before;
}

TEST_F(ChooserTest, NameTemplateFieldOffersEveryTokenAndWritesEachStep)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    width: 320
    NameTemplateField {
        objectName: "field"; width: 320
        accessibilityID: "editor.name"
        template: "{name}"
        preview: "IMG_4021-2024-05-01-with-a-rather-long-tail-that-cannot-fit-in-one-line-of-this-narrow-field.jpg"
    }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *field = harness.item(QStringLiteral("field"));
    // These three lists run in parallel: index i describes the same token in each, in the order
    // the helper returns them. A new token has to be added at the same place in all three.
    const QStringList cases{"name", "counter", "date", "width", "height", "format", "preset"};
    const QStringList texts{"{name}", "{n}", "{date}", "{w}", "{h}", "{format}", "{preset}"};
    const QStringList labels{"Name", "Number", "Date", "Width", "Height", "Format", "Preset"};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QQuickItem *token = harness.item(QStringLiteral("editor.name.token.") + cases[i]);
        ASSERT_TRUE(token) << cases[i].toStdString();
        EXPECT_EQ(token->findChild<QQuickItem *>(QStringLiteral("label"))->property("text").toString(), labels[i]);
        EXPECT_EQ(Testing::accessibleName(token), labels[i]);
        EXPECT_GE(token->height(), 22);
    }
    const QVariantList tokens = NameTemplateTokens().tokens();
    // An ASSERT, because the loop below indexes cases and texts by the token's position and a
    // longer list would read past their ends.
    ASSERT_EQ(tokens.size(), 7);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].toMap().value(QStringLiteral("name")).toString(), cases[i]);
        EXPECT_EQ(tokens[i].toMap().value(QStringLiteral("text")).toString(), texts[i]);
    }

    QQuickItem *text = harness.item(QStringLiteral("editor.name"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("{name}"));

    QSignalSpy changes(field, SIGNAL(templateChanged()));
    harness.click(harness.item(QStringLiteral("editor.name.token.counter")));
    // Both insertion steps are written to the template separately: "{name}-" and then
    // "{name}-{n}", one change signal for each.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(field->property("template").toString(), QStringLiteral("{name}-{n}"));
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("{name}-{n}"));

    // Typing writes through too; the next token follows the separator typed.
    text->forceActiveFocus();
    // Moves the cursor behind the last character, so that the typed "_" is appended and does not
    // land inside the template.
    QTest::keyClick(&harness.window(), Qt::Key_End);
    Testing::typeText(harness.window(), QStringLiteral("_"));
    EXPECT_EQ(field->property("template").toString(), QStringLiteral("{name}-{n}_"));
    // The template now ends in "_", which already counts as a separator, so the date token follows
    // without an added "-".
    harness.click(harness.item(QStringLiteral("editor.name.token.date")));
    EXPECT_EQ(field->property("template").toString(), QStringLiteral("{name}-{n}_{date}"));

    QQuickItem *preview = harness.item(QStringLiteral("editor.name.preview"));
    ASSERT_TRUE(preview);
    // Eliding in the middle keeps both the start of the name and the file extension readable.
    EXPECT_EQ(preview->property("elide").toInt(), int(Qt::ElideMiddle));
    EXPECT_EQ(preview->property("lineCount").toInt(), 1);
    EXPECT_TRUE(preview->property("truncated").toBool());
}

namespace {

// The text field and the button enclose the dropdown in the tab order, so the test can tab in from
// one and out to the other. The first title is too long for a trigger of 132, which the width
// check at the end relies on.
const char *const themeSource = R"(
Column {
    spacing: 8
    TambleTextField { objectName: "before"; width: 100 }
    TambleDropdown {
        accessibilityID: "theme"; fixedWidth: 132; selection: "light"
        sections: [{options: [{value: "auto", title: "Follow the system appearance"},
                              {value: "light", title: "Light"}, {value: "dark", title: "Dark"}]}]
    }
    TambleSecondaryButton { objectName: "after"; text: "After" }
})";

} // namespace

TEST_F(ChooserTest, DropdownIsReachedWithTabAndDrivenByTheKeyboard)
{
    QuickHarness harness(QString::fromLatin1(themeSource), QSize(480, 400));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickWindow &window = harness.window();
    QQuickItem *theme = harness.item(QStringLiteral("theme"));
    // Looked up as a QObject because a Qt Quick popup is not itself an item.
    auto *menu = theme->findChild<QObject *>(QStringLiteral("menu"));
    ASSERT_TRUE(menu);
    // Reads the property afresh at each call, since waitUntil polls it while the menu opens or
    // closes.
    auto menuOpen = [&] { return menu->property("opened").toBool(); };
    auto key = [&](Qt::Key k) {
        QTest::keyClick(&window, k);
        Testing::processEvents();
    };

    harness.item(QStringLiteral("before"))->forceActiveFocus();
    key(Qt::Key_Tab);
    ASSERT_TRUE(theme->hasActiveFocus());

    // Space, Return and Down open the menu; Escape closes it and leaves the keyboard on the dropdown.
    for (Qt::Key opener : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down}) {
        key(opener);
        ASSERT_TRUE(waitUntil(menuOpen)) << opener;
        // Entries are auto 0, light 1 and dark 2. The expected 1 also shows that Down, when it
        // opens the menu, does not move the highlight as well.
        EXPECT_EQ(theme->property("currentEntry").toInt(), 1) << "starts on the selected option";
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !menuOpen(); })) << opener;
        EXPECT_TRUE(theme->hasActiveFocus()) << opener;
        EXPECT_EQ(theme->property("selection").toString(), QStringLiteral("light"));
    }

    // Arrows move through the options, stopping at the ends; Return chooses.
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil(menuOpen));
    // The Down before this only opened the menu on entry 1. The first of these moves to 2 and the
    // second stays there, since the list does not wrap.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(theme->property("currentEntry").toInt(), 2);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !menuOpen(); }));
    EXPECT_EQ(theme->property("selection").toString(), QStringLiteral("dark"));

    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil(menuOpen));
    // The menu opens on dark, entry 2. Two presses reach 0, the third stays there, and Space then
    // chooses just as Return does.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !menuOpen(); }));
    EXPECT_EQ(theme->property("selection").toString(), QStringLiteral("auto"));

    // The longest choice is shown whole: the trigger grows past its 132 to hold it.
    auto *title = theme->findChild<QQuickItem *>(QStringLiteral("title"));
    Testing::processEvents();
    // Here 132 acts as a minimum that the control's own option titles can widen, whereas the
    // longer override title in the first dropdown test is cut at that width.
    EXPECT_GT(theme->width(), 132);
    EXPECT_FALSE(title->property("truncated").toBool());

    // Choosing closed the menu and left focus on the dropdown, so a single Tab reaches the button.
    key(Qt::Key_Tab);
    EXPECT_TRUE(harness.item(QStringLiteral("after"))->hasActiveFocus()) << "Tab goes on past the dropdown";
}

// The menu stays inside the window: below the trigger where it fits, above where only that fits,
// and scrolling on the roomier side when it fits nowhere.
TEST_F(ChooserTest, DropdownMenuFlipsOrScrollsToStayInsideTheWindow)
{
    // The positions are chosen for the 400 by 240 window. With a trigger 32 high, y 196 leaves 12
    // below and 196 above, which holds four options but not twelve. The "right" trigger spans x
    // 268 to 392, so a menu aligned to its left edge would have 132 before the window ends.
    QuickHarness harness(QStringLiteral(R"(
Item {
    function options(n) {
        const out = []
        for (let i = 0; i < n; ++i)
            out.push({value: i, title: "Option " + i})
        return out
    }
    TambleDropdown { accessibilityID: "top"; y: 8; selection: 0; sections: [{options: parent.options(4)}] }
    TambleDropdown { accessibilityID: "bottom"; y: 196; selection: 0; sections: [{options: parent.options(4)}] }
    TambleDropdown { accessibilityID: "long"; x: 200; y: 196; selection: 0; sections: [{options: parent.options(12)}] }
    TambleDropdown { accessibilityID: "right"; x: 268; y: 8; fixedWidth: 124; selection: 0
                     sections: [{options: [{value: 0, title: "An option with a long title"}, {value: 1, title: "B"}]}] }
})"), QSize(400, 240));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    const QRectF window(0, 0, 400, 240);

    // The expected placement for one dropdown: above means the menu ends at or over the trigger's
    // top edge, and scrolls means its content is taller than the room it gets.
    struct Case { const char *name; bool above; bool scrolls; };
    // The right one's menu is wider than the room right of its trigger: it moves left.
    for (const Case &c : {Case{"top", false, false}, Case{"bottom", true, false}, Case{"long", true, true},
                          Case{"right", false, false}}) {
        QQuickItem *dropdown = harness.item(QString::fromLatin1(c.name));
        ASSERT_TRUE(dropdown) << c.name;
        auto *menu = dropdown->findChild<QObject *>(QStringLiteral("menu"));
        harness.click(dropdown->findChild<QQuickItem *>(QStringLiteral("trigger")));
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); })) << c.name;
        // The content item is the scrolling list; its parent is the item that draws the whole
        // menu, and that outer box is what has to stay inside the window.
        auto *scroller = menu->property("contentItem").value<QQuickItem *>();
        QQuickItem *popupItem = scroller->parentItem();
        const QRectF box = popupItem->mapRectToScene(QRectF(0, 0, popupItem->width(), popupItem->height()));
        EXPECT_TRUE(window.contains(box)) << c.name << ": " << box.x() << "," << box.y() << " to " << box.right() << "," << box.bottom();
        // The dropdowns are direct children of the root item, so their y can be compared with the
        // scene coordinates of the box. The half pixel absorbs rounding in the layout.
        EXPECT_EQ(box.bottom() <= dropdown->y() + 0.5, c.above) << c.name;
        EXPECT_EQ(scroller->property("interactive").toBool(), c.scrolls) << c.name;

        if (c.scrolls) {
            // The keyboard reaches the last option, which is scrolled into view.
            QTest::keyClick(&harness.window(), Qt::Key_End);
            Testing::processEvents();
            // Indices start at 0, so the last of the twelve options in section 0 is 0.11. Its
            // value is 11 too, because options(n) uses the loop index as the value.
            QQuickItem *last = harness.item(QStringLiteral("long.option.0.11"));
            ASSERT_TRUE(last);
            const QRectF lastBox = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
            // Containment in the menu's box is what proves the scrolling: an option further down
            // the list would have its rectangle below the box.
            EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(lastBox)) << lastBox.y() << " to " << lastBox.bottom();
            QTest::keyClick(&harness.window(), Qt::Key_Return);
            Testing::processEvents();
            EXPECT_EQ(dropdown->property("selection").toInt(), 11);
        } else {
            QTest::keyClick(&harness.window(), Qt::Key_Escape);
        }
        // The four cases share one window, so each menu has to be closed before the next trigger
        // is clicked; an open one could take that click.
        ASSERT_TRUE(waitUntil([&] { return !menu->property("opened").toBool(); })) << c.name;
    }
}
