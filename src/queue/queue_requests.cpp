#include "queue/queue_model.h"

#include "engine/output_placement.h"
#include "platform/localization.h"
#include "queue/window_requests.h"
#include "queue/writable_folder.h"
#include "recipes/formatting.h"
#include "store/conversion_history.h"
#include "store/conversion_record.h"
#include "store/preset.h"
#include "store/preset_store.h"
#include "platform/localized_count.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace Tamble {
// ---- External requests ---------------------------------------------------------------------------

void QueueModel::handleRequest(const QList<QUrl> &urls, const std::optional<QUuid> &presetID,
                               std::function<void()> done)
{
    if (m_isPacking && m_packTask) {
        QPointer<QueueModel> self(this);
        m_packTask->whenFinished(this, [self, urls, presetID, done = std::move(done)]() mutable {
            if (self)
                self->decideRequest(urls, presetID, std::move(done));
        });
        return;
    }
    decideRequest(urls, presetID, std::move(done));
}

void QueueModel::decideRequest(const QList<QUrl> &urls, const std::optional<QUuid> &presetID,
                               std::function<void()> done)
{
    // Files of a drop still being looked at count as queued: they land before this request's.
    const bool takingIn = m_intakeTask && !m_intakeTask->isFinished();
    const bool busy = m_phase.isRunning() || takingIn || (!m_items.isEmpty() && !m_phase.report());
    if (busy) {
        // The request's files get its preset once they have landed.
        std::function<void(const QSet<QUuid> &)> givePreset;
        if (presetID)
            givePreset = [this, presetID = *presetID](const QSet<QUuid> &added) { applyPresetToArrivals(presetID, added); };
        intakeThen(urls, std::move(givePreset));
        WindowRequests::shared().presentMainWindow();
        if (done)
            done();
        return;
    }

    m_groupTargets.clear();
    Q_EMIT groupTargetsChanged();
    Q_EMIT groupsChanged();
    intake(urls);
    if (presetID)
        requestPreset(*presetID);

    QPointer<QueueModel> self(this);
    awaitScans([self, presetID, done = std::move(done)]() mutable {
        if (!self)
            return;
        self->awaitPlanning([self, presetID, done = std::move(done)] {
            if (!self)
                return;
            if (presetID)
                self->skipItemsOutside(*presetID);
            const bool showWindow = self->m_defaults->boolValue(QString::fromLatin1(kShowWindowOnDropKey), false);
            if (showWindow || self->needsFolderAccess() || self->runnableItemCount() < 1) {
                WindowRequests::shared().presentMainWindow();
            } else {
                self->announceLongRun();
                self->startRun(QUuid::createUuid());
            }
            if (done)
                done();
        });
    });
}

void QueueModel::applyPresetToArrivals(const QUuid &presetID, const QSet<QUuid> &itemIDs)
{
    const Preset *preset = m_store->preset(presetID);
    if (!preset || itemIDs.isEmpty())
        return;
    const QSet<InputKind> kinds = preset->recipe().appliesTo;
    const qsizetype count = m_items.size();
    bool changed = false;
    for (qsizetype i = 0; i < count; ++i) {
        QueueItem &item = m_items[i];
        if (itemIDs.contains(item.id) && item.isPlannable && kinds.contains(item.source.kind)) {
            item.targetOverride = QList<QUuid>{presetID};
            changed = true;
        }
    }
    if (changed)
        itemsDidChange();
    scheduleReplan();
}

void QueueModel::skipItemsOutside(const QUuid &presetID)
{
    const Preset *preset = m_store->preset(presetID);
    if (!preset)
        return;
    const QSet<InputKind> kinds = preset->recipe().appliesTo;
    const qsizetype count = m_items.size();
    bool changed = false;
    for (qsizetype i = 0; i < count; ++i) {
        const QueueItem &item = m_items.at(i);
        if (!item.isPlannable || kinds.contains(item.source.kind))
            continue;
        QueueItem skipped;
        skipped.id = item.id;
        skipped.source = item.source;
        skipped.unit = item.unit;
        skipped.isPlannable = false;
        skipped.outputs = {QueueOutput{QueueOutput::placeholderTargetID(),
                                       QueueItemPreview::skipped(SkipReason::notThisPresetsSource(item.source.type.identifier())),
                                       std::nullopt}};
        m_items[i] = std::move(skipped);
        changed = true;
    }
    if (changed)
        itemsDidChange();
}

void QueueModel::announceLongRun()
{
    int jobs = 0;
    for (const QueueItem &item : std::as_const(m_items))
        jobs += int(item.jobs().size());
    const double cost = estimatedRunCost();
    if (jobs > 0 && cost >= 20.0)
        Q_EMIT workingCardRequested(jobs, aboutDuration(cost));
}

// ---- Undo ----------------------------------------------------------------------------------------

std::optional<QUuid> QueueModel::latestUndoableBatchID()
{
    for (auto it = m_sessionBatches.crbegin(); it != m_sessionBatches.crend(); ++it) {
        const auto records = m_history->context().fetchRecords({*it, std::nullopt});
        if (!records)
            continue;
        for (const ConversionRecord *record : *records) {
            if (!record->undone() && !record->outputPaths().isEmpty())
                return *it;
        }
    }
    return std::nullopt;
}

QueueModel::UndoOutcome QueueModel::undo(const std::optional<QUuid> &batchID)
{
    const std::optional<QUuid> batch = batchID ? batchID : latestUndoableBatchID();
    if (!batch || batch == m_runningBatchID)
        return UndoOutcome::nothing();
    const auto records = m_history->context().fetchRecords({*batch, std::nullopt});
    if (records && records->isEmpty()) {
        // Pruned from the history, or never recorded: say so rather than report nothing taken back.
        setUndoNotice(localized("history.undo.gone"));
        return UndoOutcome::nothing();
    }
    const ConversionHistory::UndoResult result = m_history->undo(*batch);
    if (result.partial) {
        setUndoNotice(localizedCount("history.undo.partial %lld", result.count, result.count));
        return UndoOutcome::partial(result.trashed);
    }
    didUndo(*batch);
    showUndoConfirmation(result.count);
    return UndoOutcome::reverted();
}

void QueueModel::didUndo(const QUuid &batchID)
{
    setUndoNotice(std::nullopt);
    const RunReport *report = m_phase.report();
    if (!report || report->batchID != batchID)
        return;
    // The run is taken back but its files stay in the queue, planned afresh, so that the user can
    // try other settings without adding them again. The rows, groups and folders stay where they
    // are while they are planned: an emptied queue taking its files in again showed the empty
    // window until they had been looked at. The undo put the files back as they were before the
    // run, so what the queue knows of them still holds.
    if (onFinishedRunCleared)
        onFinishedRunCleared();
    m_activity->reset();
    for (QueueItem &item : m_items) {
        if (!item.isPlannable)
            continue;
        for (QueueOutput &output : item.outputs)
            output = QueueOutput{output.targetID, QueueItemPreview::pending(), std::nullopt};
    }
    m_jobIndexValid = false;
    m_committedItemIDs.clear();
    m_arrivedDuringRun.clear();
    m_foldersJoiningRun.clear();
    m_ignoresFreshness = false;
    m_requestedPresetID.reset();
    setPhase(Phase::idle());
    itemsDidChange();
    scheduleReplan();
}

void QueueModel::showUndoConfirmation(int count)
{
    const QString text = localizedCount("main.notice.undone %lld", count, count);
    setUndoConfirmation(text);
    // Two undos of the same count read the same; each timer clears only its own confirmation.
    const quint64 token = ++m_undoConfirmationToken;
    QPointer<QueueModel> self(this);
    QTimer::singleShot(undoConfirmationLifetime, this, [self, token] {
        if (self && self->m_undoConfirmationToken == token)
            self->setUndoConfirmation(std::nullopt);
    });
}

// ---- Folder access -------------------------------------------------------------------------------

bool QueueModel::needsFolderAccess() const
{
    return hasUnreadableSource() || unwritableOutputFolder().has_value();
}

bool QueueModel::hasUnreadableSource() const
{
    return std::ranges::any_of(m_items, [](const QueueItem &item) {
        return !item.isPlannable && std::ranges::any_of(item.outputs, [](const QueueOutput &output) {
            const SkipReason *reason = output.preview.skipReason();
            return reason
                && (reason->kind() == SkipReason::Case::permissionDenied || reason->kind() == SkipReason::Case::ioFailure);
        });
    });
}

std::optional<QString> QueueModel::unwritableOutputFolder() const
{
    QSet<QString> probed;
    for (const QueueItem &item : m_items) {
        for (const QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            if (!job)
                continue;
            const QString folder = QFileInfo(job->output.url.toLocalFile()).path();
            if (probed.contains(folder))
                continue;
            probed.insert(folder);
            if (!isWritableFolder(folder))
                return nearestExistingFolder(folder);
        }
    }
    return std::nullopt;
}

void QueueModel::retryAfterFolderGrant()
{
    if (m_phase.isRunning())
        return;
    clearWritableFolderCache();
    Q_EMIT folderAccessChanged();
    // A finished run's rows are its record: they stay, with its summary and undo, until the user
    // closes the run. Files taken in now would end it unasked (a permissions pane merely looked at
    // reports the access), and the next batch plans with the new access anyway.
    if (m_phase.report())
        return;
    QList<QUrl> urls;
    QSet<QUuid> ids;
    for (const QueueItem &item : std::as_const(m_items)) {
        if (!item.isPlannable) {
            urls.append(item.source.url);
            ids.insert(item.id);
        }
    }
    if (urls.isEmpty())
        return;
    m_items.removeIf([&](const QueueItem &item) { return ids.contains(item.id); });
    itemsDidChange();
    intake(urls);
}

} // namespace Tamble
