#pragma once

#include "queue/folder_facts.h"
#include "queue/queue_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <type_traits>
#include <utility>

namespace Tamble {

class QueueModel;

// A list model over a list of rows that is brought to a new list with the row signals a view
// needs: rows that went are removed, new rows inserted where they stand, changed rows announced.
// Rows are told apart by a key (`keyOf`, hashable and unique in a list). A change of order resets
// the model.
class SyncedListModel : public QAbstractListModel
{
protected:
    using QAbstractListModel::QAbstractListModel;

    template <typename Row, typename KeyOf>
    void syncRows(QList<Row> &rows, const QList<Row> &next, KeyOf keyOf);
};

// The queue's files as a list for the windows, one row per item in queue order. Rows that stay
// are updated in place; files added or removed come and go as rows.
class QueueItemListModel : public SyncedListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        FileNameRole,
        PathRole,
        KindRole,
        GroupRole, // the group key's token (QueueGroup::Key::token)
        IsPlannableRole,
        ByteSizeRole,
        StateRole, // "pending", "planned", "merged", "skipped", "converted", "failed"
        SkipReasonRole,
        OutputCountRole,
        JobIDsRole,
    };

    explicit QueueItemListModel(QueueModel *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // What a row shows of an item: the first output that says most (a failure, a conversion, a
    // plan, a skip), or "pending" when nothing is planned yet.
    static QString state(const QueueItem &item);

Q_SIGNALS:
    void countChanged();

private:
    void sync();

    QPointer<QueueModel> m_queue;
    QList<QueueItem> m_rows;
};

// The queue's groups as a list, in the queue's group order (the skipped group last).
class QueueGroupListModel : public SyncedListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        KindRole,      // the kind's name; empty for the skipped group
        FolderRole,    // the dropped folder's name; empty for loose files
        IsSkippedRole,
        ItemCountRole,
        CountTextRole,
        TargetIDsRole,   // the effective targets' ids, as text
        TargetNamesRole, // and their names
        IsCollapsedRole,
        OverriddenItemCountRole,
        TokenRole, // the key's token, unique among the groups (QueueGroup::Key::token)
    };

    explicit QueueGroupListModel(QueueModel *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    Q_INVOKABLE void toggleCollapsed(int row);
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        QueueGroup group;
        QStringList targetIDs;
        QStringList targetNames;
        bool collapsed = false;
        bool operator==(const Row &other) const
        {
            return group.key == other.group.key && group.items == other.group.items && targetIDs == other.targetIDs
                && targetNames == other.targetNames && collapsed == other.collapsed;
        }
    };
    void sync();

    QPointer<QueueModel> m_queue;
    QList<Row> m_rows;
};

// The folder bar: one row per dropped folder that still has items, in the order they came.
class FolderBarModel : public SyncedListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        RootRole = Qt::UserRole + 1,
        ParentRole,
        NameRole,
        CountRole,
        SizeRole,
        IsRecursiveRole,
        IdentifierRole, // "main.folder." and the folder's name
        IsEnabledRole,  // the include-subfolders switch can be used
        DistinctNameRole, // the name, with parents where another dropped folder has the same name
    };

    explicit FolderBarModel(QueueModel *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // The row's include-subfolders switch was set.
    Q_INVOKABLE void setRecursive(int row, bool recursive);

Q_SIGNALS:
    void countChanged();

private:
    struct Row
    {
        FolderFacts facts;
        bool enabled = false;
        bool operator==(const Row &) const = default;
    };
    void sync();

    QPointer<QueueModel> m_queue;
    QList<Row> m_rows;
    // Whether the rows were made for an idle queue: the only part of the phase they show.
    bool m_idle = true;
};

template <typename Row, typename KeyOf>
void SyncedListModel::syncRows(QList<Row> &rows, const QList<Row> &next, KeyOf keyOf)
{
    using Key = std::decay_t<decltype(keyOf(std::declval<const Row &>()))>;
    // Rows are found through their keys, so that bringing a long list up to date stays linear.
    QHash<Key, qsizetype> nextIndex;
    nextIndex.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextIndex.insert(keyOf(next[i]), i);
    QSet<Key> oldKeys;
    oldKeys.reserve(rows.size());
    for (const Row &row : rows)
        oldKeys.insert(keyOf(row));
    // The rows that stay must come in the same order; a key met twice counts as a new order.
    bool sameOrder = oldKeys.size() == rows.size() && nextIndex.size() == next.size();
    qsizetype last = -1;
    for (qsizetype i = 0; sameOrder && i < rows.size(); ++i) {
        const auto found = nextIndex.constFind(keyOf(rows[i]));
        if (found == nextIndex.cend())
            continue;
        sameOrder = *found > last;
        last = *found;
    }
    if (!sameOrder) {
        beginResetModel();
        rows = next;
        endResetModel();
        return;
    }
    // Rows that went, one signal for each run of neighbours, from the end.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        if (nextIndex.contains(keyOf(rows[i]))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextIndex.contains(keyOf(rows[first - 1])))
            --first;
        beginRemoveRows({}, int(first), int(i));
        rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // What is left is the next list without its new rows: update those in place and insert the
    // new ones where they stand, a run at a time.
    qsizetype changedFrom = -1;
    auto announceChanged = [&](qsizetype end) {
        if (changedFrom >= 0)
            Q_EMIT dataChanged(index(int(changedFrom)), index(int(end - 1)));
        changedFrom = -1;
    };
    qsizetype k = 0;
    while (k < next.size()) {
        if (k < rows.size() && keyOf(rows[k]) == keyOf(next[k])) {
            if (!(rows[k] == next[k])) {
                rows[k] = next[k];
                if (changedFrom < 0)
                    changedFrom = k;
            } else {
                announceChanged(k);
            }
            ++k;
            continue;
        }
        announceChanged(k);
        qsizetype end = k + 1;
        while (end < next.size() && !oldKeys.contains(keyOf(next[end])))
            ++end;
        beginInsertRows({}, int(k), int(end - 1));
        if (rows.isEmpty() && end == next.size())
            rows = next; // shared, rather than every row copied
        else if (k == rows.size())
            rows.append(next.mid(k, end - k));
        else
            rows = rows.mid(0, k) + next.mid(k, end - k) + rows.mid(k);
        endInsertRows();
        k = end;
    }
    announceChanged(k);
}

} // namespace Tamble
