/*
 * Flattens the queue's groups into one list of entries, and answers for the group headers by
 * token. rebuild() makes the entries, the sections and the lookup tables anew from the queue;
 * while a run goes on, the activity's changes go through refreshJob or refreshAllRows, which alter
 * entries in place. The tables hold indexes into m_sections and m_entries, so they are good only
 * until the next rebuild. Header values are no model roles: bump() announces a new revision when
 * they may have changed. Actions on a group or an item are passed to the queue, the router or a
 * signal.
 */
#include "mainwindow/file_list_model.h"

#include "mainwindow/main_router.h"
#include "platform/localization.h"
#include "queue/folder_facts.h"
#include "queue/queue_model.h"
#include "recipes/format_targets.h"
#include "recipes/formatting.h"
#include "store/preset.h"
#include "store/preset_store.h"

#include <algorithm>
#include <utility>

namespace Tamble {
namespace {

// The list shows its groups in the order their keys first came among the queue's items, the
// skipped group too: it stands where its first rejected file came, not always last.
void placeSkippedGroup(QList<QueueGroup> &groups, const QHash<QUuid, int> &queueIndex)
{
    const auto skipped = std::find_if(groups.begin(), groups.end(),
                                      [](const QueueGroup &group) { return group.key.isSkipped(); });
    if (skipped == groups.end() || skipped->items.isEmpty())
        return;
    // A group's place is the queue index of its first item. An empty group gives -1, which is
    // never greater than the rejected file's index, so the search below passes over it.
    const auto firstIndex = [&queueIndex](const QueueGroup &group) {
        return group.items.isEmpty() ? -1 : queueIndex.value(group.items.first().id, -1);
    };
    const int rejectedAt = firstIndex(*skipped);
    // Taken out before the erase, which destroys the element and makes `skipped` unusable.
    QueueGroup moved = std::move(*skipped);
    groups.erase(skipped);
    // With groups first seen at 0 and 5 and the first rejected file at 3, the skipped group goes
    // between them. When no group starts later it goes to the end.
    const auto before = std::find_if(groups.begin(), groups.end(),
                                     [&](const QueueGroup &group) { return firstIndex(group) > rejectedAt; });
    groups.insert(before, std::move(moved));
}

} // namespace

FileListModel::FileListModel(QueueModel *queue, MainRouter *router, QObject *parent)
    : SyncedListModel(parent), m_queue(queue), m_router(router)
{
    // The queue follows every change of its items, groups or targets with groupsChanged.
    connect(queue, &QueueModel::groupsChanged, this, &FileListModel::rebuild);
    connect(queue, &QueueModel::collapsedGroupsChanged, this, &FileListModel::rebuild);
    connect(queue, &QueueModel::phaseChanged, this, &FileListModel::phaseDidChange);
    connect(queue->activity(), &RunActivity::changed, this, &FileListModel::activityDidChange);
    // Headers name the targets: a renamed preset shows at once.
    connect(&queue->store(), &PresetStore::presetsChanged, this, [this] {
        for (Section &section : m_sections)
            section.header.reset();
        bump();
    });
    connect(router, &MainRouter::drawerChanged, this, &FileListModel::bump);
    // The rows' and headers' texts, counts and sizes are made here in the language of the moment.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &FileListModel::retranslate);
    // The first build only sets m_built: files already in the queue are not announced as arrived.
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
    // A folded entry stands for a whole group and holds no item, so its id is empty rather than a
    // null id's text.
    case ItemIDRole: return e.folded ? QString() : e.item.id.toString(QUuid::WithoutBraces);
    case IndexRole: return e.index;
    case IsLastRole: return e.isLast;
    case FileNameRole: return e.shownName;
    case UrlRole: return e.item.source.url;
    case KindRole: return name(e.item.source.kind);
    case IsPlannableRole: return e.item.isPlannable;
    case SizeRole: return formatByteCount(e.item.source.byteSize);
    case OverrideNameRole: return e.overrideName.value_or(QString());
    case IsConvertingRole: return e.isConverting;
    // An invalid value means that no progress is known, which differs from a fraction of 0.
    case FractionRole: return e.fraction ? QVariant(*e.fraction) : QVariant();
    case CanRemoveRole: return e.canRemove;
    case CanRerunRole: return e.canRerun;
    case PresentationRole: return e.presented().toVariant();
    default: return {};
    }
}

// Made on the first read and kept in the entry. Whatever changes a value used here, or the
// language, has to reset it, as fillRunState and retranslate do; otherwise the row goes on showing
// the old texts.
const QueueRowPresentation &FileListModel::Entry::presented() const
{
    if (!presentation)
        presentation = QueueRowPresentation::make({item, overrideName, isConverting, isRunning, fraction, liveOutcomes});
    return *presentation;
}

// Leaves out the kept presentation, which is derived from these fields. fillRunState clears it in
// the copy, so comparing it would make a row count as changed merely because it had been read.
bool FileListModel::Entry::operator==(const Entry &other) const
{
    return section == other.section && folded == other.folded && index == other.index && isLast == other.isLast
        && item == other.item && overrideName == other.overrideName && isConverting == other.isConverting
        && isRunning == other.isRunning && fraction == other.fraction && liveOutcomes == other.liveOutcomes
        && canRemove == other.canRemove && canRerun == other.canRerun && shownName == other.shownName;
}

// Sets everything in the entry that the run's activity decides, clearing the old values first so
// that none survives from an earlier state. An item may have several jobs: it is converting when
// one of them is, and shows the fraction of the first job that has one. If the first job has none
// and the second is at 0.4, the row shows 0.4.
void FileListModel::fillRunState(Entry &entry, bool running) const
{
    const RunActivity &activity = *m_queue->activity();
    entry.isConverting = false;
    entry.isRunning = running;
    entry.fraction.reset();
    entry.liveOutcomes.clear();
    entry.presentation.reset();
    for (const QUuid &job : entry.item.jobIDs()) {
        entry.isConverting = entry.isConverting || activity.converting().contains(job);
        if (!entry.fraction) {
            if (const auto found = activity.fractions().constFind(job); found != activity.fractions().cend())
                entry.fraction = *found;
        }
        // Outside a run the items hold the outcomes themselves.
        if (!running)
            continue;
        if (const auto found = activity.landed().constFind(job); found != activity.landed().cend())
            entry.liveOutcomes.insert(job, *found);
    }
}

// Fills everything but shownName, which the caller adds because it depends on the names of all
// files in the queue. `index` and `count` are the item's place in its group and the group's size,
// not list rows.
FileListModel::Entry FileListModel::makeEntry(const QString &token, const QueueItem &item, int index, int count,
                                              bool running)
{
    Entry e;
    e.section = token;
    e.index = index;
    e.isLast = index == count - 1;
    e.item = item;
    if (item.targetOverride) {
        // Only the first of the item's own targets names the row; an override without targets
        // leaves the name unset.
        if (const QList<Preset *> own = m_queue->targetIDs(item); !own.isEmpty())
            e.overrideName = presetTargetTitle(own.first()->id(), own.first()->name(), own.first()->recipe());
    }
    e.canRemove = !running;
    e.canRerun = !running && item.isFinished();
    fillRunState(e, running);
    return e;
}

bool FileListModel::updateDone(Section &section, int item)
{
    // An item without jobs never counts as done. (Read without detaching the group's items from
    // the queue's: a copy of every item.)
    const QList<QUuid> jobs = std::as_const(section.group.items).at(item).jobIDs();
    const QHash<QUuid, ConversionOutcome> &landed = m_queue->activity()->landed();
    const bool done = !jobs.isEmpty()
        && std::all_of(jobs.cbegin(), jobs.cend(), [&](const QUuid &job) { return landed.contains(job); });
    // A repeated call for the same state ends here, so an item is counted once however often its
    // jobs are reported. This keeps section.done equal to the number of true flags in itemDone.
    if (section.itemDone[item] == done)
        return false;
    section.itemDone[item] = done;
    section.done += done ? 1 : -1;
    return true;
}

void FileListModel::rebuild()
{
    if (!m_queue)
        return;
    const bool running = m_queue->phase().isRunning();
    // Remembered so that phaseDidChange can tell whether the rows already reflect the current
    // running state.
    m_wasRunning = running;
    QHash<QUuid, int> queueIndex;
    queueIndex.reserve(m_queue->items().size());
    for (int i = 0; i < m_queue->items().size(); ++i)
        queueIndex.insert(m_queue->items()[i].id, i);

    QList<Entry> next;
    next.reserve(m_queue->items().size());
    // The old places serve below only to tell which items were there before; the member starts
    // empty for the new ones.
    const QHash<QUuid, std::pair<int, int>> known = std::exchange(m_itemPlace, {});
    const bool first = !m_built;
    m_built = true;
    int arrivedFirst = -1;
    int arrivedLast = -1;
    m_sections.clear();
    m_sectionOfToken.clear();
    m_jobs.clear();
    // Files of one name from different folders (two cameras' IMG_0001.JPG) are told apart by their
    // folders, as the folder bar tells folders of one name apart.
    QHash<QString, QList<QUrl>> byName;
    for (const QueueItem &item : m_queue->items())
        byName[lastPathComponent(item.source.url)].append(item.source.url);
    const auto shownName = [&byName](const QUrl &file) {
        const QString name = lastPathComponent(file);
        const QList<QUrl> &named = byName[name];
        return named.size() > 1 ? distinguishedFolderName(file, named).value_or(name) : name;
    };
    // A copy of the list, since the skipped group is moved within it and the queue's own order
    // must stay as it is.
    QList<QueueGroup> groups = m_queue->groups();
    placeSkippedGroup(groups, queueIndex);
    for (const QueueGroup &group : std::as_const(groups)) {
        const int sectionIndex = int(m_sections.size());
        const QString token = group.key.token();
        // The skipped group is shown unfolded even if its key is among the collapsed ones.
        const bool folded = !group.key.isSkipped() && m_queue->collapsedGroups().contains(group.key);
        if (folded) {
            Entry entry;
            entry.section = token;
            entry.folded = true;
            next.append(entry);
        }
        const int count = int(group.items.size());
        for (int i = 0; i < count; ++i) {
            const QueueItem &item = group.items[i];
            // Taken before the entry is appended, so next.size() is the row the item is about to
            // get. Items of a folded group have no row and get -1, but their jobs are still
            // recorded so that the header's done count can follow them.
            const JobPlace place{sectionIndex, i, folded ? -1 : int(next.size()), queueIndex.value(item.id, -1)};
            for (const QUuid &job : item.jobIDs())
                m_jobs.insert(job, place);
            m_itemPlace.insert(item.id, {sectionIndex, i});
            if (!first && !known.contains(item.id)) {
                // A folded group's new files stand at its header, the entry before its first.
                const int row = folded ? int(next.size()) - 1 : place.row;
                // The arrivals are reported as one range from the lowest to the highest row: new
                // files at rows 2 and 7 give 2 to 7, with the older rows between them included.
                arrivedFirst = arrivedFirst < 0 ? row : std::min(arrivedFirst, row);
                arrivedLast = std::max(arrivedLast, row);
            }
            if (!folded) {
                next.append(makeEntry(token, item, i, count, running));
                next.last().shownName = shownName(item.source.url);
            }
        }
        // Starts with no item done; the loop then sets the flags and the count through updateDone,
        // so the two agree from the start.
        Section section{group, QList<bool>(count, false), 0, std::nullopt};
        for (int i = 0; i < count; ++i)
            updateDone(section, i);
        m_sections.append(std::move(section));
        m_sectionOfToken.insert(token, sectionIndex);
    }

    const qsizetype before = m_entries.size();
    // An entry is identified by its section and item, a folded one by its section and a null id.
    // An item that moves to another group is therefore a different row, while one that only
    // changes its values keeps its identity.
    syncRows(m_entries, next, [](const Entry &entry) {
        return std::pair(entry.section, entry.folded ? QUuid() : entry.item.id);
    });
    if (before != m_entries.size())
        Q_EMIT countChanged();
    bump();
    m_lastConverting = m_queue->activity()->converting();
    // Sent even when the same jobs are converting, because their rows may have moved or been
    // folded away.
    Q_EMIT convertingChanged();
    // Comes last, when the rows and tables that a handler may ask for are in place.
    if (arrivedFirst >= 0)
        Q_EMIT arrived(arrivedFirst, arrivedLast);
}

void FileListModel::phaseDidChange()
{
    // Within a run only the counts move, which no row or header shows.
    if (!m_queue || m_queue->phase().isRunning() == m_wasRunning)
        return;
    // A run that ended has put its outcomes into the queue's items: the rows take them with the
    // end in one pass, rather than once with it and again with the items.
    if (m_wasRunning) {
        rebuild();
        return;
    }
    // A starting run leaves the rows where they are; only their run state and the actions they
    // offer change.
    m_wasRunning = true;
    refreshAllRows();
}

void FileListModel::activityDidChange(const QUuid &job)
{
    // A null id names no single job, so every row is looked at again.
    if (job.isNull())
        refreshAllRows();
    else
        refreshJob(job);
}

void FileListModel::refreshAllRows()
{
    const bool running = m_queue->phase().isRunning();
    qsizetype changedFrom = -1;
    // Joins neighbouring changed rows into one signal; `end` is the row after the last changed
    // one. If rows 2, 3, 4 and 7 change, it announces 2 to 4 and then 7 alone.
    auto announce = [&](qsizetype end) {
        if (changedFrom >= 0)
            Q_EMIT dataChanged(index(int(changedFrom)), index(int(end - 1)));
        changedFrom = -1;
    };
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        Entry &entry = m_entries[row];
        if (entry.folded) {
            // A folded entry shows no run state. It ends the range gathered so far, as an
            // unchanged row does.
            announce(row);
            continue;
        }
        Entry next = entry;
        next.canRemove = !running;
        next.canRerun = !running && entry.item.isFinished();
        fillRunState(next, running);
        if (next == entry) {
            announce(row);
            continue;
        }
        entry = std::move(next);
        if (changedFrom < 0)
            changedFrom = row;
    }
    // Sends a range that reaches the last row, which no later row has closed.
    announce(m_entries.size());
    // Goes over the sections rather than the rows, so that items hidden in folded groups are
    // counted too.
    for (Section &section : m_sections) {
        for (int i = 0; i < section.group.items.size(); ++i)
            updateDone(section, i);
    }
    bump();
    announceConverting();
}

void FileListModel::refreshJob(const QUuid &job)
{
    const auto found = m_jobs.constFind(job);
    // The job belongs to no listed item, yet the set of converting jobs may have changed with it.
    if (found == m_jobs.cend()) {
        announceConverting();
        return;
    }
    const JobPlace place = *found;
    // The row is -1 while the group is folded: there is then nothing to repaint, but the done
    // count below still has to move.
    if (place.row >= 0 && place.row < m_entries.size()) {
        Entry &entry = m_entries[place.row];
        Entry next = entry;
        // Removal and rerun flags are left alone here; they depend on whether a run is on, which
        // refreshAllRows and rebuild take care of.
        fillRunState(next, m_queue->phase().isRunning());
        if (!(next == entry)) {
            entry = std::move(next);
            Q_EMIT dataChanged(index(place.row), index(place.row));
        }
    }
    // Headers count the group's landed items.
    if (updateDone(m_sections[place.section], place.item))
        bump();
    announceConverting();
}

void FileListModel::announceConverting()
{
    const QSet<QUuid> &converting = m_queue->activity()->converting();
    // Compared with the set last announced, so progress within the same jobs sends no signal.
    if (converting == m_lastConverting)
        return;
    m_lastConverting = converting;
    Q_EMIT convertingChanged();
}

void FileListModel::retranslate()
{
    // The rows stay the same rows: only their texts are made again when next read.
    for (const Entry &entry : std::as_const(m_entries))
        entry.presentation.reset();
    for (Section &section : m_sections)
        section.header.reset();
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
    bump();
}

void FileListModel::bump()
{
    // The number itself carries no meaning; its change tells readers to ask for header values
    // again.
    ++m_revision;
    Q_EMIT revisionChanged();
}

std::optional<QString> FileListModel::outputSummary(const QStringList &names)
{
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return names.first();
    // The first name and the number of the others: three names starting with "PNG" give "PNG +2".
    return names.first() + QStringLiteral(" +") + QString::number(names.size() - 1);
}

// Null for a token that is not in the list. The pointer goes into m_sections and must not be kept
// across a rebuild, which clears it.
const FileListModel::Section *FileListModel::section(const QString &token) const
{
    const int found = m_sectionOfToken.value(token, -1);
    return found < 0 ? nullptr : &m_sections[found];
}

std::optional<QueueItem> FileListModel::item(const QString &itemID) const
{
    const auto found = m_itemPlace.constFind(QUuid(itemID));
    if (found == m_itemPlace.cend())
        return std::nullopt;
    // Returned as a copy, so the caller's item outlives a rebuild set off by what it does next.
    return m_sections[found->first].group.items[found->second];
}

// Gives an empty map for an unknown token. The facts and target names are made once per section
// and kept until a rebuild, a preset change or a new language drops them; the run, drawer and
// folding states are read afresh on each call.
QVariantMap FileListModel::header(const QString &token)
{
    QVariantMap out;
    const int found = m_sectionOfToken.value(token, -1);
    if (found < 0 || !m_queue)
        return out;
    Section &section = m_sections[found];
    const QueueGroup &g = section.group;
    const bool skipped = g.key.isSkipped();
    if (!section.header) {
        HeaderFacts facts{m_queue->facts(g), {}};
        if (!skipped) {
            for (Preset *preset : m_queue->targetPresets(g))
                facts.targetNames.append(preset->name());
        }
        section.header = std::move(facts);
    }
    const GroupFacts &facts = section.header->facts;
    const QStringList &names = section.header->targetNames;
    const bool running = m_queue->phase().isRunning();
    out.insert(QStringLiteral("identifier"),
               (skipped ? QStringLiteral("main.queue.group.") : QStringLiteral("main.job.")) + g.key.identifier());
    out.insert(QStringLiteral("token"), token);
    out.insert(QStringLiteral("title"), facts.title);
    out.insert(QStringLiteral("folder"), facts.folder.value_or(QString()));
    out.insert(QStringLiteral("kind"), facts.kind ? name(*facts.kind) : QString());
    out.insert(QStringLiteral("count"), facts.count);
    out.insert(QStringLiteral("size"), facts.size);
    out.insert(QStringLiteral("duration"), facts.duration.value_or(QString()));
    out.insert(QStringLiteral("exceptions"), facts.exceptions.value_or(QString()));
    out.insert(QStringLiteral("isSkipped"), skipped);
    out.insert(QStringLiteral("outputSummary"), skipped ? QString() : outputSummary(names).value_or(QString()));
    // Asks for an output only where one can be chosen: the skipped group has no targets by design
    // of this map, so its empty name list does not count.
    out.insert(QStringLiteral("needsOutput"), !skipped && names.isEmpty());
    out.insert(QStringLiteral("isShowingOutputs"), m_router && m_router->drawer() == g.key);
    out.insert(QStringLiteral("isEnabled"), !running);
    out.insert(QStringLiteral("isCollapsed"), !skipped && m_queue->collapsedGroups().contains(g.key));
    out.insert(QStringLiteral("showsRunProgress"), running && !skipped);
    out.insert(QStringLiteral("done"), section.done);
    out.insert(QStringLiteral("total"), int(g.items.size()));
    return out;
}

// Moves the keyboard's place by `step` stops. Each group has a stop for its header and, unless
// folded, one for each row; a header shares the row number of its group's first entry. With group
// A at rows 0 and 1 and group B at row 2, the stops are A's header, 0, 1, B's header, 2. A step of
// 0 only brings the given place into range and into this form.
QVariantMap FileListModel::keyStop(int row, bool header, int step) const
{
    const int count = int(m_entries.size());
    if (count == 0)
        return {};
    const auto startsGroup = [this](int i) { return i == 0 || m_entries[i - 1].section != m_entries[i].section; };
    row = std::clamp(row, 0, count - 1);
    header = header || m_entries[row].folded;
    if (header) {
        // A header stop is kept on the group's first entry, whichever of its rows was given.
        while (!startsGroup(row))
            --row;
    }
    // Each step moves by one place at most: two per entry bound any step.
    step = std::clamp(step, -2 * count, 2 * count);
    for (; step > 0; --step) {
        // From a header to its first row only the flag changes, as both have the same row number.
        // A folded group has no such row, so the next branch goes on to the following group.
        if (header && !m_entries[row].folded) {
            header = false;
        } else if (row + 1 < count) {
            ++row;
            // Entering a new group stops at its header first; going on within a group stops at the
            // row.
            header = startsGroup(row);
        } else {
            break;
        }
    }
    for (; step < 0; ++step) {
        // Backwards the first row leads to its own header before the previous group is reached.
        // From B's header at row 2 in the example, one step back is row 1.
        if (!header && startsGroup(row)) {
            header = true;
        } else if (!header) {
            --row;
        } else if (row > 0) {
            // The previous group's last place: its last row, or its header when it is folded (a
            // folded group is a single entry).
            --row;
            header = m_entries[row].folded;
        } else {
            break;
        }
    }
    return {{QStringLiteral("row"), row}, {QStringLiteral("header"), header},
            {QStringLiteral("section"), m_entries[row].section}};
}

int FileListModel::firstRowOf(const QString &token) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].section == token)
            return i;
    }
    return -1;
}

int FileListModel::rowOf(const QString &itemID) const
{
    const QUuid id(itemID);
    if (id.isNull())
        return -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        // An item inside a folded group has no entry of its own, so it is not found and the answer
        // is -1.
        if (!m_entries[i].folded && m_entries[i].item.id == id)
            return i;
    }
    return -1;
}

// Finds a stop close to a former place after the list has changed. While the group is still there
// the stop stays inside it: for a group at rows 4 to 6, row 2 gives its header, row 5 stays, and
// row 9 gives row 6. When the group is gone, the stop is whatever now stands at that row, and an
// empty list gives an empty map.
QVariantMap FileListModel::placeNear(const QString &token, int row) const
{
    const int count = int(m_entries.size());
    if (count == 0)
        return {};
    const int first = firstRowOf(token);
    if (first >= 0) {
        int last = first;
        while (last + 1 < count && m_entries[last + 1].section == token)
            ++last;
        if (row < first)
            return keyStop(first, true, 0);
        return keyStop(std::min(row, last), false, 0);
    }
    // Past the end, the last entry is taken as a row; keyStop turns it into a header if that entry
    // is folded.
    if (row >= count)
        return keyStop(count - 1, false, 0);
    row = std::max(row, 0);
    // Where another group has moved up to this row, its header is chosen rather than its first
    // file.
    const bool startsGroup = row == 0 || m_entries[row - 1].section != m_entries[row].section;
    return keyStop(row, startsGroup, 0);
}

bool FileListModel::hasConvertingJob() const
{
    return m_queue && !m_queue->activity()->converting().isEmpty();
}

int FileListModel::convertingRow() const
{
    if (!m_queue)
        return -1;
    // The first item in queue order, not list order: the list puts skipped items apart. Its row is
    // -1 while its group is folded.
    int first = -1;
    int row = -1;
    for (const QUuid &job : m_queue->activity()->converting()) {
        const auto found = m_jobs.constFind(job);
        if (found == m_jobs.cend())
            continue;
        // The set of converting jobs has no order, so all are looked at: with items at queue
        // places 7 and 3, the row of the one at 3 is returned.
        if (first < 0 || found->queueIndex < first) {
            first = found->queueIndex;
            row = found->row;
        }
    }
    return row;
}

void FileListModel::toggleCollapsed(const QString &token)
{
    if (const Section *found = section(token))
        m_queue->toggleCollapsed(found->group.key);
}

void FileListModel::removeGroup(const QString &token)
{
    if (const Section *found = section(token))
        m_queue->removeGroup(found->group.key);
}

void FileListModel::toggleOutputs(const QString &token)
{
    // The skipped group has no outputs to choose, so its token does nothing here, like an unknown
    // one.
    if (const Section *found = section(token); found && !found->group.key.isSkipped() && m_router)
        m_router->toggleDrawer(found->group.key);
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

// Collects the files written by every output that has a result. An item without such files, not
// yet converted or failed, gives its source file instead, so the list is never empty.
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
    // The id is written without braces, as ItemIDRole gives it, so the receiver can match the two.
    if (const auto found = item(itemID))
        Q_EMIT compareRequested(found->id.toString(QUuid::WithoutBraces), lastPathComponent(found->source.url));
}

} // namespace Tamble
