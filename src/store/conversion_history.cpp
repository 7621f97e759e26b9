/*
 * Keeps runs as records in a ModelContext and answers the views' questions about them. While a
 * batch runs, recordFinished stores converted jobs one by one; record then adds whatever is still
 * missing, saves and prunes. recordArchive, recordUnpacked and undo change records that already
 * exist. On the reading side, batchPage and batchSummary settle pending writes first and then turn
 * the store's groups and record copies into summaries. The revision counter ties both sides
 * together: writes raise it and emit revisionChanged, which tells views to read again.
 */
#include "store/conversion_history.h"

#include "platform/log.h"
#include "recipes/skip_reason.h"
#include "store/persistence_controller.h"

#include <QHash>

#include <algorithm>

namespace Tamble {

ConversionHistory &ConversionHistory::shared()
{
    // Allocated once and not deleted here, so the instance is not torn down with the other statics
    // at exit.
    static ConversionHistory *instance = new ConversionHistory;
    return *instance;
}

ConversionHistory::ConversionHistory() = default;

ConversionHistory::ConversionHistory(ModelContext *context, QObject *parent) : QObject(parent)
{
    follow(context);
}

ModelContext &ConversionHistory::context() const
{
    // The default constructor leaves the context unset, so the first call here opens the shared
    // store and connects its signals; with a context given to the other constructor this branch is
    // not taken.
    if (!m_context)
        const_cast<ConversionHistory *>(this)->follow(&PersistenceController::shared().container().mainContext());
    return *m_context;
}

void ConversionHistory::follow(ModelContext *context)
{
    m_context = context;
    // Records written in the background: the views read again once they are in the file.
    connect(context, &ModelContext::recordsWritten, this, [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    });
    connect(context, &ModelContext::writeFailed, this, [](const QString &description) {
        qCCritical(Log::history).noquote() << QStringLiteral("Could not write history: %1").arg(description);
    });
}

QList<ConversionRecord *> ConversionHistory::recordsOf(const QUuid &batchID)
{
    return context().fetchRecords({batchID, std::nullopt}).value_or(QList<ConversionRecord *>());
}

QList<ConversionRecord *> ConversionHistory::makeRecords(const RecordedJob &job, const QUuid &batchID,
                                                         const QString &presetName)
{
    // A converted job has no reason text at all; any other job gets a text, even if it is an empty
    // one, so that the two stay distinct.
    std::optional<QString> skipReasonRaw;
    if (!job.converted)
        skipReasonRaw = job.skipReason ? job.skipReason->stableString() : QString();
    const QString name = job.presetName.isEmpty() ? presetName : job.presetName;
    const QDateTime now = QDateTime::currentDateTime();
    QList<ConversionRecord *> records{new ConversionRecord(batchID, job.jobID, name, job.sourcePaths, job.outputPaths,
                                                           job.trashedPaths, job.sourceBytes, job.outputBytes,
                                                           skipReasonRaw, now, false)};
    for (const UnusableSource &source : job.unusable) {
        // A version 5 id is computed from its inputs, so the same job and path give the same id
        // again; a random one would let record() add the source twice.
        records.append(new ConversionRecord(batchID, QUuid::createUuidV5(job.jobID, source.path), name, {source.path},
                                            {}, {}, source.bytes, 0, SkipReason::corruptSource().stableString(), now,
                                            false));
    }
    return records;
}

void ConversionHistory::recordFinished(const RecordedJob &job, const QUuid &batchID, const QString &presetName)
{
    if (!job.converted)
        return;
    // Only the job's own id is looked up: the job's record and those of its unusable sources are
    // inserted together, so the one stands for the rest.
    const qsizetype existing = context().countRecords({batchID, job.jobID}).value_or(0);
    if (existing > 0)
        return;
    const QList<ConversionRecord *> records = makeRecords(job, batchID, presetName);
    if (!context().writesInBackground()) {
        for (ConversionRecord *record : records)
            context().insert(record);
        save();
        return;
    }
    // The disk is left to the writer thread; the records are fetched like saved ones meanwhile. The
    // job's record and those of a merge's left-out sources go in one change: the job's record
    // settles the job's note for a start after a kill, which must then find them all written.
    context().insertAndWrite(records);
    // Raised here for the records now in the context, and once more by recordsWritten when they
    // are in the file.
    ++m_revision;
    Q_EMIT revisionChanged();
}

void ConversionHistory::record(const RecordedRun &run, const QString &presetName)
{
    // all_of holds for an empty list as well, so a run with neither jobs nor set-aside sources
    // also ends here.
    if (run.setAside.isEmpty() && std::ranges::all_of(run.jobs, &RecordedJob::isCancelled))
        return;

    // Read once before anything is inserted. For a job with two unusable sources makeRecords gives
    // three records; if recordFinished already wrote them, all three ids are in the set and the
    // new objects are dropped.
    QSet<QUuid> written;
    for (const ConversionRecord *record : recordsOf(run.batchID))
        written.insert(record->jobID());
    for (const RecordedJob &job : run.jobs) {
        for (ConversionRecord *record : makeRecords(job, run.batchID, presetName)) {
            if (written.contains(record->jobID()))
                delete record;
            else
                context().insert(record);
        }
    }
    for (const SetAsideSource &source : run.setAside) {
        // No job stands behind such a source, so its record gets a random id and an empty preset
        // name, which presetNamesOf leaves out of the batch's names.
        context().insert(new ConversionRecord(run.batchID, QUuid::createUuid(), QString(), {source.path}, {}, {},
                                               source.bytes, 0, source.reasonRaw, QDateTime::currentDateTime(),
                                               false));
    }
    // Saved before pruning, because the store picks the batches to delete and has to count this
    // run among the newest.
    save();
    prune();
}

void ConversionHistory::recordArchive(const QUrl &archive, const QUuid &batchID, const QSet<QUuid> &jobIDs)
{
    const auto fetched = context().fetchRecords({batchID, std::nullopt});
    if (!fetched)
        return;
    QList<ConversionRecord *> packed;
    for (ConversionRecord *record : *fetched) {
        if (jobIDs.contains(record->jobID()) && record->isConverted())
            packed.append(record);
    }
    if (packed.isEmpty())
        return;
    std::stable_sort(packed.begin(), packed.end(),
                     [](const ConversionRecord *a, const ConversionRecord *b) { return a->timestamp() < b->timestamp(); });
    // Every list is emptied before the archive goes to the first record, so runReport and undo see
    // one output: three jobs with five files between them end with a single path. The byte counts
    // stay as they were.
    for (ConversionRecord *record : std::as_const(packed))
        record->setOutputPaths({});
    packed.first()->setOutputPaths({archive.toLocalFile()});
    save();
}

void ConversionHistory::recordUnpacked(const QUuid &batchID, const QSet<QUuid> &jobIDs, const SkipReason &reason)
{
    const auto fetched = context().fetchRecords({batchID, std::nullopt});
    if (!fetched)
        return;
    bool changed = false;
    for (ConversionRecord *record : *fetched) {
        if (jobIDs.contains(record->jobID()) && record->isConverted()) {
            record->markFailed(reason.stableString());
            changed = true;
        }
    }
    if (changed)
        save();
}

void ConversionHistory::save()
{
    // Raised before the outcome is known: the records in memory have changed even if the write
    // then fails.
    ++m_revision;
    Q_EMIT revisionChanged();
    if (auto saved = context().save(); !saved)
        qCCritical(Log::history).noquote() << QStringLiteral("Could not write history: %1").arg(saved.error().description);
}

void ConversionHistory::recordsWrittenElsewhere()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

void ConversionHistory::prune()
{
    // The store orders the batches by their newest record; records not yet saved are of the newest.
    context().settleWrites();
    // The offset steps over the batches that are kept: with 203 in the store and a limit of 200,
    // the three oldest are returned.
    const auto doomed = context().fetchBatchIDs(-1, kBatchLimit);
    if (!doomed || doomed->isEmpty())
        return;
    context().removeBatches(*doomed);
    save();
}

namespace {

// A batch's preset names in record order, newest first: each name where its newest record stands,
// whether that record converted or not.
QStringList namesNewestFirst(QList<const ModelContext::BatchGroup *> named)
{
    // Times are compared in milliseconds and ties are settled by the row, the later row first.
    std::sort(named.begin(), named.end(), [](const auto *a, const auto *b) {
        return std::pair(a->newest.toMSecsSinceEpoch(), a->newestRow) > std::pair(b->newest.toMSecsSinceEpoch(), b->newestRow);
    });
    QStringList names;
    for (const ModelContext::BatchGroup *group : std::as_const(named))
        names.append(group->presetName);
    return names;
}

// The preset names of one batch's groups.
QStringList presetNamesOf(const QList<ModelContext::BatchGroup> &groups)
{
    QList<const ModelContext::BatchGroup *> named;
    for (const ModelContext::BatchGroup &group : groups) {
        if (!group.presetName.isEmpty())
            named.append(&group);
    }
    return namesNewestFirst(named);
}

// The groups of each batch folded into its summary, batches newest first by their newest record.
QList<HistoryBatchSummary> summariesOf(const QList<ModelContext::BatchGroup> &groups)
{
    struct Folding
    {
        HistoryBatchSummary summary;
        std::pair<qint64, qint64> newest{-1, -1};
        // Points into the caller's list of groups, which is not changed while the folding lives.
        QList<const ModelContext::BatchGroup *> named;
        qsizetype undone = 0;
    };
    QHash<QUuid, Folding> folding;
    for (const ModelContext::BatchGroup &group : groups) {
        Folding &f = folding[group.batchID];
        HistoryBatchSummary &s = f.summary;
        // A count of zero marks the first group of a batch; its date is the starting value for the
        // minimum below, which a default date could spoil.
        if (s.recordCount == 0) {
            s.id = group.batchID;
            s.date = group.earliest;
        }
        s.date = std::min(s.date, group.earliest);
        s.recordCount += group.records;
        s.convertedCount += group.converted;
        s.sourceBytes += group.sourceBytes;
        s.outputBytes += group.outputBytes;
        f.undone += group.undone;
        f.newest = std::max(f.newest, std::pair(group.newest.toMSecsSinceEpoch(), group.newestRow));
        if (!group.presetName.isEmpty())
            f.named.append(&group);
    }
    QList<Folding> ordered;
    ordered.reserve(folding.size());
    for (Folding &f : folding) {
        // Undone only as a whole: groups of 2 and 3 records with 2 and 2 undone give 4 against 5,
        // so the batch is not undone.
        f.summary.isUndone = f.undone == f.summary.recordCount;
        f.summary.presetNames = namesNewestFirst(f.named);
        ordered.append(std::move(f));
    }
    // A hash has no order of its own, so the batches are sorted by their newest time and row.
    std::sort(ordered.begin(), ordered.end(), [](const Folding &a, const Folding &b) { return a.newest > b.newest; });
    QList<HistoryBatchSummary> out;
    out.reserve(ordered.size());
    for (Folding &f : ordered)
        out.append(std::move(f.summary));
    return out;
}

} // namespace

ConversionHistory::BatchPage ConversionHistory::batchPage(int newest, int limit, int offset)
{
    context().settleWrites();
    // One batch beyond the page tells whether more follow.
    auto ids = context().fetchBatchIDs(limit + 1, offset);
    if (!ids || ids->isEmpty())
        return {};
    BatchPage page;
    // With a limit of 50 the store is asked for 51 ids; if 51 come back, more follow and the extra
    // one is cut off below.
    page.hasMore = ids->size() > limit;
    ids->resize(std::min<qsizetype>(ids->size(), limit));
    // Bound variables are few in a page; a longer list is filtered here rather than in the statement.
    constexpr qsizetype kBoundIDs = 500;
    // Beyond 500 ids an empty list is passed instead, and the groups of batches outside the page
    // are dropped through wanted.
    const auto groups = context().fetchBatchGroups(ids->size() <= kBoundIDs ? *ids : QList<QUuid>());
    if (!groups)
        return {};
    const auto reasons = context().fetchSkipReasonCounts(ids->size() <= kBoundIDs ? *ids : QList<QUuid>());
    QHash<QUuid, HistoryBatchSummary> byID;
    const QSet<QUuid> wanted(ids->cbegin(), ids->cend());
    for (HistoryBatchSummary &summary : summariesOf(*groups)) {
        if (wanted.contains(summary.id))
            byID.insert(summary.id, std::move(summary));
    }
    for (const ModelContext::SkipReasonCount &count : reasons.value_or(QList<ModelContext::SkipReasonCount>())) {
        auto found = byID.find(count.batchID);
        if (found != byID.end() && ConversionRecord::isFailedReason(count.skipReasonRaw))
            found->failedCount += count.records;
    }
    // In the store's order of the pages, so that pages neither repeat nor skip a batch.
    for (const QUuid &id : std::as_const(*ids)) {
        auto found = byID.find(id);
        if (found == byID.end())
            continue;
        HistoryBatchSummary &summary = *found;
        summary.newestRecords = context().fetchRecordCopies(summary.id, newest).value_or(summary.newestRecords);
        // The store is asked only about batches not yet undone; a query that fails counts as
        // nothing to undo.
        summary.canUndo = !summary.isUndone && context().hasUndoableRecord(summary.id).value_or(false);
        page.batches.append(std::move(summary));
    }
    return page;
}

std::optional<HistoryBatchSummary> ConversionHistory::batchSummary(const QUuid &batchID)
{
    context().settleWrites();
    const auto records = context().fetchRecordCopies(batchID);
    if (!records || records->isEmpty())
        return std::nullopt;
    HistoryBatchSummary s;
    s.id = batchID;
    s.newestRecords = *records;
    s.recordCount = records->size();
    s.date = records->constLast()->timestamp();
    bool allUndone = true;
    bool undoable = false;
    for (const auto &record : std::as_const(*records)) {
        s.date = std::min(s.date, record->timestamp());
        allUndone = allUndone && record->undone();
        s.failedCount += record->isFailed() ? 1 : 0;
        if (!record->isConverted())
            continue;
        ++s.convertedCount;
        s.sourceBytes += record->sourceBytes();
        s.outputBytes += record->outputBytes();
        // A converted record offers something to undo if it lists outputs or trashed paths; one
        // such record is enough for the whole batch.
        undoable = undoable || !record->outputPaths().isEmpty() || !record->trashedPaths().isEmpty();
    }
    s.isUndone = allUndone;
    s.canUndo = undoable && !allUndone;
    // The copies come converted ones first; the names go by the records' own order, as in the list.
    s.presetNames = presetNamesOf(context().fetchBatchGroups({batchID}).value_or(QList<ModelContext::BatchGroup>()));
    return s;
}

QString ConversionHistory::batchTitle(const QUuid &batchID)
{
    context().settleWrites();
    return historyBatchTitle(
        presetNamesOf(context().fetchBatchGroups({batchID}).value_or(QList<ModelContext::BatchGroup>())));
}

RunReport ConversionHistory::runReport(const QUuid &batchID, bool cancelled)
{
    const QList<ConversionRecord *> records = recordsOf(batchID);
    RunReport report;
    report.batchID = batchID;
    report.cancelled = cancelled;
    for (const ConversionRecord *record : records) {
        if (!record->isConverted()) {
            report.failed += record->isFailed() ? 1 : 0;
            continue;
        }
        ++report.converted;
        report.sourceBytes += record->sourceBytes();
        report.outputBytes += record->outputBytes();
        for (const QString &path : record->outputPaths())
            report.outputs.append(QUrl::fromLocalFile(path));
    }
    // Skipped covers every record that did not convert, failures included: 10 records with 7
    // converted and 1 failed give skipped 3 and failed 1.
    report.skipped = int(records.size()) - report.converted;
    return report;
}

ConversionHistory::UndoResult ConversionHistory::undo(const QUuid &batchID,
                                                      const std::optional<QList<ConversionRecord *>> &records)
{
    const QList<ConversionRecord *> given = records ? *records : recordsOf(batchID);
    if (!m_revert) {
        qCCritical(Log::history) << "Undo has no revert to take the files back with";
        return {int(given.size()), 0, true};
    }
    const RevertResult reverted = m_revert(given);
    if (!reverted.failed.isEmpty()) {
        // Keeps what was taken back: the records marked undone, and every item's progress.
        save();
        return {int(reverted.failed.size()), int(reverted.trashed.size()), true};
    }
    // The whole batch is marked, even if the caller handed in only some of its records.
    for (ConversionRecord *record : recordsOf(batchID))
        record->setUndone(true);
    save();
    int outputs = 0;
    for (const ConversionRecord *record : given)
        outputs += int(record->outputPaths().size());
    return {outputs, 0, false};
}

} // namespace Tamble
