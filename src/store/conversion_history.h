#pragma once

#include "store/history_batch.h"
#include "store/model_context.h"
#include "store/record_revert.h"
#include "store/recorded_run.h"
#include "store/run_report.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Tamble {

// Every run, remembered as one record per job and per source that planning set aside, all under
// the run's batch id. The one writer of records; main thread only. Nothing here fails to its
// caller: a fetch that fails finds nothing, a save that fails is logged and goes out with the next.
class ConversionHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // The newest batches kept; older ones are deleted whenever a run is recorded.
    static constexpr int kBatchLimit = 200;

    // How an undo went. Partial: `count` outputs or originals could not be taken back and `trashed`
    // outputs went to the Trash this time. Otherwise the batch is undone and `count` is the number
    // of outputs it recorded (`trashed` is then 0).
    struct UndoResult
    {
        int count = 0;
        int trashed = 0;
        bool partial = false;
        bool operator==(const UndoResult &) const = default;
    };

    // Made on first use over the shared store's main context, which it opens the first time it reads
    // or writes a record: a window starts without the database.
    static ConversionHistory &shared();
    explicit ConversionHistory(ModelContext *context, QObject *parent = nullptr);

    // Grows by one with every save, so that views read the history again.
    int revision() const { return m_revision; }
    ModelContext &context() const;

    // A job of a running batch that converted: written at once, and once only; for a store file on
    // the store's writer thread, so the caller never waits for the disk.
    void recordFinished(const RecordedJob &job, const QUuid &batchID, const QString &presetName);
    // The whole run once it has returned: the jobs not yet written, then the sources planning set
    // aside; then the oldest batches beyond the limit go. A run cancelled before anything happened
    // leaves no trace.
    void record(const RecordedRun &run, const QString &presetName);
    // An archive now stands for the packed jobs' outputs: the earliest of their converted records
    // holds its path alone, the others none.
    void recordArchive(const QUrl &archive, const QUuid &batchID, const QSet<QUuid> &jobIDs);
    // The jobs' archive could not be made and their outputs are gone: their converted records
    // become failures with the reason.
    void recordUnpacked(const QUuid &batchID, const QSet<QUuid> &jobIDs, const SkipReason &reason);
    void save();
    void prune();
    // Records were written to the store file on another connection (the sweep at start): the views
    // read the history again.
    void recordsWrittenElsewhere();

    // A page of the history list: the batches from the `offset`th on, newest first, at most `limit`
    // of them, and whether more follow; each summed up by the store, with copies of its `newest`
    // newest records. Waits for the records being written; those whose save failed are left out
    // until a save writes them. Reads only the rows of its own batches.
    struct BatchPage
    {
        QList<HistoryBatchSummary> batches;
        bool hasMore = false;
    };
    BatchPage batchPage(int newest, int limit, int offset = 0);
    // One batch so, with copies of all its records; none when the history has no record of it.
    std::optional<HistoryBatchSummary> batchSummary(const QUuid &batchID);
    // The name of a batch (historyBatchTitle of its preset names), as the list and the batch's own
    // page show it.
    QString batchTitle(const QUuid &batchID);
    // The report of a batch as its records tell it; `elapsed` is left for the queue.
    RunReport runReport(const QUuid &batchID, bool cancelled);
    // What takes the files of records back in `undo`: the batch revert, given by the layer above.
    void setRevert(RecordRevert revert) { m_revert = std::move(revert); }
    // Takes a batch back through the revert: outputs to the Trash, replaced originals back in
    // place. The records are those given, or the batch's own. Without a revert nothing is taken
    // back and the undo is partial.
    UndoResult undo(const QUuid &batchID, const std::optional<QList<ConversionRecord *>> &records = std::nullopt);

Q_SIGNALS:
    void revisionChanged();

private:
    ConversionHistory();
    void follow(ModelContext *context);

    // The job's record, then one failed record for each source it could not use (under an id made
    // from the job's and the path, so that a second recording finds them written).
    static QList<ConversionRecord *> makeRecords(const RecordedJob &job, const QUuid &batchID, const QString &presetName);
    QList<ConversionRecord *> recordsOf(const QUuid &batchID);

    mutable ModelContext *m_context = nullptr;
    RecordRevert m_revert;
    int m_revision = 0;
};

} // namespace Tamble
