#pragma once

#include "queue/queue_list_models.h"
#include "store/history_batch.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace Tamble {

class ConversionHistory;
class QueueModel;

// The history list's rows for its view, each an entry of HistoryScreenModel::entries (role
// "entry"). Rows that stay keep their delegates as the list is read again or grows.
class HistoryEntryList : public SyncedListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using SyncedListModel::SyncedListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QVariantList &rows() const { return m_rows; }
    void setRows(const QVariantList &rows);

Q_SIGNALS:
    void countChanged();

private:
    QVariantList m_rows;
};

// What the history screen shows and does: the runs of a conversion history grouped by day, the
// detail of one run, undo with its message, and opening and revealing outputs. The list is read a
// page of runs at a time, newest first: the first page on appearance, the next as the view asks
// (`loadMore`), and the runs read so far again on every save of the history (during a run at most
// twice a second). The view's rows are plain maps; the store sums up each run, and only a card's
// few records and the shown run's records are read, as copies that go with the next reload. Main
// thread only.
class HistoryScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The history shown and the queue told of undos; the shared ones when none is given.
    Q_PROPERTY(QObject *history READ historyObject WRITE setHistoryObject NOTIFY historyChanged)
    Q_PROPERTY(QObject *queue READ queueObject WRITE setQueueObject NOTIFY queueChanged)
    // The upper-case id of the run whose detail is shown; empty for the list.
    Q_PROPERTY(QString showing READ showing WRITE setShowing NOTIFY showingChanged)
    // Day headers ({kind: "day", title}) and cards ({kind: "batch", id, title, ...}) in list order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY loaded)
    // The same entries as a list model, for the view.
    Q_PROPERTY(QAbstractItemModel *list READ list CONSTANT)
    // Older runs than those read so far are in the history.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loaded)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY loaded)
    // The shown run ({id, title, summaryLine, canUndo, isUndone, outputs, rows}); empty when none.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY loaded)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // What the last complete undo from this screen took back, for a few seconds.
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY confirmationChanged)
    // The history lives in memory only: the store file could not be opened.
    Q_PROPERTY(bool notPersisting READ notPersisting WRITE setNotPersisting NOTIFY notPersistingChanged)
    // The id of the run whose zip archives are being made; empty otherwise.
    Q_PROPERTY(QString packingBatchId READ packingBatchId NOTIFY packingChanged)

public:
    // The runs read at a time.
    static constexpr int kPageSize = 20;

    explicit HistoryScreenModel(QObject *parent = nullptr);

    ConversionHistory *history() const;
    QueueModel *queue() const;
    QObject *historyObject() const;
    void setHistoryObject(QObject *history);
    QObject *queueObject() const;
    void setQueueObject(QObject *queue);
    QString showing() const { return m_showing; }
    void setShowing(const QString &showing);
    QVariantList entries() const { return m_list.rows(); }
    HistoryEntryList *list() { return &m_list; }
    bool hasMore() const { return m_hasMore; }
    bool isEmpty() const { return m_batches.isEmpty(); }
    QVariantMap detail() const;
    QString failure() const { return m_failure.value_or(QString()); }
    QString confirmation() const { return m_confirmation; }
    // How long the confirmation of an undo stays.
    std::chrono::milliseconds confirmationLifetime{4000};
    bool notPersisting() const;
    void setNotPersisting(bool notPersisting);
    QString packingBatchId() const;

    const QList<HistoryBatchSummary> &batches() const { return m_batches; }

    // Reads the runs again, as many as were read (a page at least); a detail whose run has left
    // the history asks to be closed.
    Q_INVOKABLE void reload();
    // Reads the next page of older runs, if there are any.
    Q_INVOKABLE void loadMore();
    // Undoes the run unless the queue is running it (or packing it), keeps the message of a
    // partial undo, and reloads.
    Q_INVOKABLE void handleUndo(const QString &batchId);
    // Undoes the run: the message of a partial undo, or none (and the queue is told).
    std::optional<QString> undo(const QUuid &batchID);
    // Asks for the run's detail.
    Q_INVOKABLE void open(const QString &batchId);
    Q_INVOKABLE void openOutput(const QUrl &url);
    Q_INVOKABLE void revealOutputs(const QVariantList &urls);

    // The upper-case form of a batch id that identifiers and routes carry.
    static QString idText(const QUuid &id);

    // How outputs are opened and shown; the desktop's by default, recorders in tests.
    std::function<void(const QUrl &)> openURL;
    std::function<void(const QList<QUrl> &)> revealURLs;
    // The current time, for the relative dates.
    std::function<QDateTime()> now;

Q_SIGNALS:
    void historyChanged();
    void queueChanged();
    void showingChanged();
    void loaded();
    void failureChanged();
    void confirmationChanged();
    void notPersistingChanged();
    void packingChanged();
    // The router should show the run's detail.
    void openRequested(const QString &batchId, const QString &title);
    // The shown run is no longer in the history: the router should drop its route.
    void closeRequested();

private:
    const HistoryBatchSummary *batch(const QString &batchId) const;
    QVariantMap card(const HistoryBatchSummary &batch) const;
    void load(qsizetype count);
    void publish();
    void connectQueue();
    void historyChangedUnderneath();
    void loadDetail();

    QPointer<ConversionHistory> m_history;
    QPointer<QueueModel> m_queue;
    QMetaObject::Connection m_revision;
    QList<QMetaObject::Connection> m_queueConnections;
    QString m_showing;
    QList<HistoryBatchSummary> m_batches; // the runs read so far, newest first
    bool m_hasMore = false;
    bool m_loaded = false;
    HistoryEntryList m_list;
    std::optional<HistoryBatchSummary> m_detail; // the shown run, with all its records
    QTimer m_runReload;
    std::optional<QString> m_failure;
    QString m_confirmation;
    QTimer m_confirmationTimer;
    int m_lastUndoneCount = 0;
    std::optional<bool> m_notPersisting;
};

} // namespace Tamble
