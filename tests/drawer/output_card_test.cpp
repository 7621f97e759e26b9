// The read-only output card and its problem line.
#include "drawer_test_support.h"

#include "drawer/output_card_problem.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/palette.h"

#include <QAccessible>
#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::DrawerTesting::DrawerHarness;

namespace {

// An item of the group with one output per (target, outcome-or-preview) given.
QueueItem item(const QList<QueueOutput> &outputs)
{
    QueueItem made;
    made.id = QUuid::createUuid();
    made.outputs = outputs;
    return made;
}

QueueOutput planned(const QUuid &target, const QueueItemPreview &preview)
{
    // With no outcome set, only the plan can make this output count as skipped.
    return QueueOutput{target, preview, std::nullopt};
}

QueueOutput finished(const QUuid &target, const ConversionOutcome &outcome)
{
    // The preview is left pending, so a skip counted for this output can only have come from its
    // outcome.
    return QueueOutput{target, QueueItemPreview::pending(), outcome};
}

} // namespace

// Each row becomes a group that is put to OutputCardProblem::of for the target web. The first
// number counts the items whose output for web is skipped, by plan or by outcome, and the second
// counts the group's items. The flag in the result is true only when no skip is a real failure.
TEST(OutputCardProblemTest, CountsTheTargetsSkipsAgainstAllItemsAndWarnsUnlessEverySkipIsHarmless)
{
    // Two targets are needed to show that another target's skips are left out of the count.
    const QUuid web = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const SkipReason converted = SkipReason::alreadyConverted();
    const SkipReason small = SkipReason::alreadySmallEnough();
    const SkipReason denied = SkipReason::permissionDenied();
    // The reason is read from SkipReason itself, while the "3 of 4 skipped: " part is spelled out
    // in the rows, so these rows hold only with the English wording of that part.
    const QString convertedText = converted.localizedText();
    const QString deniedText = denied.localizedText();

    struct Case
    {
        const char *what;
        QList<QueueItem> items;
        // An empty optional means that no problem is expected at all, which is not the same as a
        // problem with an empty text.
        std::optional<OutputCardProblem> problem;
    };
    // The text names the most frequent reason. In the row with a real failure, the four items give
    // one "converted" skip, two "denied" skips and one pending output. That makes 3 of 4, and
    // "denied" is named by two to one although "converted" comes first. One harmful skip is enough
    // to turn the flag to false.
    const QList<Case> cases{
        {"nothing skipped",
         {item({planned(web, QueueItemPreview::pending())}), item({finished(web, ConversionOutcome::converted({}))})},
         std::nullopt},
        {"harmless skips only",
         {item({planned(web, QueueItemPreview::skipped(converted))}), item({finished(web, ConversionOutcome::skipped(converted))}),
          item({planned(web, QueueItemPreview::skipped(small))})},
         OutputCardProblem{QStringLiteral("3 of 3 skipped: ") + convertedText, true}},
        {"one real failure among them",
         {item({planned(web, QueueItemPreview::skipped(converted))}), item({finished(web, ConversionOutcome::skipped(denied))}),
          item({finished(web, ConversionOutcome::skipped(denied))}), item({planned(web, QueueItemPreview::pending())})},
         OutputCardProblem{QStringLiteral("3 of 4 skipped: ") + deniedText, false}},
        {"the outcome counts over the plan",
         {item({finished(web, ConversionOutcome::converted({}))}),
          item({QueueOutput{web, QueueItemPreview::skipped(denied), ConversionOutcome::converted({})}})},
         std::nullopt},
        {"only this target's outputs; items without one still count in the total",
         {item({planned(other, QueueItemPreview::skipped(denied)), planned(web, QueueItemPreview::skipped(converted))}),
          item({planned(other, QueueItemPreview::skipped(denied))})},
         OutputCardProblem{QStringLiteral("1 of 2 skipped: ") + convertedText, true}},
        {"a tie names the reason met first",
         {item({planned(web, QueueItemPreview::skipped(denied))}), item({planned(web, QueueItemPreview::skipped(converted))})},
         OutputCardProblem{QStringLiteral("2 of 2 skipped: ") + deniedText, false}},
    };
    for (const Case &c : cases) {
        QueueGroup group;
        // The key is the same for every row, so the results can differ only through the items.
        group.key = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);
        group.items = c.items;
        EXPECT_EQ(OutputCardProblem::of(group, web), c.problem) << c.what;
    }
    // Equality has to look at the flag as well as the text. If it did not, the rows above would
    // pass even with the wrong flag.
    EXPECT_NE((OutputCardProblem{QStringLiteral("a"), true}), (OutputCardProblem{QStringLiteral("a"), false}));
}

class OutputCardView : public ::testing::Test
{
protected:
    // The setting lives on a shared object, so it outlasts the test. TearDown has to switch it off
    // again, or later tests in the same process would run with reduced motion.
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override { Motion::shared().setReduceMotion(false); }

    static QString cardQml(const QString &properties)
    {
        // The two counters turn the card's signals into numbers that a test can read through
        // rootProperty. The given properties replace %1 on one line, so several of them need
        // semicolons between them. A percent sign inside them, as in "40%", stays as it is,
        // because arg() replaces markers only in the template.
        return QStringLiteral(R"(
OutputCard {
    width: 360
    identifier: "card"
    presetName: "Web"
    symbolName: "photo"
    property int edits: 0
    property int removals: 0
    onEdit: edits++
    onRemove: removals++
    %1
})").arg(properties);
    }
};

TEST_F(OutputCardView, ShowsItsTextsFiguresAndProblemLine)
{
    DrawerHarness harness(cardQml(QStringLiteral(
        "summary: \"JPEG · Quality 80\"; estimate: \"~1.2 MB\"; saving: \"40%\"; "
        "problemText: \"2 of 3 skipped: Permission denied\"")));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    // An item that does not exist counts as not shown, so the negative checks below hold whether
    // the card hides an item or never creates it. isVisible() also takes the parents into account,
    // so a text inside a hidden row is not shown either.
    auto shown = [&](const char *name) {
        QQuickItem *found = harness.item(QString::fromLatin1(name));
        return found && found->isVisible();
    };
    EXPECT_EQ(harness.property(QStringLiteral("card.name"), "text").toString(), QStringLiteral("Web"));
    EXPECT_TRUE(shown("card.summary"));
    EXPECT_EQ(harness.property(QStringLiteral("card.estimate"), "text").toString(), QStringLiteral("~1.2 MB"));
    EXPECT_EQ(harness.color(QStringLiteral("card.estimate")), Palette::shared().textSecondaryColor())
        << "a planned estimate is secondary";
    EXPECT_EQ(harness.property(QStringLiteral("card.saving"), "text").toString(), QStringLiteral("40%"));
    EXPECT_TRUE(shown("card.problem"));
    EXPECT_EQ(harness.property(QStringLiteral("card.problem.symbol"), "name").toString(),
              QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(harness.color(QStringLiteral("card.problem.text")), Palette::shared().warningColor());

    // Both flags are changed on the loaded card, so what follows tests that colours and symbol
    // follow a later change and not just the first load.
    harness.root()->setProperty("isMeasured", true);
    harness.root()->setProperty("problemIsNeutral", true);
    EXPECT_EQ(harness.color(QStringLiteral("card.estimate")), Palette::shared().textPrimaryColor());
    EXPECT_EQ(harness.property(QStringLiteral("card.problem.symbol"), "name").toString(), QStringLiteral("info.circle"));
    EXPECT_EQ(harness.color(QStringLiteral("card.problem.text")), Palette::shared().textSecondaryColor());

    // A summary that is the name is not repeated; no figures, no figures row; no problem, no line.
    harness.root()->setProperty("summary", QStringLiteral("Web"));
    // Both figures have to be emptied before the row that holds them is expected to go.
    harness.root()->setProperty("estimate", QString());
    harness.root()->setProperty("saving", QString());
    harness.root()->setProperty("problemText", QString());
    EXPECT_FALSE(shown("card.summary"));
    EXPECT_FALSE(shown("card.figures"));
    EXPECT_FALSE(shown("card.problem"));
}

// One card goes through three states: removal refused, removal allowed, and disabled. The counters
// are never reset, so each expected number is the running total of the clicks so far.
TEST_F(OutputCardView, EditsOnATapRemovesOnlyWhenAllowedAndDoesNothingDuringARun)
{
    DrawerHarness harness(cardQml(QStringLiteral("canRemove: false")));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *remove = harness.item(QStringLiteral("card.remove"));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->property("help").toString(), QStringLiteral("Files need at least one output"));
    // A screen reader hears what the button does, and why it cannot, as two things.
    EXPECT_EQ(Testing::accessibleName(remove), QStringLiteral("Remove output"));
    ASSERT_TRUE(Testing::accessible(remove));
    EXPECT_EQ(Testing::accessible(remove)->text(QAccessible::Description), QStringLiteral("Files need at least one output"));
    // This click must not fall through to the card either. If it opened the card, the tap on the
    // name below would bring edits to 2 and not to 1.
    harness.click(remove);
    EXPECT_EQ(harness.rootProperty("removals").toInt(), 0);

    harness.click(harness.item(QStringLiteral("card.name")));
    EXPECT_EQ(harness.rootProperty("edits").toInt(), 1) << "a tap on the card opens it";
    harness.click(harness.item(QStringLiteral("card.edit")));
    // The count goes from 1 to 2, not to 3: a click on the edit button is not taken as a tap on
    // the card as well.
    EXPECT_EQ(harness.rootProperty("edits").toInt(), 2);
    harness.root()->setProperty("canRemove", true);
    EXPECT_EQ(remove->property("help").toString(), QStringLiteral("Remove output"));
    EXPECT_EQ(Testing::accessibleName(remove), QStringLiteral("Remove output"));
    // Once removal is allowed the help text equals the name, and the description stays empty so
    // that the same words are not read out twice.
    EXPECT_EQ(Testing::accessible(remove)->text(QAccessible::Description), QString());
    harness.click(remove);
    EXPECT_EQ(harness.rootProperty("removals").toInt(), 1);

    // A run in progress: no tap, no buttons, no hover look.
    harness.root()->setProperty("isEnabled", false);
    harness.click(harness.item(QStringLiteral("card.name")));
    harness.click(harness.item(QStringLiteral("card.edit")));
    harness.click(remove);
    EXPECT_EQ(harness.rootProperty("edits").toInt(), 2);
    EXPECT_EQ(harness.rootProperty("removals").toInt(), 1);
    harness.hover(harness.item(QStringLiteral("card.name")));
    // The hover is still tracked while the card is disabled; only its effects, the hand and the
    // border, are held back.
    EXPECT_TRUE(harness.rootProperty("isHovering").toBool());
    EXPECT_FALSE(harness.rootProperty("showsPointingHand").toBool());
    // QQmlProperty is needed because "border.color" is a grouped property, which
    // QObject::property() cannot reach by a dotted name.
    EXPECT_EQ(QQmlProperty::read(harness.root(), QStringLiteral("border.color")).value<QColor>(),
              Palette::shared().hairlineColor());
    // The pointer has not moved since the hover above. Enabling the card must bring the hover
    // border back by itself, which works only because isHovering stayed true.
    harness.root()->setProperty("isEnabled", true);
    EXPECT_EQ(QQmlProperty::read(harness.root(), QStringLiteral("border.color")).value<QColor>(),
              Palette::shared().controlBorderHoverColor());
}
