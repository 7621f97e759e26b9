/*
 * Builds queue items in memory, turns each into a row presentation and compares its texts, colour
 * names, symbols, size chip and badge with what the item's state calls for. The helpers stack up:
 * a source goes into a job, a job with an optional outcome into an output, outputs into an item,
 * and the item with the state of the run into the presentation. Expected texts mostly come from
 * the same localization and formatting functions the program has, so they follow the language in
 * use.
 */
#include "mainwindow/queue_row_presentation.h"
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "ui/symbol_glyph.h"

#include <gtest/gtest.h>

using namespace Tamble;
using P = QueueRowPresentation;

namespace {

// Two ids let one item hold outputs for two targets. They are new in each run of the program, so
// no expectation may rest on their values or order.
const QUuid kTarget = QUuid::createUuid();
const QUuid kOtherTarget = QUuid::createUuid();

SourceFile source(const QString &path, qint64 bytes)
{
    return SourceFile{QUrl::fromLocalFile(path), UTType::data(), InputKind::image, bytes, std::nullopt};
}

// Each call makes a new id, and live outcomes are looked up by it, so a test that passes one must
// use the id of the very job it planned. The 2048 bytes are the estimate a row shows before there
// is an outcome.
ConversionJob job(const QString &output, int sources = 1)
{
    ConversionJob j;
    j.id = QUuid::createUuid();
    for (int i = 0; i < sources; ++i)
        j.sources.append(source(QStringLiteral("/photos/s%1.jpg").arg(i), 100));
    j.output.url = QUrl::fromLocalFile(output);
    j.estimatedBytes = 2048;
    return j;
}

// The chip and size expectations go by these two sizes, not by the 100 bytes each source in job()
// carries.
ConversionOutcome converted(qint64 from, qint64 to, const QString &output = QStringLiteral("/photos/a.png"),
                            std::optional<ConversionResult::ShortOfTarget> shortOf = std::nullopt)
{
    ConversionResult result;
    result.shortOfTarget = shortOf;
    result.sourceBytes = from;
    result.outputBytes = to;
    result.outputs = {QUrl::fromLocalFile(output)};
    return ConversionOutcome::converted(result);
}

// The source lies in /photos, as most outputs here do. An output beside it is shown by its bare
// name, one in /photos/out as "out/a.png".
QueueItem item(QList<QueueOutput> outputs, bool plannable = true)
{
    QueueItem i;
    i.id = QUuid::createUuid();
    i.source = source(QStringLiteral("/photos/a.jpg"), 1000);
    i.isPlannable = plannable;
    i.outputs = std::move(outputs);
    return i;
}

QueueOutput planned(const ConversionJob &j, std::optional<ConversionOutcome> outcome = {}, QUuid target = kTarget)
{
    return QueueOutput{target, QueueItemPreview::job(j), std::move(outcome)};
}

// Rows in these tests are built through this helper, not by calling P::make directly, so the glyph
// checks below run on each of them. The live outcomes are keyed by job id.
P make(const QueueItem &i, bool converting = false, bool running = false, std::optional<double> fraction = {},
       QHash<QUuid, ConversionOutcome> live = {})
{
    P p = P::make({i, std::nullopt, converting, running, fraction, live});
    // Every symbol a row asks for is one the program can draw: an unknown name shows an empty badge.
    if (p.badge.kind == P::Badge::Kind::symbol) {
        EXPECT_FALSE(Symbols::resourcePath(p.badge.symbol).isEmpty()) << "no glyph for the badge " << p.badge.symbol.toStdString();
    }
    for (const P::OutputLine &line : p.lines) {
        if (line.chip) {
            EXPECT_FALSE(Symbols::resourcePath(line.chip->symbol).isEmpty()) << "no glyph for the chip " << line.chip->symbol.toStdString();
        }
    }
    return p;
}

} // namespace

TEST(QueueRowPresentation, AnItemWithoutOutputsShowsOneEmptyLineOrWaits)
{
    const P idle = make(item({}));
    // An assertion that stops the test, since reading lines[0] of an empty list would be out of
    // range.
    ASSERT_EQ(idle.lines.size(), 1);
    EXPECT_EQ(idle.lines[0].targetID, QueueOutput::placeholderTargetID());
    EXPECT_FALSE(idle.lines[0].statusText.has_value()) << "no arrow";
    EXPECT_EQ(idle.lines[0].mainText, QString());
    EXPECT_FALSE(idle.lines[0].sizeText.has_value());
    EXPECT_FALSE(idle.lines[0].chip.has_value());
    EXPECT_EQ(idle.badge.kind, P::Badge::Kind::none);

    // The item is the same; only the running flag differs. With a run under way and nothing done
    // for it yet, the item counts as waiting.
    const P waiting = make(item({}), false, true);
    EXPECT_TRUE(waiting.isQueued);
    EXPECT_EQ(waiting.lines[0].statusText, localized("main.row.queued"));
}

TEST(QueueRowPresentation, ConvertingTextsRoundHalfAwayAndTheRingGetsOnlyPositiveFractions)
{
    const QueueItem i = item({planned(job(QStringLiteral("/photos/a.png")))});
    struct Case
    {
        std::optional<double> fraction;
        std::optional<qint64> percent;
    };
    // 0.125 is 12.5 percent and gives 13, where rounding to even would give 12. 0.004 rounds to 0
    // but is above zero, so it still shows a percentage; an exact 0.0 reads like no fraction at
    // all.
    for (const Case &c : QList<Case>{{std::nullopt, std::nullopt}, {0.0, std::nullopt}, {0.456, 46}, {0.125, 13}, {0.004, 0}}) {
        const P p = make(i, true, true, c.fraction);
        EXPECT_FALSE(p.isQueued);
        EXPECT_EQ(p.lines[0].statusText,
                  c.percent ? localized("main.row.converting_percent %lld", *c.percent) : localized("main.row.converting"));
        EXPECT_EQ(p.badge.kind, P::Badge::Kind::spinner);
        // The ring gets the fraction unrounded, 0.456 and not 0.46. Without a percentage it gets
        // no value.
        EXPECT_EQ(p.badge.ringFraction, c.percent ? c.fraction : std::nullopt);
    }
}

TEST(QueueRowPresentation, SkipsReadAsTheReasonForRejectedFilesAndAsWillSkipForPlannedOnes)
{
    const SkipReason reason = SkipReason::permissionDenied();
    // A rejected file is not plannable and has only the placeholder target, so the reason itself
    // stands where an output's name would.
    const P rejected = make(item({QueueOutput{QueueOutput::placeholderTargetID(), QueueItemPreview::skipped(reason), {}}}, false));
    EXPECT_EQ(rejected.lines[0].style, P::OutputLine::Style::reason);
    EXPECT_EQ(rejected.lines[0].mainText, reason.localizedText());
    EXPECT_EQ(rejected.lines[0].tooltip, reason.localizedText());
    EXPECT_EQ(rejected.lines[0].color, QStringLiteral("textSecondary"));
    EXPECT_EQ(rejected.badge.symbol, QStringLiteral("exclamationmark.triangle"));

    // A plannable file with a real target keeps the short "will skip" text, and the full reason
    // moves to the tooltip.
    const P plannedAway = make(item({QueueOutput{kTarget, QueueItemPreview::skipped(SkipReason::alreadyConverted()), {}}}));
    EXPECT_EQ(plannedAway.lines[0].style, P::OutputLine::Style::willSkip);
    EXPECT_EQ(plannedAway.lines[0].mainText, localized("main.row.will_skip"));
    EXPECT_EQ(plannedAway.lines[0].tooltip, SkipReason::alreadyConverted().localizedText());
    EXPECT_EQ(plannedAway.lines[0].color, QStringLiteral("textTertiary"));
    // The arrow and the spoken summary carry the reason itself.
    EXPECT_EQ(plannedAway.lines[0].statusText, SkipReason::alreadyConverted().localizedText());
    EXPECT_EQ(plannedAway.badge.symbol, QStringLiteral("checkmark.circle")) << "a benign skip";
    // A skipped output is not waiting in a run.
    EXPECT_FALSE(make(item({QueueOutput{kTarget, QueueItemPreview::skipped(reason), {}}}), false, true).isQueued);
}

TEST(QueueRowPresentation, OutcomesGiveTextsColoursSymbolsAndChips)
{
    struct Case
    {
        // Named in each failure message, as the cases share one loop and one set of expectations.
        const char *what;
        ConversionOutcome outcome;
        bool zip = false;
        QString text;
        QString color;
        QString symbol;
        std::optional<P::Chip> chip;
    };
    const ConversionOutcome shortImage =
        converted(1000, 900, QStringLiteral("/photos/a.png"), ConversionResult::ShortOfTarget{70, 1600, std::nullopt});
    // The bit rate is cut to thousands, not rounded: 1'499'999 reads as 1499, not 1500. The
    // leading 0 does not appear in the video text.
    const ConversionOutcome shortVideo =
        converted(1000, 900, QStringLiteral("/photos/a.png"), ConversionResult::ShortOfTarget{0, 1280, 1'499'999});
    // Text, badge and chip are settled separately. A grown zip keeps its name and the plain text
    // colour while badge and chip still tell of the growth, and a file short of its target warns
    // in text and badge though its chip shows a saving. Equal sizes give no chip.
    const QList<Case> cases{
        {"smaller, beside the source", converted(1000, 400), false, QStringLiteral("a.png"), QStringLiteral("textSecondary"),
         QStringLiteral("checkmark.circle.fill"), P::Chip{*formatSavingsPercent(1000, 400), "arrow.down", "success"}},
        {"into a subfolder", converted(1000, 400, QStringLiteral("/photos/out/a.png")), false, QStringLiteral("out/a.png"),
         QStringLiteral("textSecondary"), QStringLiteral("checkmark.circle.fill"),
         P::Chip{*formatSavingsPercent(1000, 400), "arrow.down", "success"}},
        {"equal", converted(1000, 1000), false, QStringLiteral("a.png"), QStringLiteral("textSecondary"),
         QStringLiteral("checkmark.circle.fill"), std::nullopt},
        {"grew", converted(1000, 1500), false, localized("main.row.grew %@", *formatByteDelta(1000, 1500)),
         QStringLiteral("warning"), QStringLiteral("arrow.up.circle.fill"),
         P::Chip{*formatGrowthPercent(1000, 1500), "arrow.up", "warning"}},
        {"grew into a zip", converted(1000, 1500, QStringLiteral("/photos/batch.zip")), true,
         localized("main.row.zipped %@", QStringLiteral("batch.zip")), QStringLiteral("textSecondary"),
         QStringLiteral("arrow.up.circle.fill"), P::Chip{*formatGrowthPercent(1000, 1500), "arrow.up", "warning"}},
        {"short of target", shortImage, false, localized("main.row.short_of_target %lld %lld", 70, 1600),
         QStringLiteral("warning"), QStringLiteral("exclamationmark.circle.fill"),
         P::Chip{*formatSavingsPercent(1000, 900), "arrow.down", "success"}},
        {"short of target, video", shortVideo, false, localized("main.row.short_of_target_video %lld %lld", 1499, 1280),
         QStringLiteral("warning"), QStringLiteral("exclamationmark.circle.fill"),
         P::Chip{*formatSavingsPercent(1000, 900), "arrow.down", "success"}},
    };
    for (const Case &c : cases) {
        ConversionJob j = job(QStringLiteral("/photos/a.png"));
        // The packaging belongs to the job's recipe, not to the outcome, so it has to be set
        // before planned() wraps the job.
        if (c.zip)
            j.recipe.packaging = ConvertRecipe::Packaging::zip;
        // The job's own output stays a.png in every case. The expected "out/a.png" and "batch.zip"
        // can therefore only come from the outcome, which takes over from the plan.
        const P p = make(item({planned(j, c.outcome)}));
        EXPECT_EQ(p.lines[0].mainText, c.text) << c.what;
        EXPECT_EQ(p.lines[0].color, c.color) << c.what;
        EXPECT_EQ(p.badge.symbol, c.symbol) << c.what;
        EXPECT_EQ(p.lines[0].chip, c.chip) << c.what;
        // The pointer can be followed because every case above holds a converted outcome.
        EXPECT_EQ(p.lines[0].sizeText, formatByteCount(c.outcome.result()->outputBytes)) << c.what;
    }
}

TEST(QueueRowPresentation, PlansLiveOutcomesMergesAndTheWorstBadge)
{
    // Planned: the output's name and the estimate.
    const ConversionJob a = job(QStringLiteral("/photos/a.png"));
    P p = make(item({planned(a)}));
    EXPECT_EQ(p.lines[0].mainText, QStringLiteral("a.png"));
    // The tilde marks an estimate; once there is an outcome the size is shown without it.
    EXPECT_EQ(p.lines[0].sizeText, QStringLiteral("~") + formatByteCount(2048));
    EXPECT_EQ(p.badge.kind, P::Badge::Kind::none);

    // An outcome landed during the run counts before it is stored in the item.
    p = make(item({planned(a)}), false, true, std::nullopt, {{a.id, converted(1000, 400)}});
    // The run is on and the item stores no outcome, which alone would make it wait. The entry
    // under a.id is what ends the waiting.
    EXPECT_FALSE(p.isQueued);
    EXPECT_EQ(p.lines[0].sizeText, formatByteCount(400));

    // A job of several sources gets no chip.
    const ConversionJob merge = job(QStringLiteral("/photos/all.pdf"), 3);
    // The same sizes give a chip when the job has one source, so it is the three sources that take
    // it away.
    EXPECT_FALSE(make(item({planned(merge, converted(1000, 400))})).lines[0].chip.has_value());
    // A source merged into another output.
    p = make(item({QueueOutput{kTarget, QueueItemPreview::merged(QStringLiteral("all.pdf")), {}}}));
    EXPECT_EQ(p.lines[0].mainText, localized("main.row.merged %@", QStringLiteral("all.pdf")));
    EXPECT_EQ(p.badge.symbol, QStringLiteral("arrow.triangle.merge"));

    // The worst output speaks for the badge; of equal ones the first.
    const ConversionJob b = job(QStringLiteral("/photos/a.webp"));
    p = make(item({planned(a, converted(1000, 400)),
                   planned(b, ConversionOutcome::skipped(SkipReason::permissionDenied()), kOtherTarget)}));
    // The skipped output comes second, after a success, so its place in the list cannot be what
    // wins it the badge.
    EXPECT_EQ(p.badge.symbol, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(p.badge.color, QStringLiteral("warning"));
    p = make(item({planned(a, converted(1000, 400)),
                   planned(b, converted(1000, 1000, QStringLiteral("/photos/a.webp")), kOtherTarget)}));
    EXPECT_EQ(p.badge.symbol, QStringLiteral("checkmark.circle.fill"));
    // This row is also the one the spoken summary below is checked against: the source's name and
    // size, then the name and size of each output in order.
    EXPECT_EQ(p.badge.color, QStringLiteral("success"));

    // What assistive technologies read.
    EXPECT_EQ(p.accessibilitySummary, QStringList({QStringLiteral("a.jpg"), formatByteCount(1000), QStringLiteral("a.png"),
                                                   formatByteCount(400), QStringLiteral("a.webp"), formatByteCount(1000)})
                                          .join(QStringLiteral(", ")));
}
