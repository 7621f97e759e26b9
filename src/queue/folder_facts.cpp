#include "queue/folder_facts.h"

#include "engine/conversion_planner.h"
#include "platform/localization.h"
#include "platform/home_folder.h"
#include "queue/queue_model.h"
#include "recipes/formatting.h"
#include "platform/localized_count.h"


namespace Tamble {
namespace {

QString withoutTrailingSlash(QString path)
{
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
    if (!last.isEmpty() && display.endsWith(last) && display.size() > last.size())
        return {display.left(display.size() - last.size()), last};
    return {QString(), display};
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
        if (unit && (unit->root == root || ConversionPlanner::standardizedURL(unit->root) == root)) {
            ++count;
            bytes += item.source.byteSize;
        }
    }
    const auto [parent, name] = folderDisplayParts(folder);
    return FolderFacts{folder, parent, name, queueCountText(count), formatByteCount(bytes), includesSubfolders(root)};
}

} // namespace Tamble
