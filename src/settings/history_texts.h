#pragma once

#include "store/history_batch.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Tamble {

// The texts the history screens show of a run and its records, in the chosen interface language.
namespace HistoryTexts {

// The date, the converted count, when the run saved bytes the saving, and the files skipped and
// failed when there are any: "Today · 3 files converted · 1.2 MB (40%) · 1 skipped · 1 failed".
QString summaryLine(const HistoryBatch &batch, const QDateTime &now);
QString summaryLine(const HistoryBatchSummary &batch, const QDateTime &now);
// The same, ended by the undone text when the run is undone.
QString detailSummaryLine(const HistoryBatch &batch, const QDateTime &now);
QString detailSummaryLine(const HistoryBatchSummary &batch, const QDateTime &now);
// The source's file name, or the count of sources of a merged output.
QString sourceLabel(const ConversionRecord &record);
QString firstSourcePath(const ConversionRecord &record);
// Why the record was skipped (a general text when its stored reason is unknown); empty when converted.
QString skipText(const ConversionRecord &record);
// The card's trailing text: the skip reason, else the output's size.
QString cardTrailingText(const ConversionRecord &record);
// The detail's output column: the skip reason, else the first output's file name.
QString outputLabel(const ConversionRecord &record);
// Where a record stands in a run's detail: its outputs, the files that failed to convert, and
// the files skipped by choice (unsupported, already converted, not for this preset).
enum class RecordPart { converted, failed, skipped };
RecordPart recordPart(const ConversionRecord &record);
// The saving of a converted record that got smaller, as a percentage.
std::optional<QString> savingsBadge(const ConversionRecord &record);

} // namespace HistoryTexts

// The runs of one calendar day, headed by its relative name.
template <typename Batch>
struct HistoryDaySectionOf
{
    QDate day;
    QString title;
    QList<Batch> batches;
    bool operator==(const HistoryDaySectionOf &) const = default;
};

// The batches grouped by the local day of their earliest record, days in order of first appearance
// (newest first for the history's order), each batch under one day only.
QList<HistoryDaySectionOf<HistoryBatchSummary>> historySummarySections(const QList<HistoryBatchSummary> &batches,
                                                                   const QDateTime &now);

} // namespace Tamble
