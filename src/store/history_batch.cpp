#include "store/history_batch.h"

#include "platform/localization.h"
#include "platform/localized_count.h"
#include "store/preset.h"

#include <QHash>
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

QString shownPresetName(const QString &recorded)
{
    // Records keep the name a preset had when it ran. A built-in preset's name was then in the
    // language of the day; it reads in today's, as the preset itself does. A name the user chose is
    // no built-in name in any language, and stays as it was written.
    static const QHash<QString, QString> builtInKeys = [] {
        QHash<QString, QString> keys;
        for (const PresetSpec &spec : PresetSpec::all()) {
            for (const QString &name : spec.localizedNames())
                keys.insert(name, spec.nameKey);
        }
        return keys;
    }();
    const auto key = builtInKeys.constFind(recorded);
    return key == builtInKeys.cend() ? recorded : TambleLocalizedBundle::localizedString(*key);
}

QString historyBatchTitle(const QStringList &recorded)
{
    // Read in today's language, one preset's names of two languages (a run before and after a
    // change) are one name.
    QStringList names;
    for (const QString &name : recorded) {
        const QString shown = shownPresetName(name);
        if (!names.contains(shown))
            names.append(shown);
    }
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
