#include "mainwindow/file_list_model.h"

#include "mainwindow/main_router.h"
#include "queue/queue_model.h"
#include "recipes/format_targets.h"
#include "recipes/formatting.h"
#include "store/preset.h"

#include <algorithm>

namespace Tamble {

FileListModel::FileListModel(QueueModel *queue, MainRouter *router, QObject *parent)
    : SyncedListModel(parent), m_queue(queue), m_router(router)
{
    for (auto signal : {&QueueModel::itemsChanged, &QueueModel::phaseChanged, &QueueModel::groupsChanged,
                        &QueueModel::collapsedGroupsChanged, &QueueModel::groupTargetsChanged})
        connect(queue, signal, this, &FileListModel::rebuild);
    connect(queue->activity(), &RunActivity::changed, this, [this](const QUuid &job) {
        if (job.isNull() || !m_rowOfJob.contains(job))
            rebuild();
        else
            refreshJob(job);
    });
    connect(router, &MainRouter::drawerChanged, this, &FileListModel::bump);
    rebuild();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int FileListModel::itemCount() const
{
    return m_queue ? int(m_queue->items().size()) : 0;
}

QHash<int, QByteArray> FileListModel::roleNames() const
{
    return {
        {SectionRole, "section"},
        {IsFoldedRole, "isFolded"},
        {ItemIDRole, "itemID"},
        {IndexRole, "rowIndex"},
        {IsLastRole, "isLast"},
        {FileNameRole, "fileName"},
        {UrlRole, "url"},
        {KindRole, "kind"},
        {IsPlannableRole, "isPlannable"},
        {SizeRole, "sizeText"},
        {OverrideNameRole, "overrideName"},
        {IsConvertingRole, "isConverting"},
        {FractionRole, "fraction"},
        {CanRemoveRole, "canRemove"},
        {CanRerunRole, "canRerun"},
        {PresentationRole, "presentation"},
    };
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    switch (role) {
    case SectionRole: return e.section;
    case IsFoldedRole: return e.folded;
    case ItemIDRole: return e.folded ? QString() : e.item.id.toString(QUuid::WithoutBraces);
    case IndexRole: return e.index;
    case IsLastRole: return e.isLast;
    case FileNameRole: return lastPathComponent(e.item.source.url);
    case UrlRole: return e.item.source.url;
    case KindRole: return name(e.item.source.kind);
    case IsPlannableRole: return e.item.isPlannable;
    case SizeRole: return formatByteCount(e.item.source.byteSize);
    case OverrideNameRole: return e.overrideName.value_or(QString());
    case IsConvertingRole: return e.isConverting;
    case FractionRole: return e.fraction ? QVariant(*e.fraction) : QVariant();
    case CanRemoveRole: return e.canRemove;
    case CanRerunRole: return e.canRerun;
    case PresentationRole: return e.presentation.toVariant();
    default: return {};
    }
}

void FileListModel::fillRunState(Entry &entry) const
{
    const RunActivity &activity = *m_queue->activity();
    const bool running = m_queue->phase().isRunning();
    entry.isConverting = false;
    entry.fraction.reset();
    QHash<QUuid, ConversionOutcome> live;
    for (const QUuid &job : entry.item.jobIDs()) {
        entry.isConverting = entry.isConverting || activity.converting().contains(job);
        if (!entry.fraction && activity.fractions().contains(job))
            entry.fraction = activity.fractions().value(job);
        if (const auto found = activity.landed().constFind(job); found != activity.landed().cend())
            live.insert(job, *found);
    }
    entry.presentation = QueueRowPresentation::make(
        {entry.item, entry.overrideName, entry.isConverting, running, entry.fraction, live});
}

FileListModel::Entry FileListModel::makeEntry(const QueueGroup &group, const QueueItem &item, int index, int count)
{
    const bool running = m_queue->phase().isRunning();
    Entry e;
    e.section = group.key.identifier();
    e.index = index;
    e.isLast = index == count - 1;
    e.item = item;
    if (item.targetOverride) {
        if (const QList<Preset *> own = m_queue->targetIDs(item); !own.isEmpty())
            e.overrideName = presetTargetTitle(own.first()->id(), own.first()->name(), own.first()->recipe());
    }
    e.canRemove = !running;
    e.canRerun = !running && item.isFinished();
    fillRunState(e);
    return e;
}

void FileListModel::rebuild()
{
    if (!m_queue)
        return;
    QList<Entry> next;
    m_rowOfJob.clear();
    for (const QueueGroup &group : m_queue->groups()) {
        if (!group.key.isSkipped() && m_queue->collapsedGroups().contains(group.key)) {
            Entry folded;
            folded.section = group.key.identifier();
            folded.folded = true;
            next.append(folded);
            continue;
        }
        for (int i = 0; i < group.items.size(); ++i) {
            for (const QUuid &job : group.items[i].jobIDs())
                m_rowOfJob.insert(job, int(next.size()));
            next.append(makeEntry(group, group.items[i], i, int(group.items.size())));
        }
    }
    const qsizetype before = m_entries.size();
    syncRows(m_entries, next, [](const Entry &a, const Entry &b) {
        return a.section == b.section && a.folded == b.folded && a.item.id == b.item.id;
    });
    if (before != m_entries.size())
        Q_EMIT countChanged();
    m_lastConverting = m_queue->activity()->converting();
    bump();
    Q_EMIT convertingChanged();
}

void FileListModel::refreshJob(const QUuid &job)
{
    const int row = m_rowOfJob.value(job, -1);
    if (row < 0 || row >= m_entries.size())
        return;
    Entry &entry = m_entries[row];
    const Entry before = entry;
    fillRunState(entry);
    if (!(entry == before))
        Q_EMIT dataChanged(index(row), index(row));
    // Headers count the group's landed items.
    bump();
    if (m_queue->activity()->converting() != m_lastConverting) {
        m_lastConverting = m_queue->activity()->converting();
        Q_EMIT convertingChanged();
    }
}

void FileListModel::bump()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

std::optional<QString> FileListModel::outputSummary(const QStringList &names)
{
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return names.first();
    return names.first() + QStringLiteral(" +") + QString::number(names.size() - 1);
}

std::optional<QueueGroup> FileListModel::group(const QString &identifier) const
{
    if (!m_queue)
        return std::nullopt;
    for (const QueueGroup &group : m_queue->groups()) {
        if (group.key.identifier() == identifier)
            return group;
    }
    return std::nullopt;
}

std::optional<QueueItem> FileListModel::item(const QString &itemID) const
{
    if (!m_queue)
        return std::nullopt;
    const QUuid id(itemID);
    for (const QueueItem &item : m_queue->items()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QVariantMap FileListModel::header(const QString &identifier)
{
    QVariantMap out;
    const auto found = group(identifier);
    if (!found)
        return out;
    const QueueGroup &g = *found;
    const bool skipped = g.key.isSkipped();
    const bool running = m_queue->phase().isRunning();
    const GroupFacts facts = m_queue->facts(g);
    out.insert(QStringLiteral("identifier"),
               (skipped ? QStringLiteral("main.queue.group.") : QStringLiteral("main.job.")) + identifier);
    out.insert(QStringLiteral("title"), facts.title);
    out.insert(QStringLiteral("kind"), facts.kind ? name(*facts.kind) : QString());
    out.insert(QStringLiteral("count"), facts.count);
    out.insert(QStringLiteral("size"), facts.size);
    out.insert(QStringLiteral("duration"), facts.duration.value_or(QString()));
    out.insert(QStringLiteral("exceptions"), facts.exceptions.value_or(QString()));
    out.insert(QStringLiteral("isSkipped"), skipped);
    QStringList names;
    if (!skipped) {
        for (Preset *preset : m_queue->targetPresets(g))
            names.append(preset->name());
    }
    out.insert(QStringLiteral("outputSummary"), skipped ? QString() : outputSummary(names).value_or(QString()));
    out.insert(QStringLiteral("needsOutput"), !skipped && names.isEmpty());
    out.insert(QStringLiteral("isShowingOutputs"), m_router && m_router->drawer() == g.key);
    out.insert(QStringLiteral("isEnabled"), !running);
    out.insert(QStringLiteral("isCollapsed"), !skipped && m_queue->collapsedGroups().contains(g.key));
    out.insert(QStringLiteral("showsRunProgress"), running && !skipped);
    // Items whose every job has landed; an item without jobs never counts as done.
    int done = 0;
    for (const QueueItem &item : g.items) {
        const QList<QUuid> jobs = item.jobIDs();
        done += !jobs.isEmpty() && std::all_of(jobs.cbegin(), jobs.cend(), [&](const QUuid &job) {
            return m_queue->activity()->landed().contains(job);
        });
    }
    out.insert(QStringLiteral("done"), done);
    out.insert(QStringLiteral("total"), int(g.items.size()));
    return out;
}

bool FileListModel::hasConvertingJob() const
{
    return m_queue && !m_queue->activity()->converting().isEmpty();
}

int FileListModel::convertingRow() const
{
    if (!m_queue)
        return -1;
    const QSet<QUuid> &converting = m_queue->activity()->converting();
    if (converting.isEmpty())
        return -1;
    // The first item in queue order, not list order: the list puts skipped items apart.
    for (const QueueItem &item : m_queue->items()) {
        for (const QUuid &job : item.jobIDs()) {
            if (!converting.contains(job))
                continue;
            for (int row = 0; row < m_entries.size(); ++row) {
                if (!m_entries[row].folded && m_entries[row].item.id == item.id)
                    return row;
            }
            return -1;
        }
    }
    return -1;
}

void FileListModel::toggleCollapsed(const QString &identifier)
{
    if (const auto g = group(identifier))
        m_queue->toggleCollapsed(g->key);
}

void FileListModel::removeGroup(const QString &identifier)
{
    if (const auto g = group(identifier))
        m_queue->removeGroup(g->key);
}

void FileListModel::toggleOutputs(const QString &identifier)
{
    if (const auto g = group(identifier); g && !g->key.isSkipped() && m_router)
        m_router->toggleDrawer(g->key);
}

void FileListModel::removeItem(const QString &itemID)
{
    if (const auto found = item(itemID))
        m_queue->removeItems({found->id});
}

void FileListModel::rerun(const QString &itemID)
{
    if (const auto found = item(itemID))
        m_queue->reconvert({found->id});
}

QList<QUrl> FileListModel::revealedFiles(const QueueItem &item)
{
    QList<QUrl> files;
    for (const QueueOutput &output : item.outputs) {
        if (const ConversionResult *result = output.outcome ? output.outcome->result() : nullptr)
            files.append(result->outputs);
    }
    if (files.isEmpty())
        files.append(item.source.url);
    return files;
}

void FileListModel::reveal(const QString &itemID)
{
    if (const auto found = item(itemID))
        Q_EMIT revealRequested(revealedFiles(*found));
}

void FileListModel::compare(const QString &itemID)
{
    if (const auto found = item(itemID))
        Q_EMIT compareRequested(found->id.toString(QUuid::WithoutBraces), lastPathComponent(found->source.url));
}

} // namespace Tamble
