#pragma once

#include "store/conversion_record.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace Tamble {

// One run as the history shows it: the records that share its batch id, newest first. Every other
// value is worked out from the records on each read, so it follows undo and packing at once.
struct HistoryBatch
{
    QUuid id;
    QList<ConversionRecord *> records;

    // The records' preset names in record order, without empty names and repeats.
    QStringList presetNames() const;
    // One preset name; the first with the number of the others; the skipped group's name without one.
    QString title() const;
    // When the run began: the earliest record's time (now, for a batch without records).
    QDateTime date() const;
    QList<ConversionRecord *> convertedRecords() const;
    // The records that failed to convert (the others not converted were left out by choice).
    qsizetype failedCount() const;
    // Every record is undone (never for a batch without records).
    bool isUndone() const;
    // Not undone, and some converted record still has outputs or trashed originals to take back.
    bool canUndo() const;
    // The converted records' outputs in record order; none once the batch is undone.
    QList<QUrl> outputURLs() const;
    qint64 sourceBytes() const; // over the converted records
    qint64 outputBytes() const;

    bool operator==(const HistoryBatch &) const = default;
};

// The title of a run with these preset names (see HistoryBatch::title).
QString historyBatchTitle(const QStringList &presetNames);

// A run as the history list shows it, summed up by the store without making objects of all its
// records: the values HistoryBatch works out, and copies of its newest records (all of them, or a
// few for a card), which go with the summary.
struct HistoryBatchSummary
{
    QUuid id;
    QStringList presetNames;
    QDateTime date;
    qsizetype recordCount = 0;
    qsizetype convertedCount = 0;
    qsizetype failedCount = 0;
    qint64 sourceBytes = 0;
    qint64 outputBytes = 0;
    bool isUndone = false;
    bool canUndo = false;
    QList<std::shared_ptr<const ConversionRecord>> newestRecords;

    QString title() const { return historyBatchTitle(presetNames); }
    // The outputs of the converted records among `newestRecords`, record by record; none once undone.
    QList<QUrl> outputURLs() const;
};

} // namespace Tamble
