/*
 * Shows the queue's items, groups and dropped folders as three list models for the windows. Each
 * model keeps its own copy of the rows: a signal from the queue leads to sync(), which fetches the
 * current list and lets syncRows() turn the difference into row signals. data() answers from that
 * copy and not from the queue, so a view sees nothing it has not been told of. Actions such as
 * collapsing a group go the other way, to the queue, whose own signal then brings the rows up to
 * date. The queue is held by a QPointer and checked before use, as a model may outlive it.
 */
#include "queue/queue_list_models.h"

#include "platform/localization.h"
#include "queue/queue_model.h"
#include "store/preset.h"


namespace Tamble {

// Items --------------------------------------------------------------------------------------------

QueueItemListModel::QueueItemListModel(QueueModel *queue, QObject *parent) : SyncedListModel(parent), m_queue(queue)
{
    // Filled directly, without row signals, as no view can be attached while the model is being
    // built.
    m_rows = queue->items();
    connect(queue, &QueueModel::itemsChanged, this, &QueueItemListModel::sync);
}

void QueueItemListModel::sync()
{
    // With the queue gone the rows stay as they were last shown.
    if (!m_queue)
        return;
    // syncRows() signals rows, not the count property. One file removed and one added in the same
    // step leave the count alone, and countChanged stays silent.
    const int before = count();
    // The id is the key, so a row survives a new plan. A kept row is announced when its outputs
    // differ, the one other thing QueueItem compares.
    syncRows(m_rows, m_queue->items(), [](const QueueItem &item) { return item.id; });
    if (count() != before)
        Q_EMIT countChanged();
}

int QueueItemListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children of its own.
    return parent.isValid() ? 0 : count();
}

QString QueueItemListModel::state(const QueueItem &item)
{
    bool planned = false;
    bool merged = false;
    bool skipped = false;
    bool converted = false;
    for (const QueueOutput &output : item.outputs) {
        if (output.outcome) {
            // A skip reason in an outcome comes from the run and reads "failed", whatever the
            // other outputs say. The same kind of reason in a preview comes from planning and
            // reads "skipped" further down.
            if (output.outcome->skipReason())
                return QStringLiteral("failed");
            converted = true;
        } else if (output.preview.plannedJob()) {
            planned = true;
        } else if (output.preview.mergedInto()) {
            merged = true;
        } else if (output.preview.skipReason()) {
            skipped = true;
        }
    }
    // The order of these checks is the ranking. An item with one output converted and one still
    // planned reads "converted"; one planned and one skipped reads "planned".
    if (converted)
        return QStringLiteral("converted");
    if (planned)
        return QStringLiteral("planned");
    if (merged)
        return QStringLiteral("merged");
    if (skipped)
        return QStringLiteral("skipped");
    // Reached with no outputs at all, or when none has an outcome or a preview that says more than
    // pending.
    return QStringLiteral("pending");
}

QVariant QueueItemListModel::data(const QModelIndex &index, int role) const
{
    // Also turns away a row beyond the end, so the lookup below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueItem &item = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return lastPathComponent(item.source.url);
    case IdentifierRole:
        return item.id.toString(QUuid::WithoutBraces);
    case PathRole:
        return item.source.url.toLocalFile();
    case KindRole:
        return name(item.source.kind);
    case GroupRole:
        // Builds the key that the item's group has, so the token equals that group's TokenRole.
        // Items that cannot be planned share the skipped key, whatever their unit or kind.
        return (item.isPlannable ? QueueGroup::Key::convertible(item.unit, item.source.kind) : QueueGroup::Key::skipped())
            .token();
    case IsPlannableRole:
        return item.isPlannable;
    case ByteSizeRole:
        return item.source.byteSize;
    case StateRole:
        return state(item);
    case SkipReasonRole:
        for (const QueueOutput &output : item.outputs) {
            // Once an output has an outcome, its preview no longer counts. The first reason found
            // wins, and it can stand beside another state: with one output converted and the next
            // skipped in planning, the state is "converted" and this text is the second output's
            // reason.
            if (const SkipReason *reason = output.outcome ? output.outcome->skipReason() : output.preview.skipReason())
                return reason->localizedText();
        }
        // An empty text rather than an invalid value, which QML would see as undefined.
        return QString();
    case OutputCountRole:
        return int(item.outputs.size());
    case JobIDsRole: {
        QStringList ids;
        for (const QUuid &id : item.jobIDs())
            ids.append(id.toString(QUuid::WithoutBraces));
        return ids;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueItemListModel::roleNames() const
{
    // QML delegates reach a role by these names, so a new role needs its entry here as well as its
    // case in data().
    return {{Qt::DisplayRole, "display"},     {IdentifierRole, "identifier"},   {FileNameRole, "fileName"},
            {PathRole, "path"},               {KindRole, "kind"},               {GroupRole, "group"},
            {IsPlannableRole, "isPlannable"}, {ByteSizeRole, "byteSize"},       {StateRole, "state"},
            {SkipReasonRole, "skipReason"},   {OutputCountRole, "outputCount"}, {JobIDsRole, "jobIDs"}};
}

// Groups -------------------------------------------------------------------------------------------

QueueGroupListModel::QueueGroupListModel(QueueModel *queue, QObject *parent)
    : SyncedListModel(parent), m_queue(queue)
{
    connect(queue, &QueueModel::groupsChanged, this, &QueueGroupListModel::sync);
    // The rows hold looked-up presets and the collapsed state, so the first ones are built the
    // same way as all later ones.
    sync();
}

void QueueGroupListModel::sync()
{
    if (!m_queue)
        return;
    QList<Row> next;
    for (const QueueGroup &group : m_queue->groups()) {
        // The collapsed flag lives in the queue under the group's key; the row only copies it for
        // comparison and display.
        Row row{group, {}, {}, m_queue->collapsedGroups().contains(group.key)};
        // These are the effective targets, not the group's stored choice. The preset pointers are
        // used within this loop alone: the row keeps texts, so a preset deleted later leaves
        // nothing dangling.
        for (const Preset *preset : m_queue->targetPresets(group)) {
            row.targetIDs.append(preset->id().toString(QUuid::WithoutBraces));
            row.targetNames.append(preset->name());
        }
        next.append(std::move(row));
    }
    const int before = count();
    syncRows(m_rows, next, [](const Row &row) { return row.group.key; });
    if (count() != before)
        Q_EMIT countChanged();
}

int QueueGroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant QueueGroupListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    // Null for the skipped group, which has neither kind nor folder; the cases below rely on that.
    const auto *convertible = row.group.key.convertibleKey();
    switch (role) {
    case Qt::DisplayRole:
    case IdentifierRole:
        return row.group.key.identifier();
    case KindRole:
        return convertible ? name(convertible->kind) : QString();
    case FolderRole:
        if (convertible) {
            // Loose files have a unit without a folder and fall through to the empty text.
            if (const auto *folder = std::get_if<JobUnit::Folder>(&convertible->unit.value))
                return lastPathComponent(folder->root);
        }
        return QString();
    case IsSkippedRole:
        return !convertible;
    case ItemCountRole:
        return int(row.group.items.size());
    case CountTextRole:
        return queueCountText(int(row.group.items.size()));
    case TargetIDsRole:
        return row.targetIDs;
    case TargetNamesRole:
        return row.targetNames;
    case IsCollapsedRole:
        return row.collapsed;
    case OverriddenItemCountRole:
        return row.group.overriddenItemCount();
    case TokenRole:
        return row.group.key.token();
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueGroupListModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"},         {IdentifierRole, "identifier"},
            {KindRole, "kind"},                   {FolderRole, "folder"},
            {IsSkippedRole, "isSkipped"},         {ItemCountRole, "itemCount"},
            {CountTextRole, "countText"},         {TargetIDsRole, "targetIDs"},
            {TargetNamesRole, "targetNames"},     {IsCollapsedRole, "isCollapsed"},
            {OverriddenItemCountRole, "overriddenItemCount"}, {TokenRole, "token"}};
}

void QueueGroupListModel::toggleCollapsed(int row)
{
    // The row number comes from the view and may be -1 or out of date. The queue is given the
    // group's key, which does not depend on positions.
    if (m_queue && row >= 0 && row < count())
        m_queue->toggleCollapsed(m_rows[row].group.key);
}

void QueueGroupListModel::remove(int row)
{
    if (m_queue && row >= 0 && row < count())
        m_queue->removeGroup(m_rows[row].group.key);
}

// Folder bar ---------------------------------------------------------------------------------------

FolderBarModel::FolderBarModel(QueueModel *queue, QObject *parent) : SyncedListModel(parent), m_queue(queue)
{
    // Each of these changes something a row shows: which folders there are, their counts and
    // sizes, or the state of the switch.
    for (auto signal : {&QueueModel::folderRootsChanged, &QueueModel::itemsChanged, &QueueModel::recursiveByFolderChanged})
        connect(queue, signal, this, &FolderBarModel::sync);
    // A run moves the phase at every finished job; the rows show only whether the queue is idle.
    connect(queue, &QueueModel::phaseChanged, this, [this] {
        if (m_queue && m_queue->phase().isIdle() != m_idle)
            sync();
    });
    // A folder's count and size are texts in the language of the moment.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &FolderBarModel::sync);
    sync();
}

void FolderBarModel::sync()
{
    if (!m_queue)
        return;
    QList<Row> next;
    const bool enabled = m_queue->phase().isIdle();
    // Kept together with the rows, so the phase handler compares against what they show now, not
    // against the phase before.
    m_idle = enabled;
    for (const QUrl &root : m_queue->folderRoots())
        next.append(Row{m_queue->folderFacts(root), enabled});
    const int before = count();
    // The queue refuses a root it already has, which gives syncRows() the unique keys it needs.
    syncRows(m_rows, next, [](const Row &row) { return row.facts.root; });
    if (count() != before)
        Q_EMIT countChanged();
}

int FolderBarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FolderBarModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case RootRole:
        return row.facts.root;
    case ParentRole:
        return row.facts.parent;
    case Qt::DisplayRole:
    case NameRole:
        return row.facts.name;
    case CountRole:
        return row.facts.count;
    case SizeRole:
        return row.facts.size;
    case IsRecursiveRole:
        return row.facts.isRecursive;
    case IdentifierRole:
        return QStringLiteral("main.folder.") + lastPathComponent(row.facts.root);
    case IsEnabledRole:
        return row.enabled;
    case DistinctNameRole:
        return row.facts.distinctName;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderBarModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {RootRole, "root"},   {ParentRole, "parent"},
            {NameRole, "name"},           {CountRole, "count"}, {SizeRole, "size"},
            {IsRecursiveRole, "isRecursive"}, {IdentifierRole, "identifier"}, {IsEnabledRole, "isEnabled"},
            {DistinctNameRole, "distinctName"}};
}

void FolderBarModel::setRecursive(int row, bool recursive)
{
    // The row itself is not touched here; it follows when the queue reports the change.
    if (m_queue && row >= 0 && row < count())
        m_queue->setIncludesSubfolders(recursive, m_rows[row].facts.root);
}

} // namespace Tamble
