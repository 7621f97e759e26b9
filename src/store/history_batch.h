#pragma once

#include "store/conversion_record.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace Tamble {

// The preset names of a run's records in their order, without empty names and repeats.
QStringList recordPresetNames(const QList<ConversionRecord *> &records);

// A preset name as a record holds it, as it reads now: a built-in preset's name in the current
// language, whichever it was recorded in; any other name as it is.
QString shownPresetName(const QString &recorded);

// The title of a run with these preset names: the one name; the first with the number of the
// others; the skipped group's name when there is none.
QString historyBatchTitle(const QStringList &presetNames);

// A run as the history list shows it, summed up by the store without making objects of all its
// records: the names, date, counts and sums its records give, and copies of its newest records
// (all of them, or a few for a card), which go with the summary.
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
