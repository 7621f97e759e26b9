#pragma once

#include "mainwindow/queue_row_presentation.h"
#include "queue/group_facts.h"
#include "queue/queue_item.h"

#include "queue/queue_list_models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

class MainRouter;
class QueueModel;

// The file list as the view draws it: the queue's groups in order, each a section of rows (one
// per item), or a single folded entry while the group is collapsed. Sections go by their group's
// token (QueueGroup::Key::token), which no two groups share; the view's section headers ask
// `header()` for their group. Rows are rebuilt from the queue when its items, groups or targets
// change; the run's progress updates only the rows of the jobs it concerns, in place, so that a
// finished job costs the same in a queue of 50 files as in one of 5000. The view's actions come
// back here and go to the queue or the router.
class FileListModel : public SyncedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program over its queue")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY countChanged)

public:
    enum Role {
        SectionRole = Qt::UserRole + 1, // the group key's token
        IsFoldedRole,   // the one entry of a collapsed group: no row, only the gap
        ItemIDRole,
        IndexRole,      // the row's position in its group
        IsLastRole,     // the group's last row
        FileNameRole,
        UrlRole,
        KindRole,
        IsPlannableRole,
        SizeRole,
        OverrideNameRole,
        IsConvertingRole,
        FractionRole,   // a number, or undefined
        CanRemoveRole,
        CanRerunRole,
        PresentationRole, // QueueRowPresentation::toVariant()
    };

    FileListModel(QueueModel *queue, MainRouter *router, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_entries.size()); }
    int itemCount() const;
    int revision() const { return m_revision; }

    // What the header of a group (by its token) shows: its facts, targets chip, run progress and
    // state; "identifier" is its accessibility identifier, "token" the token asked for.
    Q_INVOKABLE QVariantMap header(const QString &token);
    // The entry to keep in view during a run: the first item in queue order with a job being
    // converted; -1 when none.
    Q_INVOKABLE int convertingRow() const;

    // The keyboard's places in the list, in reading order: each group's header, then its rows (a
    // folded group has its header alone). Answers the place `step` places after the given one
    // (before it when negative), held at the list's ends, as {row, header, section}: a header stands
    // at its group's first entry. Empty for an empty list.
    Q_INVOKABLE QVariantMap keyStop(int row, bool header, int step) const;
    // The entry that starts the group of this token; -1 when no group has it.
    Q_INVOKABLE int firstRowOf(const QString &token) const;
    // The entry of the item's row; -1 when the list shows no row of it (gone, or its group folded).
    Q_INVOKABLE int rowOf(const QString &itemID) const;
    // The place nearest to one that went away, which stood at entry `row` in the group of `token`
    // before: the entry now at that row while it is still of the group (the one that came after),
    // else the group's last place (the one before), else its header; with the group gone, the
    // header of the group that came after it, else the list's last place. As keyStop(); empty for an
    // empty list.
    Q_INVOKABLE QVariantMap placeNear(const QString &token, int row) const;

    // Whether the queue still holds the item.
    Q_INVOKABLE bool hasItem(const QString &itemID) const { return item(itemID).has_value(); }
    // Whether some job is being converted.
    bool hasConvertingJob() const;

    // The group actions, each by the group's token.
    Q_INVOKABLE void toggleCollapsed(const QString &token);
    Q_INVOKABLE void removeGroup(const QString &token);
    Q_INVOKABLE void toggleOutputs(const QString &token);
    Q_INVOKABLE void removeItem(const QString &itemID);
    Q_INVOKABLE void rerun(const QString &itemID);
    Q_INVOKABLE void reveal(const QString &itemID);
    Q_INVOKABLE void compare(const QString &itemID);

    // The files to show in the file manager for an item: its converted outputs, else its source.
    static QList<QUrl> revealedFiles(const QueueItem &item);
    // The short name of a group's targets: the first name, " +" and the number of the others.
    static std::optional<QString> outputSummary(const QStringList &names);

Q_SIGNALS:
    void countChanged();
    void revisionChanged();
    // The file manager should show these files selected.
    void revealRequested(const QList<QUrl> &files);
    // The comparison of an item was asked for.
    void compareRequested(const QString &itemID, const QString &title);
    // The set of converting jobs moved (the run follower listens).
    void convertingChanged();
    // Files came into the queue (a drop, a paste, files handed over, a folder's scan): the entries
    // from `first` to `last` hold them (a folded group's header for those of a folded group).
    void arrived(int first, int last);

private:
    // A row and what its presentation is made of. The presentation itself is worked out when the
    // view first reads it, so that a change to every row (the end of a run) costs the texts of the
    // rows on screen only.
    struct Entry
    {
        QString section;
        bool folded = false;
        int index = 0;
        bool isLast = false;
        QueueItem item;
        std::optional<QString> overrideName;
        bool isConverting = false;
        bool isRunning = false;
        std::optional<double> fraction;
        QHash<QUuid, ConversionOutcome> liveOutcomes; // the item's landed jobs, during a run
        bool canRemove = false;
        bool canRerun = false;
        // The file's name, with as many of its folders as tell it from a queued file of the same name.
        QString shownName;
        mutable std::optional<QueueRowPresentation> presentation;

        const QueueRowPresentation &presented() const;
        bool operator==(const Entry &other) const;
    };
    // What a header shows beyond the run's state, worked out when first asked for after a change.
    struct HeaderFacts
    {
        GroupFacts facts;
        QStringList targetNames;
    };
    struct Section
    {
        QueueGroup group;
        QList<bool> itemDone; // per item of the group: every job has landed
        int done = 0;
        std::optional<HeaderFacts> header;
    };
    // Where a job of the queue sits: its group and item, its row (-1 while folded) and its item's
    // place in queue order.
    struct JobPlace
    {
        int section = -1;
        int item = -1;
        int row = -1;
        int queueIndex = -1;
    };

    void rebuild();
    void phaseDidChange();
    void activityDidChange(const QUuid &job);
    void refreshAllRows();
    void retranslate();
    void refreshJob(const QUuid &job);
    bool updateDone(Section &section, int item);
    Entry makeEntry(const QString &token, const QueueItem &item, int index, int count, bool running);
    void fillRunState(Entry &entry, bool running) const;
    const Section *section(const QString &token) const;
    std::optional<QueueItem> item(const QString &itemID) const;
    void announceConverting();
    void bump();

    QPointer<QueueModel> m_queue;
    QPointer<MainRouter> m_router;
    QList<Entry> m_entries;
    QList<Section> m_sections;
    QHash<QString, int> m_sectionOfToken;
    QHash<QUuid, JobPlace> m_jobs;
    QHash<QUuid, std::pair<int, int>> m_itemPlace; // item id -> its section and place in the group
    bool m_built = false; // the first build finds the queue's files, which arrive before it
    QSet<QUuid> m_lastConverting;
    bool m_wasRunning = false;
    int m_revision = 0;
};

} // namespace Tamble
