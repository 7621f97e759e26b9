/*
 * Answers questions about queue items and groups from their current contents: which jobs an item
 * holds, whether it is done or waiting, and how a group's key reads as text or hashes. Nothing is
 * cached, so the answers follow each change of an output's preview or outcome.
 */
#include "queue/queue_item.h"

#include "engine/conversion_planner.h"

#include <QDir>
#include <QHashFunctions>

#include <algorithm>

namespace Tamble {

QUuid QueueOutput::placeholderTargetID()
{
    static const QUuid zero;
    return zero;
}

QList<ConversionJob> QueueItem::jobs() const
{
    QList<ConversionJob> out;
    for (const QueueOutput &output : outputs) {
        if (const ConversionJob *job = output.preview.plannedJob())
            out.append(*job);
    }
    return out;
}

QList<QUuid> QueueItem::jobIDs() const
{
    QList<QUuid> out;
    for (const QueueOutput &output : outputs) {
        if (const ConversionJob *job = output.preview.plannedJob())
            out.append(job->id);
    }
    return out;
}

bool QueueItem::isFinished() const
{
    // `all_of` is true for an empty range, so without the first test an item with no outputs would
    // count as finished.
    return !outputs.isEmpty()
        && std::all_of(outputs.cbegin(), outputs.cend(), [](const QueueOutput &o) { return o.outcome.has_value(); });
}

bool QueueItem::hasPendingJob() const
{
    // Not the opposite of `isFinished()`: an output with neither a planned job nor an outcome
    // makes its item neither finished nor pending.
    return std::any_of(outputs.cbegin(), outputs.cend(),
                       [](const QueueOutput &o) { return o.preview.plannedJob() && !o.outcome; });
}

QString QueueGroup::Key::identifier() const
{
    const Convertible *convertible = convertibleKey();
    if (!convertible)
        return QStringLiteral("skipped");
    // Just the folder's last name goes in, so "/a/Photos" and "/b/Photos" both give
    // "folder.Photos". Use `token()` where they must differ: it holds the kind and the full URL.
    if (const auto *folder = std::get_if<JobUnit::Folder>(&convertible->unit.value))
        return QStringLiteral("folder.") + lastPathComponent(folder->root);
    return name(convertible->kind);
}

QString QueueGroup::Key::token() const
{
    const Convertible *convertible = convertibleKey();
    if (!convertible)
        return QStringLiteral("skipped");
    if (const auto *folder = std::get_if<JobUnit::Folder>(&convertible->unit.value))
        return QStringLiteral("folder.") + name(convertible->kind) + u':' + folder->root.toString(QUrl::FullyEncoded);
    return name(convertible->kind);
}

int QueueGroup::overriddenItemCount() const
{
    return int(std::count_if(items.cbegin(), items.cend(), [](const QueueItem &i) { return i.targetOverride.has_value(); }));
}

size_t qHash(const QueueGroup::Key &key, size_t seed)
{
    const auto *convertible = key.convertibleKey();
    if (!convertible)
        return qHashMulti(seed, 1);
    // The leading 0 or 1 marks which form was hashed, here and in the outer calls. Keys that
    // compare equal must hash equal, so anything mixed in has to be part of the comparison too.
    size_t unitHash = 0;
    if (const auto *folder = std::get_if<JobUnit::Folder>(&convertible->unit.value))
        unitHash = qHashMulti(0, 1, folder->root);
    else
        unitHash = qHashMulti(0, 0);
    return qHashMulti(seed, 0, unitHash, name(convertible->kind));
}

QString lastPathComponent(const QUrl &url)
{
    // Cleaning drops a trailing slash, without which "/a/Photos/" would give an empty name instead
    // of "Photos". The root "/" still gives an empty one.
    const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
    return path.section(u'/', -1);
}

} // namespace Tamble
