/*
 * Turns the stored figures of runs and records into the lines, labels and badges of the history
 * screen, and groups runs under day headings. Run summaries go through one shared builder, which
 * the detail line extends. Record texts branch first on whether the record was converted:
 * converted ones show names and sizes, the others a reason. Nothing is kept between calls, and the
 * current time is passed in by the caller.
 */
#include "settings/history_texts.h"

#include "platform/localization.h"
#include "recipes/formatting.h"
#include "recipes/skip_reason.h"
#include "platform/localized_count.h"

#include <QFileInfo>

#include <algorithm>

namespace Tamble {
namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

namespace {

QString summaryLineOf(const QDateTime &date, qsizetype records, qsizetype converted, qsizetype failed, qint64 source,
                      qint64 output, const QDateTime &now)
{
    QStringList parts{formatRecentDate(date, now), localizedCount("main.result.converted %lld", converted, converted)};
    // A run that grew or kept its size shows no saving: 1000 bytes in and 600 out leave 400 to
    // report, 600 in and 1000 out leave nothing. Without a percentage the byte count is left out
    // as well.
    if (source - output > 0) {
        if (const auto percent = formatSavingsPercent(source, output))
            parts.append(formatByteCount(source - output) + QStringLiteral(" (") + *percent + QLatin1Char(')'));
    }
    // The files not converted, those left out apart from those that failed, as the result card counts them.
    const qsizetype skipped = records - converted - failed;
    // The remainder of the other counts: 5 records with 3 converted and 1 failed leave 1 skipped.
    if (skipped >= 1)
        parts.append(localizedCount("main.result.skipped %lld", skipped, skipped));
    if (failed >= 1)
        parts.append(localizedCount("main.result.failed %lld", failed, failed));
    return parts.join(kSeparator);
}

// The date comes through a plain function pointer, so a caller passing a lambda has to name Batch
// explicitly; it cannot be deduced from the lambda.
template <typename Batch>
QList<HistoryDaySectionOf<Batch>> daySections(const QList<Batch> &batches, const QDateTime &now,
                                              QDateTime (*dateOf)(const Batch &))
{
    QList<HistoryDaySectionOf<Batch>> sections;
    for (const Batch &batch : batches) {
        const QDate day = dateOf(batch).toLocalTime().date();
        // All sections so far are searched, not just the last, so a run whose day already has a
        // section joins it even when the input is out of order.
        auto it = std::find_if(sections.begin(), sections.end(), [&](const auto &s) { return s.day == day; });
        if (it == sections.end()) {
            sections.append({day, formatRelativeDay(day.startOfDay(), now), {}});
            // Appending may move the list's storage, so the iterator is taken again before it is
            // used.
            it = std::prev(sections.end());
        }
        it->batches.append(batch);
    }
    return sections;
}

} // namespace

QString HistoryTexts::summaryLine(const HistoryBatchSummary &batch, const QDateTime &now)
{
    return summaryLineOf(batch.date, batch.recordCount, batch.convertedCount, batch.failedCount, batch.sourceBytes,
                         batch.outputBytes, now);
}

QString HistoryTexts::detailSummaryLine(const HistoryBatchSummary &batch, const QDateTime &now)
{
    QString line = summaryLine(batch, now);
    if (batch.isUndone)
        line += kSeparator + localized("history.undone");
    return line;
}

HistoryTexts::RecordPart HistoryTexts::recordPart(const ConversionRecord &record)
{
    // The enum's value serves as an array index in HistoryScreenModel::detail, so its values must
    // stay within that array's three slots.
    if (record.isConverted())
        return RecordPart::converted;
    // As the run's summary counts it, so that the part's header and the summary agree.
    return record.isFailed() ? RecordPart::failed : RecordPart::skipped;
}

QString HistoryTexts::sourceLabel(const ConversionRecord &record)
{
    const QStringList sources = record.sourcePaths();
    // Only a single source is named; no sources at all goes the way of several and gives a count.
    if (sources.size() == 1)
        return lastComponent(sources.first());
    return localizedCount("main.queue.count %lld", sources.size(), sources.size());
}

QString HistoryTexts::firstSourcePath(const ConversionRecord &record)
{
    const QStringList sources = record.sourcePaths();
    return sources.isEmpty() ? QString() : sources.first();
}

QString HistoryTexts::skipText(const ConversionRecord &record)
{
    // Failed records come here too, since cardTrailingText and outputLabel ask only whether the
    // record was converted.
    const auto raw = record.skipReasonRaw();
    if (!raw)
        return {};
    if (const auto reason = SkipReason::fromStableString(*raw))
        return reason->localizedText();
    return localized("main.result.skipped_one");
}

QString HistoryTexts::cardTrailingText(const ConversionRecord &record)
{
    if (!record.isConverted())
        return skipText(record);
    return formatByteCount(record.outputBytes());
}

QString HistoryTexts::outputLabel(const ConversionRecord &record)
{
    if (!record.isConverted())
        return skipText(record);
    const QStringList outputs = record.outputPaths();
    return outputs.isEmpty() ? QString() : lastComponent(outputs.first());
}

std::optional<QString> HistoryTexts::savingsBadge(const ConversionRecord &record)
{
    if (!record.isConverted())
        return std::nullopt;
    // No value means no badge, which HistoryScreenModel::detail passes on as an empty text.
    return formatSavingsPercent(record.sourceBytes(), record.outputBytes());
}

QList<HistoryDaySectionOf<HistoryBatchSummary>> historySummarySections(const QList<HistoryBatchSummary> &batches,
                                                                   const QDateTime &now)
{
    return daySections<HistoryBatchSummary>(batches, now, [](const HistoryBatchSummary &b) { return b.date; });
}

} // namespace Tamble
