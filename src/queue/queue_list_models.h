#pragma once

#include "queue/folder_facts.h"
#include "queue/queue_item.h"

#include <QAbstractListModel>
#include <QPointer>

#include <algorithm>

namespace Tamble {

class QueueModel;

// A list model over a list of rows that is brought to a new list with the row signals a view
// needs: rows that went are removed, new rows inserted where they stand, changed rows announced.
// A change of order resets the model.
class SyncedListModel : public QAbstractListModel
{
protected:
    using QAbstractListModel::QAbstractListModel;

    template <typename Row, typename Same>
    void syncRows(QList<Row> &rows, const QList<Row> &next, Same same);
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
        GroupRole, // the group key's identifier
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
};

template <typename Row, typename Same>
void SyncedListModel::syncRows(QList<Row> &rows, const QList<Row> &next, Same same)
{
    auto in = [&](const Row &row, const QList<Row> &list) {
        return std::any_of(list.cbegin(), list.cend(), [&](const Row &other) { return same(row, other); });
    };
    QList<const Row *> staying;
    for (const Row &row : rows) {
        if (in(row, next))
            staying.append(&row);
    }
    QList<const Row *> found;
    for (const Row &row : next) {
        if (in(row, rows))
            found.append(&row);
    }
    bool sameOrder = staying.size() == found.size();
    for (qsizetype i = 0; sameOrder && i < staying.size(); ++i)
        sameOrder = same(*staying[i], *found[i]);
    if (!sameOrder) {
        beginResetModel();
        rows = next;
        endResetModel();
        return;
    }
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (!in(rows[i], next)) {
            beginRemoveRows({}, int(i), int(i));
            rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (qsizetype k = 0; k < next.size(); ++k) {
        if (k < rows.size() && same(rows[k], next[k])) {
            if (!(rows[k] == next[k])) {
                rows[k] = next[k];
                Q_EMIT dataChanged(index(int(k)), index(int(k)));
            }
            continue;
        }
        beginInsertRows({}, int(k), int(k));
        rows.insert(k, next[k]);
        endInsertRows();
    }
}

} // namespace Tamble
