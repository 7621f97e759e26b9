// Runs: starting a batch, its cost, and applying the runner's progress and file events.
#include "queue/queue_model.h"

#include "engine/pending_packs.h"
#include "platform/localization.h"
#include "queue/dock_progress.h"
#include "store/conversion_history.h"
#include "store/preset_store.h"
#include "platform/localized_count.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tamble {
namespace {

// Runs block their thread until the batch ends: they get threads of their own, apart from the
// pools that planning and the jobs' work use.
QThreadPool &runPool()
{
    // Built once, on first use, and not deleted: QThreadPool's destructor waits for its threads,
    // so destroying the pool at exit could hang on a run that is still blocking.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// A queue at or above this many seconds of work shows the progress bar of the launcher entry.
constexpr double kDockBarCost = 20.0;
// The bar moves in steps of a hundredth: from 0.42, a value of 0.425 is dropped and 0.435 is
// drawn. The comparison is with the fraction last shown, so small advances add up until they
// count.
constexpr double kDockStep = 0.01;

} // namespace

// A set factory replaces the whole setup, ledger included, and isn't told the batch. Otherwise the
// ledger takes m_runLabel as it stands now, so startRun has to set the label before calling this.
std::shared_ptr<ConversionRunner> QueueModel::makeRunner(const QUuid &batchID)
{
    if (m_runnerFactory)
        return m_runnerFactory();
    // Originals the run replaces are noted in the history's store file before they move.
    ConversionExecutor executor;
    if (const std::optional<QString> file = m_history->context().filePath())
        executor.notingReplacementsIn(std::make_shared<const ReplacementLedger>(*file, batchID, m_runLabel.value_or(QString())));
    return std::make_shared<ConversionRunner>(ConversionRunner::Budget::forThisMachine(), std::move(executor));
}

// Collects the open jobs on the calling thread, marks their items as committed, then hands
// everything to a pool thread that blocks in the runner. Results come back as calls posted to the
// main thread. Nothing happens while a run or a packing task is present, or when no job is open.
void QueueModel::startRun(const QUuid &batchID)
{
    if (m_phase.isRunning() || m_packTask)
        return;

    // Every job without an outcome runs, also one an earlier runner was handed and never ran.
    QList<ConversionJob> jobs;
    // Counts outputs rather than jobs, an upper bound that spares a second pass over the previews.
    jobs.reserve(std::accumulate(m_items.cbegin(), m_items.cend(), qsizetype(0),
                                 [](qsizetype n, const QueueItem &item) { return n + item.outputs.size(); }));
    for (const QueueItem &item : std::as_const(m_items)) {
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob(); job && !output.outcome)
                jobs.append(*job);
        }
    }
    // Returns before any run state changes, so a queue holding nothing but skips starts no batch
    // and keeps its phase.
    if (jobs.isEmpty())
        return;
    m_endsForQuit = false;

    // Has to come before the loop that fills m_committedItemIDs, or the items committed there
    // would lose their skips. Items committed earlier are passed over because their skips were
    // already handed to a runner.
    QList<SkippedSource> skips;
    for (const QueueItem &item : std::as_const(m_items)) {
        if (m_committedItemIDs.contains(item.id))
            continue;
        for (const QueueOutput &output : item.outputs) {
            if (const SkipReason *reason = output.preview.skipReason(); reason && !output.outcome)
                skips.append(SkippedSource{item.source, *reason});
        }
    }

    for (const QueueItem &item : std::as_const(m_items)) {
        if (!item.isFinished()) {
            m_committedItemIDs.insert(item.id);
            // Otherwise an item that arrived during a run would still be listed as waiting for
            // feedArrivalsToRunner.
            m_arrivedDuringRun.remove(item.id);
        }
    }
    // A start time that is already set stays, so a batch continued by a second call is timed from
    // its first start.
    if (!m_runStartedAt)
        m_runStartedAt = QDateTime::currentDateTime();
    m_runningBatchID = batchID;
    m_runLabel = runLabel();
    if (!m_sessionBatches.contains(batchID))
        m_sessionBatches.append(batchID);
    // The phase must be running before the runner starts: applyRunProgress drops reports that
    // arrive in any other phase.
    setPhase(Phase::running(0, int(jobs.size())));

    QSet<QUuid> jobIDs;
    for (const ConversionJob &job : std::as_const(jobs))
        jobIDs.insert(job.id);
    // Noted ahead of the runner's start, so the batch's zip members are on record before any of
    // its jobs can finish.
    notePendingPacks(batchID, jobIDs);

    const std::shared_ptr<ConversionRunner> runner = makeRunner(batchID);
    m_runner = runner;

    DockProgress &dock = DockProgress::shared();
    // A fraction already on display is kept instead of falling back to zero.
    if (estimatedRunCost() >= kDockBarCost && !dock.fraction()) {
        dock.setFraction(0.0);
        dock.refresh();
    }
    m_activity->reset();

    const QueueTaskHandle task = QueueTask::make();
    m_runTask = task;
    QPointer<QObject> guard(this);
    QPointer<QueueModel> self(this);
    // The worker holds its own reference to the runner, so m_runner may be reset while run() is
    // still blocking. It just copies self; the model is touched in the posted calls, on the main
    // thread.
    runPool().start([runner, task, guard, self, jobs = std::move(jobs), skips = std::move(skips), batchID] {
        const RunSummary summary = runner->run(
            jobs, skips, batchID,
            [guard, self](const ConversionRunner::Progress &progress) {
                postToMainThread(guard, [self, progress] { self->applyRunProgress(progress); });
            },
            [guard, self, batchID](const ConversionRunner::FileEvent &event) {
                postToMainThread(guard, [self, event, batchID] { self->applyFileEvent(event, batchID); });
            },
            task->stopToken());
        postToMainThread([self, task, summary] {
            if (self)
                self->finishRun(summary);
            // Finishes the task even if the model is gone, and after finishRun, so whoever waits
            // for the task finds the run's results applied.
            task->finish();
        });
    });
}

void QueueModel::cancelRun()
{
    // Packing is left to complete here, whereas cancelRunForQuit cancels the task in that stage
    // too.
    if (m_runTask && !m_isPacking)
        m_runTask->cancel();
}

void QueueModel::cancelRunForQuit()
{
    m_endsForQuit = true;
    if (m_runTask)
        m_runTask->cancel();
}

// Estimates seconds of work, used as a weight for progress and against the 20 second thresholds.
// Media is judged by duration, everything else by the size of its sources.
double QueueModel::runCost(const ConversionJob &job)
{
    if (job.mediaFacts && job.mediaFacts->durationSeconds > 0) {
        const double duration = job.mediaFacts->durationSeconds;
        // Neither stream is encoded again, so the cost is close to that of copying: 600 seconds of
        // media count as 3.
        if (job.videoPlan && !std::holds_alternative<VideoPlan::Mode::Reencode>(job.videoPlan->mode.value)
            && !std::holds_alternative<VideoPlanParts::Audio::Reencode>(job.videoPlan->audio.value))
            return duration / 200;
        // Unknown dimensions count as 1280 by 720, which is the 921600 pixels below and gives
        // factor 1. A minute at 1920 by 1080 has factor 2.25 and costs 60 * 2.25 / 9 = 15; smaller
        // pictures get no discount.
        const qint64 pixels = qint64(job.pixelWidth.value_or(1280)) * qint64(job.pixelHeight.value_or(720));
        return duration * std::max(double(pixels) / 921600.0, 1.0) / 9;
    }
    qint64 bytes = 0;
    for (const SourceFile &source : job.sources)
        bytes += source.byteSize;
    // 25 million bytes cost 2.5. The floor applies below 500,000 bytes and keeps tiny or empty
    // sources from weighing nothing.
    return std::max(double(bytes) / 10000000.0, 0.05);
}

// Sums every planned job, including those that already have an outcome.
double QueueModel::estimatedRunCost() const
{
    double cost = 0;
    for (const QueueItem &item : m_items) {
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob())
                cost += runCost(*job);
        }
    }
    return cost;
}

// Share of the planned cost that is done, so one long video outweighs many small files: 10 done of
// a planned 20 gives 0.5. Without planned jobs, or once all are completed, the plain count is
// used, with a total of 0 treated as 1.
double QueueModel::weightedProgress(int completed, int total) const
{
    const double plain = double(completed) / double(std::max(total, 1));
    ensureJobIndex();
    if (m_jobIndex.isEmpty() || (total > 0 && completed >= total))
        return plain;
    if (m_plannedCost <= 0)
        return plain;
    return std::clamp(m_activity->weightedDone() / m_plannedCost, 0.0, 1.0);
}

// Rebuilds the lookup, the total cost, the runnable count and the activity's weights together. The
// index stores positions in m_items, so whatever adds, removes or replans items must clear
// m_jobIndexValid, and readers of these fields must call this first.
void QueueModel::ensureJobIndex() const
{
    if (m_jobIndexValid)
        return;
    m_jobIndex.clear();
    QHash<QUuid, double> costs;
    double sum = 0;
    int runnable = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QList<QueueOutput> &outputs = m_items[i].outputs;
        bool planned = false;
        for (qsizetype o = 0; o < outputs.size(); ++o) {
            const ConversionJob *job = outputs[o].preview.plannedJob();
            if (!job)
                continue;
            planned = true;
            m_jobIndex.insert(job->id, JobPlace{i, o});
            const double cost = runCost(*job);
            costs[job->id] += cost;
            sum += cost;
        }
        // Counts items, not jobs: one item with three planned outputs adds 1.
        runnable += planned ? 1 : 0;
    }
    m_plannedCost = sum;
    m_runnableItemCount = runnable;
    m_activity->setWeights(std::move(costs));
    m_jobIndexValid = true;
}

// The pointer leads into m_items and holds until the queue is next changed. An unknown id gives
// null.
const ConversionJob *QueueModel::plannedJob(const QUuid &id) const
{
    ensureJobIndex();
    const auto found = m_jobIndex.constFind(id);
    if (found == m_jobIndex.cend())
        return nullptr;
    return m_items[found->item].outputs[found->output].preview.plannedJob();
}

std::optional<qsizetype> QueueModel::itemIndexOfJob(const QUuid &id) const
{
    ensureJobIndex();
    const auto found = m_jobIndex.constFind(id);
    if (found == m_jobIndex.cend())
        return std::nullopt;
    return found->item;
}

void QueueModel::applyRunProgress(const ConversionRunner::Progress &progress)
{
    // Keeps the completed count from going backwards: at 3 completed, a late report of 2 or
    // another of 3 is ignored, as is anything that arrives after the run has left its running
    // phase.
    const Phase::Running *running = m_phase.runningState();
    if (!running || running->completed >= progress.completed)
        return;
    setPhase(Phase::running(progress.completed, progress.total));
}

void QueueModel::applyFileEvent(const ConversionRunner::FileEvent &event, const QUuid &batchID)
{
    if (const auto *started = std::get_if<ConversionRunner::FileEvent::Started>(&event.value)) {
        m_activity->begin(started->id);
    } else if (const auto *progressed = std::get_if<ConversionRunner::FileEvent::Progressed>(&event.value)) {
        m_activity->advance(progressed->id, progressed->fraction);
        // The arguments 0 and 1 rule out the all-completed shortcut, leaving the weighted share,
        // or 0 if nothing is planned.
        const double weighted = weightedProgress(0, 1);
        Q_EMIT workingProgress(weighted);
        DockProgress &dock = DockProgress::shared();
        if (const auto current = dock.fraction()) {
            // std::clamp lets NaN through, and a NaN would fail the step comparison below, so it
            // is turned into 0 first.
            const double clamped = std::isnan(weighted) ? 0.0 : std::clamp(weighted, 0.0, 1.0);
            if (std::abs(clamped - *current) >= kDockStep) {
                dock.setFraction(clamped);
                dock.refresh();
            }
        }
    } else {
        const auto &finished = std::get<ConversionRunner::FileEvent::Finished>(event.value);
        m_activity->land(finished.id, finished.outcome);
        // Converted jobs go into the history at once, so a crash later loses none of them.
        if (const ConversionJob *planned = plannedJob(finished.id)) {
            // tearDown clears the label, and dereferencing an empty optional below would be
            // undefined.
            if (!m_runLabel)
                m_runLabel = runLabel();
            m_history->recordFinished(JobOutcome{*planned, finished.outcome}, batchID, *m_runLabel);
        }
    }
}

// Takes the first target preset of each group that isn't skipped. Three such groups give the first
// name plus a count of 2; with no names, a general one stands in.
QString QueueModel::runLabel()
{
    QStringList names;
    for (const QueueGroup::Key &key : groupKeys()) {
        if (key.isSkipped())
            continue;
        if (const QList<Preset *> targets = targetPresets(key); !targets.isEmpty())
            names.append(targets.first()->name());
    }
    if (names.isEmpty())
        return localized("preset.web_image.name");
    if (names.size() == 1)
        return names.first();
    return localizedCount("main.run.preset_and_more %@ %lld", names.size() - 1, names.first(), names.size() - 1);
}

void QueueModel::feedArrivalsToRunner()
{
    if (!m_runner)
        return;
    QList<ConversionJob> jobs;
    QList<SkippedSource> skips;
    QSet<QUuid> fed;
    for (const QueueItem &item : std::as_const(m_items)) {
        if (!m_arrivedDuringRun.contains(item.id) || m_committedItemIDs.contains(item.id))
            continue;
        // One pending output holds back the whole item, which stays in m_arrivedDuringRun for a
        // later call. That way its jobs and skips reach the runner together.
        const bool planned = std::none_of(item.outputs.cbegin(), item.outputs.cend(), [](const QueueOutput &o) {
            return std::holds_alternative<QueueItemPreview::Pending>(o.preview.value);
        });
        if (!planned)
            continue;
        fed.insert(item.id);
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob())
                jobs.append(*job);
            else if (const SkipReason *reason = output.preview.skipReason())
                skips.append(SkippedSource{item.source, *reason});
        }
    }
    // Removed even when nothing is handed over, so an item without jobs or skips isn't examined
    // again.
    m_arrivedDuringRun -= fed;
    if (jobs.isEmpty() && skips.isEmpty())
        return;
    // Committed items are passed over by the next call, and startRun won't report their skips a
    // second time.
    m_committedItemIDs += fed;
    // The arrivals' groups may name the batch otherwise now.
    m_runLabel = runLabel();
    if (m_runningBatchID) {
        QSet<QUuid> jobIDs;
        for (const ConversionJob &job : std::as_const(jobs))
            jobIDs.insert(job.id);
        notePendingPacks(*m_runningBatchID, jobIDs);
    }
    m_runner->append(jobs, skips);
}

// Records which of the given jobs end up in a zip, with the target, folder root and preset name of
// each. Items without a folder root are noted with an empty one.
void QueueModel::notePendingPacks(const QUuid &batchID, const QSet<QUuid> &jobIDs)
{
    QList<PendingPacks::Member> members;
    for (const QueueItem &item : std::as_const(m_items)) {
        for (const QueueOutput &output : item.outputs) {
            const ConversionJob *job = output.preview.plannedJob();
            if (!job || job->recipe.packaging != ConvertRecipe::Packaging::zip || !jobIDs.contains(job->id))
                continue;
            members.append(PendingPacks::Member{job->id, output.targetID, item.unit.folderRoot().value_or(QString()),
                                                job->presetName});
        }
    }
    PendingPacks::note(batchID, members);
}

void QueueModel::tearDown()
{
    // The stop request must go out before the handle is dropped, since afterwards nothing here
    // could reach the task. The pool thread keeps its own references and ends when the runner
    // returns.
    if (m_runTask) {
        m_runTask->cancel();
        m_runTask.reset();
    }
    m_runner.reset();
    m_runningBatchID.reset();
    m_runLabel.reset();
    m_runStartedAt.reset();
    setIsPacking(false);
    m_heldDuringPack.clear();
    setPhase(Phase::idle());
    m_activity->reset();
    DockProgress::shared().clear();
    clear();
}

} // namespace Tamble
