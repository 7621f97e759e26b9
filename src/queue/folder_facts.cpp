/*
 * Works out how a dropped folder is named and summed up for display. The path is first split into
 * a parent part and a name, with "~" for the home folder; telling folders of the same name apart
 * compares those display paths component by component. The queue's method joins both with a count
 * and total size taken from its current items.
 */
#include "queue/folder_facts.h"

#include "engine/conversion_planner.h"
#include "platform/localization.h"
#include "platform/home_folder.h"
#include "queue/queue_model.h"
#include "recipes/formatting.h"
#include "platform/localized_count.h"

#include <algorithm>

namespace Tamble {
namespace {

QString withoutTrailingSlash(QString path)
{
    // The size test keeps the root folder "/" from becoming empty.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::pair<QString, QString> folderDisplayParts(const QUrl &folder)
{
    const QString path = withoutTrailingSlash(ConversionPlanner::standardizedURL(folder).toLocalFile());
    const QString home = withoutTrailingSlash(realHomeFolder());
    QString display = path;
    if (path == home)
        display = QStringLiteral("~");
    else if (path.startsWith(home + u'/'))
        display = u'~' + path.mid(home.size());
    const QString last = lastPathComponent(folder);
    // "~/Trip" gives "~/" and "Trip". The home folder's "~" does not end with its real name, so it
    // stays whole.
    if (!last.isEmpty() && display.endsWith(last) && display.size() > last.size())
        return {display.left(display.size() - last.size()), last};
    return {QString(), display};
}

std::optional<QString> distinguishedFolderName(const QUrl &folder, const QList<QUrl> &roots)
{
    const auto components = [](const QUrl &url) {
        const auto [parent, name] = folderDisplayParts(url);
        return (parent + name).split(u'/');
    };
    const QStringList own = components(folder);
    QList<QStringList> others;
    for (const QUrl &root : roots) {
        // The folder itself is usually among the roots; equal paths are dropped, or no tail could
        // ever be unique.
        if (QStringList other = components(root); other != own)
            others.append(std::move(other));
    }
    const auto endsAlike = [&](qsizetype taken) {
        const QStringList tail = own.mid(own.size() - taken);
        return std::any_of(others.cbegin(), others.cend(), [&](const QStringList &other) {
            return other.size() >= taken && other.mid(other.size() - taken) == tail;
        });
    };
    if (!endsAlike(1))
        return std::nullopt;
    // The fewest trailing components that no other folder ends with.
    for (qsizetype taken = 2; taken < own.size(); ++taken) {
        // With "~/Trip/photos" and "~/Work/photos", one component is alike and two differ, giving
        // "Trip/photos".
        if (!endsAlike(taken))
            return own.mid(own.size() - taken).join(u'/');
    }
    // Reached when every shorter tail is shared, as for "~/photos" beside "~/Trip/photos".
    return own.join(u'/');
}

QString queueCountText(int count)
{
    if (count == 1)
        return localized("main.queue.count_one");
    return localizedCount("main.queue.count %lld", count, count);
}

FolderFacts QueueModel::folderFacts(const QUrl &folder) const
{
    const QUrl root = ConversionPlanner::standardizedURL(folder);
    int count = 0;
    qint64 bytes = 0;
    for (const QueueItem &item : m_items) {
        const auto *unit = std::get_if<JobUnit::Folder>(&item.unit.value);
        // The plain comparison comes first, so the item's root is standardized only when it
        // differs as written.
        if (unit && (unit->root == root || ConversionPlanner::standardizedURL(unit->root) == root)) {
            ++count;
            bytes += item.source.byteSize;
        }
    }
    const auto [parent, name] = folderDisplayParts(folder);
    return FolderFacts{folder,
                       parent,
                       name,
                       distinguishedFolderName(folder, m_folderRoots).value_or(name),
                       queueCountText(count),
                       formatByteCount(bytes),
                       includesSubfolders(root)};
}

} // namespace Tamble
