#include "store/history_batch.h"

#include "platform/localization.h"
#include "platform/localized_count.h"

#include <QSet>

#include <algorithm>

namespace Tamble {

QStringList HistoryBatch::presetNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const ConversionRecord *record : records) {
        const QString name = record->presetName();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

QString HistoryBatch::title() const
{
    return historyBatchTitle(presetNames());
}

QString historyBatchTitle(const QStringList &names)
{
    if (names.isEmpty())
        return localized("main.group.skipped");
    if (names.size() == 1)
        return names.first();
    return localizedCount("main.run.preset_and_more %@ %lld", names.size() - 1, names.first(), names.size() - 1);
}

QDateTime HistoryBatch::date() const
{
    if (records.isEmpty())
        return QDateTime::currentDateTime();
    const auto earliest = std::min_element(records.cbegin(), records.cend(), [](const auto *a, const auto *b) {
        return a->timestamp() < b->timestamp();
    });
    return (*earliest)->timestamp();
}

QList<ConversionRecord *> HistoryBatch::convertedRecords() const
{
    QList<ConversionRecord *> out;
    for (ConversionRecord *record : records) {
        if (record->isConverted())
            out.append(record);
    }
    return out;
}

qsizetype HistoryBatch::failedCount() const
{
    return std::count_if(records.cbegin(), records.cend(), [](const ConversionRecord *r) { return r->isFailed(); });
}

bool HistoryBatch::isUndone() const
{
    return !records.isEmpty()
        && std::all_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) { return r->undone(); });
}

bool HistoryBatch::canUndo() const
{
    if (isUndone())
        return false;
    return std::any_of(records.cbegin(), records.cend(), [](const ConversionRecord *r) {
        return r->isConverted() && (!r->outputPaths().isEmpty() || !r->trashedPaths().isEmpty());
    });
}

QList<QUrl> HistoryBatch::outputURLs() const
{
    QList<QUrl> urls;
    if (isUndone())
        return urls;
    for (const ConversionRecord *record : convertedRecords()) {
        for (const QString &path : record->outputPaths())
            urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

qint64 HistoryBatch::sourceBytes() const
{
    qint64 sum = 0;
    for (const ConversionRecord *record : convertedRecords())
        sum += record->sourceBytes();
    return sum;
}

qint64 HistoryBatch::outputBytes() const
{
    qint64 sum = 0;
    for (const ConversionRecord *record : convertedRecords())
        sum += record->outputBytes();
    return sum;
}

QList<QUrl> HistoryBatchSummary::outputURLs() const
{
    QList<QUrl> urls;
    if (isUndone)
        return urls;
    for (const auto &record : newestRecords) {
        if (!record->isConverted())
            continue;
        for (const QString &path : record->outputPaths())
            urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

} // namespace Tamble
