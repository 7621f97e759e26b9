#include "store/history_batch.h"

#include "platform/localization.h"
#include "platform/localized_count.h"

#include <QSet>

#include <algorithm>

namespace Tamble {

QStringList recordPresetNames(const QList<ConversionRecord *> &records)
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

QString historyBatchTitle(const QStringList &names)
{
    if (names.isEmpty())
        return localized("main.group.skipped");
    if (names.size() == 1)
        return names.first();
    return localizedCount("main.run.preset_and_more %@ %lld", names.size() - 1, names.first(), names.size() - 1);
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
