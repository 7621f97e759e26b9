#pragma once

#include "queue/folder_facts.h"
#include "queue/queue_item.h"

#include <QAbstractListModel>
#include <QPointer>

namespace Tamble {

class QueueModel;

// The queue's files as a list for the windows, one row per item in queue order. Rows that stay
// are updated in place; files added or removed come and go as rows.
class QueueItemListModel : public QAbstractListModel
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
class QueueGroupListModel : public QAbstractListModel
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
class FolderBarModel : public QAbstractListModel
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

} // namespace Tamble
