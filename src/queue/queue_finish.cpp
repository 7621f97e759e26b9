// The end of a run: outcomes into the items, the batch into the history, its report, a follow-up
// run for jobs still waiting, zip archives where the recipe asks, and the outcome presented.
#include "queue/queue_model.h"

#include "engine/conversion_planner.h"
#include "engine/pending_packs.h"
#include "pipelines/image/image_library.h"
#include "pipelines/media_part.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/dock_progress.h"
#include "recipes/failure_cause.h"
#include "store/conversion_history.h"
#include "store/history_batch.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace Tamble {
namespace {

// Past the 30 s after which Qt's pools end an idle thread.
constexpr std::chrono::seconds kThreadsIdleOut{35};
// Time for the views to let a cleared queue's rows go (they delete them on later turns of the
// event loop).
constexpr std::chrono::seconds kViewsLetGo{2};
// A plan nothing replaced for this long is the one the batch waits with: its rows are drawn, its
// thumbnails are in.
constexpr std::chrono::seconds kPlanRests{3};

using ConversionPlanner::standardizedURL;

QStringList pathsOf(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    return paths;
}

// Why a package's archive was not made, as its files' reason.
SkipReason packFailureReason(const OutputPackager::Failure &failure, const QStringList &files)
{
    const QString folder = OutputPackager::packFolder(files);
    switch (failure.kind) {
    case OutputPackager::Failure::Kind::nothingToPack:
        return SkipReason::destinationUnavailable();
    case OutputPackager::Failure::Kind::file:
        if (failure.error)
            return SkipReason::classify(*failure.error, folder);
        break;
    case OutputPackager::Failure::Kind::coordination:
        break;
    }
    return FailureCause::writing(folder).value_or(SkipReason::ioFailure(QFileInfo(folder).fileName()));
}

} // namespace

int QueueModel::batchRecordCount(const QUuid &batchID)
{
    return int(m_history->context().fetchRecords({batchID, std::nullopt}).value_or(QList<ConversionRecord *>()).size());
}

void QueueModel::finishRun(const RunSummary &summary)
{
    // The summary of a run that was torn down or replaced changes nothing.
    if (m_runningBatchID != summary.batchID)
        return;
    m_runningBatchID.reset();
    const std::optional<QString> named = std::exchange(m_runLabel, std::nullopt);
    const QString label = named ? *named : runLabel();
    m_runTask.reset();
    DockProgress::shared().clear();
    m_runner.reset();

    QHash<QUuid, ConversionOutcome> outcomes;
    for (const JobOutcome &landed : summary.outcomes)
        outcomes.insert(landed.job.id, landed.outcome);
    QSet<QUrl> unusable;
    for (const JobOutcome &landed : summary.outcomes) {
        if (const ConversionResult *result = landed.outcome.result()) {
            for (const QUrl &source : result->unusableSources)
                unusable.insert(standardizedURL(source));
        }
    }
    for (QueueItem &item : m_items) {
        const bool sourceUnusable = unusable.contains(standardizedURL(item.source.url));
        for (QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            if (job) {
                if (const auto found = outcomes.constFind(job->id); found != outcomes.cend())
                    output.outcome = *found;
            }
            // A source the merge could not use has no part in the merged output. The first
            // source's row carries the merge itself: it keeps the merge's outcome, so the written
            // and recorded file is shown and packed, and says why its own file is not in it.
            if (sourceUnusable && output.preview.mergedInto()) {
                output.outcome = ConversionOutcome::skipped(SkipReason::corruptSource());
            } else if (sourceUnusable && job && job->sources.size() >= 2 && output.outcome) {
                if (const ConversionResult *result = output.outcome->result()) {
                    ConversionResult kept = *result;
                    kept.note = SkipReason::corruptSource();
                    output.outcome = ConversionOutcome::converted(std::move(kept));
                } else {
                    output.outcome = ConversionOutcome::skipped(SkipReason::corruptSource());
                }
            }
        }
    }
    // A merge that failed gave none of its sources an output: each of their rows says why, not
    // only the first source's, which carries the merge.
    QHash<std::pair<QUrl, QUuid>, SkipReason> failedMerges;
    for (const QueueItem &item : std::as_const(m_items)) {
        for (const QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            const auto *skipped = output.outcome ? std::get_if<ConversionOutcome::Skipped>(&output.outcome->value) : nullptr;
            if (!job || job->sources.size() < 2 || !skipped)
                continue;
            for (const SourceFile &source : job->sources)
                failedMerges.insert({standardizedURL(source.url), output.targetID}, skipped->reason);
        }
    }
    if (!failedMerges.isEmpty()) {
        for (QueueItem &item : m_items) {
            for (QueueOutput &output : item.outputs) {
                const auto found = failedMerges.constFind({standardizedURL(item.source.url), output.targetID});
                if (output.preview.mergedInto() && !output.outcome && found != failedMerges.cend())
                    output.outcome = ConversionOutcome::skipped(*found);
            }
        }
    }
    m_jobIndexValid = false;

    m_history->record(summary, label);
    RunReport report = m_history->runReport(summary.batchID, summary.cancelled);
    std::optional<double> elapsed;
    if (m_runStartedAt)
        elapsed = double(m_runStartedAt->msecsTo(QDateTime::currentDateTime())) / 1000.0;
    report.elapsed = elapsed;
    // The items hold the outcomes before the end is announced, and the run's live outcomes go only
    // after it: views take every row's outcome with the end in one pass, and no row falls back to
    // waiting in between.
    setPhase(Phase::finished(report));
    m_activity->reset();
    itemsDidChange();

    if (!summary.cancelled
        && std::any_of(m_items.cbegin(), m_items.cend(), [](const QueueItem &item) { return item.hasPendingJob(); })) {
        startRun(summary.batchID);
        return;
    }
    m_runStartedAt.reset();

    const QList<ZipPackage> packages = planZipPackages(summary);
    if (!packages.isEmpty()) {
        startPacking(packages, summary, elapsed);
    } else {
        PendingPacks::settle(summary.batchID);
        presentOutcome(report, summary);
    }
}

QList<QueueModel::ZipPackage> QueueModel::planZipPackages(const RunSummary &summary)
{
    const bool zips = std::any_of(summary.outcomes.cbegin(), summary.outcomes.cend(), [](const JobOutcome &landed) {
        return landed.job.recipe.packaging == ConvertRecipe::Packaging::zip;
    });
    if (!zips)
        return {};
    QSet<QUuid> recorded;
    for (const ConversionRecord *record :
         m_history->context().fetchRecords({summary.batchID, std::nullopt}).value_or(QList<ConversionRecord *>()))
        recorded.insert(record->jobID());

    struct Place
    {
        QUuid targetID;
        QString place;
        QString presetName;
        QList<QUrl> files;
        QSet<QUuid> jobIDs;
    };
    QList<Place> places;
    QSet<QUuid> seen;
    for (const QueueItem &item : std::as_const(m_items)) {
        for (const QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            if (!job || job->recipe.packaging != ConvertRecipe::Packaging::zip || !recorded.contains(job->id)
                || seen.contains(job->id))
                continue;
            const ConversionResult *result = output.outcome ? output.outcome->result() : nullptr;
            if (!result || result->outputs.isEmpty())
                continue;
            seen.insert(job->id);
            // A dropped folder's outputs share one archive per target wherever they landed; loose
            // files share one per target and output folder.
            const QString place = item.unit.folderRoot()
                ? standardizedURL(QUrl::fromLocalFile(*item.unit.folderRoot())).toLocalFile()
                : QFileInfo(standardizedURL(result->outputs.first()).toLocalFile()).path();
            auto found = std::find_if(places.begin(), places.end(), [&](const Place &p) {
                return p.targetID == output.targetID && p.place == place;
            });
            if (found == places.end()) {
                places.append(Place{output.targetID, place, job->presetName, {}, {}});
                found = places.end() - 1;
            }
            found->files.append(result->outputs);
            found->jobIDs.insert(job->id);
        }
    }

    QList<ZipPackage> packages;
    const QDateTime now = QDateTime::currentDateTime();
    for (const Place &place : std::as_const(places)) {
        const QString prefix = place.presetName.isEmpty() ? QStringLiteral("Tamble") : place.presetName;
        packages.append(ZipPackage{place.targetID, OutputPackager::defaultArchiveName(pathsOf(place.files), prefix, now),
                                   place.files, place.jobIDs});
    }
    return packages;
}

void QueueModel::startPacking(const QList<ZipPackage> &packages, const RunSummary &summary,
                              std::optional<double> elapsed)
{
    const int records = std::max(batchRecordCount(summary.batchID), 1);
    setPhase(Phase::running(records, records));
    m_runningBatchID = summary.batchID;
    setIsPacking(true);

    const QueueTaskHandle task = QueueTask::make();
    m_runTask = task;
    m_packTask = task;
    QPointer<QueueModel> self(this);
    // Packing is never stopped halfway: an archive half made would leave outputs in its staging folder.
    QThreadPool::globalInstance()->start(
        [packages, summary, elapsed, self, task] {
            QList<PackResult> results;
            for (const ZipPackage &package : packages) {
                const QStringList files = pathsOf(package.files);
                results.append(PackResult{package, OutputPackager::pack(files, package.name)});
                // The preset asked for an archive: outputs that could not go into one fail with it.
                if (!results.last().packed)
                    OutputPackager::discard(files);
            }
            postToMainThread([self, task, results, summary, elapsed] {
                if (self)
                    self->finishPacking(results, summary, elapsed);
                task->finish();
            });
        },
        QThread::HighPriority);
}

void QueueModel::finishPacking(const QList<PackResult> &results, const RunSummary &summary,
                               std::optional<double> elapsed)
{
    m_packTask.reset();
    // Before the history names the archives: a later start must never take one for an output.
    PendingPacks::settle(summary.batchID);
    applyPackResults(results, summary);
    if (m_runningBatchID != summary.batchID)
        return;
    m_runningBatchID.reset();
    setIsPacking(false);
    m_runTask.reset();
    const QList<QUrl> held = std::exchange(m_heldDuringPack, {});

    RunReport report = m_history->runReport(summary.batchID, summary.cancelled);
    report.elapsed = elapsed;
    setPhase(Phase::finished(report));
    presentOutcome(report, summary);
    if (!held.isEmpty())
        intake(held);
}

void QueueModel::applyPackResults(const QList<PackResult> &results, const RunSummary &summary)
{
    bool changed = false;
    for (const PackResult &result : results) {
        if (!result.packed) {
            qCCritical(Log::convert).noquote()
                << QStringLiteral("Could not zip an output: %1").arg(result.packed.error().description);
            // No archive, and the outputs it was to hold are gone: the jobs failed, with the reason.
            const SkipReason reason = packFailureReason(result.packed.error(), pathsOf(result.package.files));
            m_history->recordUnpacked(summary.batchID, result.package.jobIDs, reason);
            for (QueueItem &item : m_items) {
                for (QueueOutput &output : item.outputs) {
                    const ConversionJob *job = output.preview.plannedJob();
                    if (job && result.package.jobIDs.contains(job->id) && output.outcome && output.outcome->result()) {
                        output.outcome = ConversionOutcome::skipped(reason);
                        changed = true;
                    }
                }
            }
            continue;
        }
        const QUrl archive = result.packed->archive;
        m_history->recordArchive(archive, summary.batchID, result.package.jobIDs);
        for (QueueItem &item : m_items) {
            for (QueueOutput &output : item.outputs) {
                const ConversionJob *job = output.preview.plannedJob();
                const ConversionResult *converted = output.outcome ? output.outcome->result() : nullptr;
                if (!job || !converted || !result.package.jobIDs.contains(job->id))
                    continue;
                ConversionResult packed = *converted;
                packed.outputs = {archive};
                output.outcome = ConversionOutcome::converted(std::move(packed));
                changed = true;
            }
        }
    }
    if (changed)
        itemsDidChange();
}

namespace {

// The media and PDF parts go (the next video or PDF loads them again), then the heap is trimmed.
void releaseMemoryOnPool()
{
    QThreadPool::globalInstance()->start([] {
        MediaPart::unloadUnused();
        ImageLibrary::releaseMemory();
    });
}

} // namespace

void QueueModel::releaseRunMemory()
{
    // The run's records are in the file; views read their own copies.
    m_history->context().releaseRecords();
    // The trim holds the allocator's locks while it walks the heaps, which stalls every thread
    // that allocates meanwhile; a process about to end gives its memory back by ending.
    if (!m_releasesRunMemory)
        return;
    releaseFreedMemory();
    // The jobs' threads end after their pools' idle time (Qt's 30 s), and with them what they kept
    // for further work; the last of a job's teardown may also end after the report, still holding
    // a part. Once they have, the parts are let go and the allocator trimmed again, or what they
    // held would stay until the next run.
    QTimer::singleShot(kThreadsIdleOut, this, &QueueModel::releaseFreedMemory);
}

void QueueModel::releaseFreedMemory()
{
    if (m_collectViewGarbage)
        m_collectViewGarbage();
    releaseMemoryOnPool();
}

void QueueModel::releasePlanningMemory(const QueueTaskHandle &plan)
{
    if (!m_releasesRunMemory)
        return;
    // Planning probes the batch's videos and sounds in this process, which loads the media part
    // and FFmpeg's some eighty libraries (12 MB of a window showing one clip), and its threads
    // free what they read in arenas the allocator keeps. A batch may wait shown for a long time
    // before Convert loads the part again: once the plan has rested, neither stays with it. Again
    // after the pool's threads have ended (Qt's 30 s), which hand their last memory back then.
    QPointer<QueueModel> self(this);
    const auto release = [self, plan] {
        if (self && self->m_replanTask == plan && !self->m_isPlanning && !self->m_phase.isRunning())
            releaseMemoryOnPool();
    };
    QTimer::singleShot(kPlanRests, this, release);
    QTimer::singleShot(kPlanRests + kThreadsIdleOut, this, release);
}

void QueueModel::releaseClearedMemory()
{
    if (!m_releasesRunMemory)
        return;
    // A large queue's items, rows and their texts were allocated a few at a time all through the
    // run between what stays; once they are gone the allocator hands back the pages they freed.
    QTimer::singleShot(kViewsLetGo, this, &QueueModel::releaseFreedMemory);
}

void QueueModel::presentOutcome(const RunReport &report, const RunSummary &summary)
{
    const auto released = qScopeGuard([this] { releaseRunMemory(); });
    if (m_endsForQuit)
        return;
    const bool convertedAny = std::any_of(summary.outcomes.cbegin(), summary.outcomes.cend(),
                                          [](const JobOutcome &o) { return o.outcome.result() != nullptr; });
    if (m_defaults->boolValue(QString::fromLatin1(kRevealAfterConvertKey), true) && convertedAny)
        revealOutputs();
    if (isMainWindowKey()) {
        Q_EMIT resultShownInWindow();
        return;
    }
    // The card names the run as the history does.
    const bool recorded = m_history->context().countRecords({summary.batchID, std::nullopt}).value_or(0) > 0;
    const QString presetName = recorded ? m_history->batchTitle(summary.batchID) : runLabel();
    Q_EMIT resultCardRequested(report, presetName);
}

} // namespace Tamble
