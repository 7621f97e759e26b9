/*
 * Turns one queue item and the live state of the run into the lines, badge and spoken summary of
 * its row. make() first pairs each output with its effective outcome, then derives one line per
 * pair, and last picks the badge. The helper that holds a pair owns the rules for tone, symbol,
 * size and severity, so lines and badge rest on the same verdict. toVariant() flattens the
 * finished value into string-keyed maps for QML. No state is kept between calls.
 */
#include "mainwindow/queue_row_presentation.h"

#include "platform/localization.h"
#include "recipes/formatting.h"
#include "recipes/image_formats.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>

#include <cmath>

namespace Tamble {

namespace {

using Line = QueueRowPresentation::OutputLine;

// These two skips mean there was nothing left to gain, so they get a checkmark and a muted tone
// where other reasons get a warning.
bool isBenign(const SkipReason &reason)
{
    return reason.is(SkipReason::Case::alreadyConverted) || reason.is(SkipReason::Case::alreadySmallEnough);
}

// One output judged against the row's state.
struct Judged
{
    // Points into the list that make() builds, so that list must outlive this value and must not
    // be changed while it is in use.
    const QueueOutput *output = nullptr;
    std::optional<ConversionOutcome> outcome; // effective: stored, else landed during the run

    const ConversionResult *result() const { return outcome ? outcome->result() : nullptr; }
    const SkipReason *skipReason() const
    {
        // Once an outcome exists its own answer stands, even when that is null; a skip planned in
        // the preview counts only until then.
        if (outcome)
            return outcome->skipReason();
        return output->preview.skipReason();
    }
    bool isSkipped() const { return skipReason() != nullptr; }
    const ConversionJob *job() const { return output->preview.plannedJob(); }
    bool grew() const { return result() && result()->outputBytes > result()->sourceBytes; }
    bool isClean() const
    {
        const ConversionResult *r = result();
        // An equal size still counts as clean: 500 bytes to 500 is clean, 500 to 501 is not.
        return r && !r->note && !r->shortOfTarget && r->outputBytes <= r->sourceBytes;
    }
    bool isZipped() const
    {
        const ConversionResult *r = result();
        const ConversionJob *j = job();
        // The recipe alone is not enough: the first output must really carry the zip suffix, in
        // any letter case, so a loose file from a zip recipe is not reported as zipped.
        return r && j && j->recipe.packaging == ConvertRecipe::Packaging::zip && !r->outputs.isEmpty()
            && QFileInfo(r->outputs.first().path()).suffix().toLower() == QLatin1String("zip");
    }
    // 0 skipped, 1 converted with a remark, 2 not finished, 3 converted cleanly.
    int severity() const
    {
        // Skips are tested before the missing outcome because a planned skip has no outcome either
        // and would otherwise read as unfinished. The lowest number wins the badge in make().
        if (isSkipped())
            return 0;
        if (!outcome)
            return 2;
        return isClean() ? 3 : 1;
    }
    QString toneColor() const
    {
        if (const SkipReason *reason = skipReason())
            return isBenign(*reason) ? QStringLiteral("textTertiary") : QStringLiteral("warning");
        if (!outcome)
            return QStringLiteral("textSecondary");
        return isClean() ? QStringLiteral("success") : QStringLiteral("warning");
    }
    // Milder than toneColor(): a plain success reads as ordinary text, and so does a zipped result
    // that grew, while the badge still takes the warning tone for that growth.
    QString lineColor() const
    {
        const ConversionResult *r = result();
        if (r && !r->note && !r->shortOfTarget && (!grew() || isZipped()))
            return QStringLiteral("textSecondary");
        return toneColor();
    }
    std::optional<QString> symbol() const
    {
        if (const SkipReason *reason = skipReason())
            return isBenign(*reason) ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle");
        if (const ConversionResult *r = result()) {
            // A note outranks the size facts, so a converted output with a note shows the note's
            // symbol even if it also grew.
            if (r->note)
                return isBenign(*r->note) ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle");
            // Growth is told before a shortfall.
            if (grew())
                return QStringLiteral("arrow.up.circle.fill");
            return r->shortOfTarget ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("checkmark.circle.fill");
        }
        if (output->preview.mergedInto())
            return QStringLiteral("arrow.triangle.merge");
        // An ordinary plan has no symbol, which leaves the row without a badge when such an output
        // is the headline.
        return std::nullopt;
    }
    std::optional<QString> sizeText() const
    {
        if (const ConversionResult *r = result())
            return formatByteCount(r->outputBytes);
        // An outcome without a result produced no file; falling through would show the job's
        // estimate as if one were still to come.
        if (outcome)
            return std::nullopt;
        if (const ConversionJob *j = job(); j && j->estimatedBytes)
            return QStringLiteral("~") + formatByteCount(*j->estimatedBytes);
        return std::nullopt;
    }
};

} // namespace

// For the source /a/in.png, the output /a/in.webp gives "in.webp" and /a/out/in.webp gives
// "out/in.webp". Both folders are cleaned first, so that /a/./ and /a compare as equal.
QString outputDisplayName(const QUrl &output, const QUrl &source)
{
    const QFileInfo info(output.toLocalFile());
    const QString folder = QDir::cleanPath(info.path());
    if (folder == QDir::cleanPath(QFileInfo(source.toLocalFile()).path()))
        return info.fileName();
    return QFileInfo(info.path()).fileName() + QLatin1Char('/') + info.fileName();
}

QueueRowPresentation QueueRowPresentation::make(const Inputs &in)
{
    QueueRowPresentation p;
    const QueueItem &item = in.item;
    // An item without outputs gets one pending placeholder, so there is at least one line and
    // judged.first() below is valid. The badge tests item.outputs instead, so the placeholder does
    // not earn one.
    QList<QueueOutput> displayed = item.outputs;
    if (displayed.isEmpty())
        displayed.append(QueueOutput{QueueOutput::placeholderTargetID(), QueueItemPreview::pending(), std::nullopt});

    QList<Judged> judged;
    for (const QueueOutput &output : displayed) {
        Judged j{&output, output.outcome};
        // The stored outcome wins. A live one is found through the planned job's id, so an output
        // with no planned job cannot pick one up.
        if (!j.outcome) {
            if (const ConversionJob *job = output.preview.plannedJob(); job && in.liveOutcomes.contains(job->id))
                j.outcome = in.liveOutcomes.value(job->id);
        }
        judged.append(j);
    }

    // A row is queued only while a run is on, the row itself is not converting, and none of its
    // outputs is settled: a single outcome or planned skip clears the flag for the whole row.
    p.isQueued = in.isRunning && !in.isConverting;
    for (const Judged &j : judged) {
        if (!p.isQueued)
            break;
        p.isQueued = !j.outcome && !j.output->preview.skipReason();
    }

    // The row-wide states come first and give every line the same text; after them an outcome
    // outranks the plan. An empty optional means there is nothing to say, which also keeps the
    // line out of the spoken summary.
    auto statusText = [&](const Judged &j) -> std::optional<QString> {
        if (p.isQueued)
            return localized("main.row.queued");
        if (in.isConverting) {
            // A fraction of 0 shows the text without a number; 0.456 shows 46.
            if (in.fraction && *in.fraction > 0)
                return localized("main.row.converting_percent %lld", qint64(std::round(*in.fraction * 100)));
            return localized("main.row.converting");
        }
        if (j.outcome) {
            if (const SkipReason *reason = j.outcome->skipReason())
                return reason->localizedText();
            // The skip was ruled out just above, so the outcome is taken to hold a result; a
            // further kind of outcome would need its own branch before this dereference.
            const ConversionResult &r = *j.result();
            if (r.note)
                return r.note->localizedText();
            // Zipped is tested before growth, so an archive larger than its source is named as an
            // archive; lineColor() makes the same exception.
            if (j.isZipped())
                return localized("main.row.zipped %@", outputDisplayName(r.outputs.first(), item.source.url));
            // Growth comes before the shortfall here as in symbol(), so text and symbol tell the
            // same story when both apply.
            if (r.outputBytes > r.sourceBytes)
                return localized("main.row.grew %@", formatByteDelta(r.sourceBytes, r.outputBytes).value_or(QString()));
            if (!r.shortOfTarget) {
                if (r.outputs.isEmpty())
                    return std::nullopt;
                return outputDisplayName(r.outputs.first(), item.source.url);
            }
            return r.shortOfTarget->localizedText();
        }
        const QueueItemPreview &preview = j.output->preview;
        if (const QString *merged = preview.mergedInto())
            return localized("main.row.merged %@", *merged);
        if (const SkipReason *reason = preview.skipReason())
            return reason->localizedText();
        const ConversionJob *job = preview.plannedJob();
        if (!job)
            return std::nullopt;
        // The fallback message takes the place of the output name and also wins over the zip text,
        // since the user gets another format than the one asked for.
        if (job->fellBackFrom)
            return localized("main.row.format_fallback %@ %@", imageTypeLabel(*job->fellBackFrom),
                             imageTypeLabel(job->outputType));
        if (job->recipe.packaging == ConvertRecipe::Packaging::zip)
            return localized("main.row.into_zip %@", outputDisplayName(job->output.url, item.source.url));
        return outputDisplayName(job->output.url, item.source.url);
    };

    // The spoken summary opens with file name, size and override name; the loop below adds the
    // status and size of each output in line order.
    QStringList spoken{lastPathComponent(item.source.url), formatByteCount(item.source.byteSize)};
    if (in.overrideName)
        spoken.append(*in.overrideName);

    for (const Judged &j : judged) {
        Line line;
        line.targetID = j.output->targetID;
        line.statusText = statusText(j);
        // Set only while the skip is still a plan: during conversion, or once there is an outcome,
        // the line shows its status text instead.
        const SkipReason *planned = (!in.isConverting && !j.outcome) ? j.output->preview.skipReason() : nullptr;
        // An item that cannot be planned shows the reason itself. A plannable one shows the short
        // "will skip" text and keeps the reason for the tooltip.
        if (planned && !item.isPlannable) {
            line.style = Line::Style::reason;
            line.mainText = line.tooltip = planned->localizedText();
            line.color = QStringLiteral("textSecondary");
        } else if (planned) {
            line.style = Line::Style::willSkip;
            line.mainText = localized("main.row.will_skip");
            line.tooltip = planned->localizedText();
            line.color = QStringLiteral("textTertiary");
        } else {
            line.mainText = line.statusText.value_or(QString());
            line.color = j.lineColor();
        }
        line.sizeText = j.sizeText();
        // With several sources in one job the chip is left out; a result without a planned job
        // still gets one. Growth is tried only when there is no saving to show.
        if (const ConversionResult *r = j.result(); r && (!j.job() || j.job()->sources.size() <= 1)) {
            if (const auto saving = formatSavingsPercent(r->sourceBytes, r->outputBytes))
                line.chip = Chip{*saving, QStringLiteral("arrow.down"), QStringLiteral("success")};
            else if (const auto growth = formatGrowthPercent(r->sourceBytes, r->outputBytes))
                line.chip = Chip{*growth, QStringLiteral("arrow.up"), QStringLiteral("warning")};
        }
        p.lines.append(line);

        // Speaks statusText, not mainText, so a planned skip is heard with its reason although the
        // line may show only the short text.
        if (line.statusText)
            spoken.append(*line.statusText);
        if (line.sizeText)
            spoken.append(*line.sizeText);
    }
    p.accessibilitySummary = spoken.join(QStringLiteral(", "));

    if (in.isConverting) {
        p.badge.kind = Badge::Kind::spinner;
        // At 0 or without a fraction the ring stays unset and the spinner just spins.
        if (in.fraction && *in.fraction > 0)
            p.badge.ringFraction = in.fraction;
    } else if (!item.outputs.isEmpty()) {
        // The worst output speaks for the row; the first of equal severity.
        const Judged *headline = &judged.first();
        // The strict comparison keeps the earlier of equals: severities 3, 1, 1 choose the second
        // output.
        for (const Judged &j : judged) {
            if (j.severity() < headline->severity())
                headline = &j;
        }
        // Unfinished ranks worse than clean, so one clean output beside one merely planned gives
        // no badge at all, not a checkmark.
        if (const auto symbol = headline->symbol()) {
            p.badge.kind = Badge::Kind::symbol;
            p.badge.symbol = *symbol;
            p.badge.color = headline->toneColor();
        }
    }
    return p;
}

QVariantMap QueueRowPresentation::toVariant() const
{
    QVariantList lineList;
    for (const OutputLine &line : lines) {
        QVariantMap map;
        map.insert(QStringLiteral("targetID"), line.targetID.toString(QUuid::WithoutBraces));
        // A map cannot carry an empty optional, so presence travels as its own flag. The chip keys
        // exist only when hasChip is true, and a missing size becomes an empty string.
        map.insert(QStringLiteral("hasStatus"), line.statusText.has_value());
        map.insert(QStringLiteral("style"), line.style == OutputLine::Style::reason     ? QStringLiteral("reason")
                                            : line.style == OutputLine::Style::willSkip ? QStringLiteral("willSkip")
                                                                                        : QStringLiteral("status"));
        map.insert(QStringLiteral("text"), line.mainText);
        map.insert(QStringLiteral("tooltip"), line.tooltip);
        map.insert(QStringLiteral("color"), line.color);
        map.insert(QStringLiteral("size"), line.sizeText.value_or(QString()));
        map.insert(QStringLiteral("hasChip"), line.chip.has_value());
        if (line.chip) {
            map.insert(QStringLiteral("chipText"), line.chip->text);
            map.insert(QStringLiteral("chipSymbol"), line.chip->symbol);
            map.insert(QStringLiteral("chipTone"), line.chip->tone);
        }
        lineList.append(map);
    }
    QVariantMap out;
    out.insert(QStringLiteral("lines"), lineList);
    out.insert(QStringLiteral("isQueued"), isQueued);
    out.insert(QStringLiteral("badge"), badge.kind == Badge::Kind::spinner  ? QStringLiteral("spinner")
                                        : badge.kind == Badge::Kind::symbol ? QStringLiteral("symbol")
                                                                            : QStringLiteral("none"));
    out.insert(QStringLiteral("badgeSymbol"), badge.symbol);
    out.insert(QStringLiteral("badgeColor"), badge.color);
    // Without a fraction this is an invalid QVariant, which QML sees as undefined and can tell
    // from 0.
    out.insert(QStringLiteral("ringFraction"), badge.ringFraction ? QVariant(*badge.ringFraction) : QVariant());
    out.insert(QStringLiteral("accessibilitySummary"), accessibilitySummary);
    return out;
}

} // namespace Tamble
