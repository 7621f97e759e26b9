// Replanning: every change that can alter a plan plans the whole queue anew, off the main thread.
#include "queue/queue_model.h"

#include "engine/conversion_planner.h"
#include "engine/target_size_solver.h"
#include "store/preset_store.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace Tamble {
namespace {

// Each time a newer plan replaces the one waited for, awaitPlanning spends one of these waits.
// Once they are used up its callback runs even if a plan is still under way.
constexpr int kPlanningAwaits = 32;

using ConversionPlanner::standardizedURL;

} // namespace

// Gathers the requests and claimed outputs from the queue as it is now, then hands both to the
// planner. Without size samples one callback applies the plan and finishes the task. With them, a
// first callback applies the plan and a second, later one brings the sampled sizes and finishes
// the task.
void QueueModel::scheduleReplan()
{
    // Cancelled before anything else, so that an answer of the older plan still on its way fails
    // the isCancelled checks below and cannot overwrite newer outputs.
    if (m_replanTask)
        m_replanTask->cancel();
    QList<PlanRequest> requests = planRequests();
    QList<QUrl> claimed = claimedOutputURLs();
    // With nothing to plan, an empty answer is still applied: items whose last target was removed
    // would otherwise keep the outputs of that target.
    if (requests.isEmpty()) {
        applyPlan({});
        setIsPlanning(false);
        return;
    }
    setIsPlanning(true);
    const QueueTaskHandle task = QueueTask::make();
    m_replanTask = task;
    // The callbacks can come after the queue is gone, so they hold it weakly and ask before each
    // use.
    QPointer<QueueModel> self(this);
    const auto applied = [self, task](ConversionPlanner::Previews answer) {
        // Only the newest schedule applies its answer; a superseded one ends without a trace.
        if (self && !task->isCancelled()) {
            self->applyPlan(std::move(answer));
            // The split works on the jobs applyPlan has just put in place, and has to come before
            // followUpArrivals, which may start a run with those jobs.
            self->splitTargetBudgets();
            self->setIsPlanning(false);
            self->followUpArrivals();
        }
    };
    if (!m_samplesSizes) {
        ConversionPlanner::planInBackground(std::move(requests), std::move(claimed), m_ignoresFreshness,
                                            task->stopToken(), this,
                                            [self, task, applied](ConversionPlanner::Previews answer) {
                                                applied(std::move(answer));
                                                // Asked again, because what applying the plan set
                                                // off may have cancelled this task or ended the
                                                // queue.
                                                if (self && !task->isCancelled())
                                                    self->releasePlanningMemory(task);
                                                // Finished even when cancelled: awaitPlanning
                                                // resumes only when the task ends, and then moves on
                                                // to the newer one.
                                                task->finish();
                                            });
        return;
    }
    // The plan is shown, and Convert offered, as soon as it is made; the expected sizes that wait
    // for samples follow, and only then has planning ended.
    // The samples wait until the plan is on screen: taken meanwhile, they would hold up its
    // showing (and the row thumbnails that come with it).
    const QueueTaskHandle planned = QueueTask::make();
    // awaitSettledPlan waits on this stage instead of the whole task, so that Convert does not
    // have to wait for the samples.
    m_plannedStage = planned;
    auto gate = std::make_shared<ConversionPlanner::SamplesGate>();
    ConversionPlanner::planInBackground(
        std::move(requests), std::move(claimed), m_ignoresFreshness, task->stopToken(), this,
        [self, task, applied, planned, gate](ConversionPlanner::Previews answer) {
            applied(std::move(answer));
            // Only after the answer is applied, so that whoever waited finds the new jobs in the
            // items. A superseded plan ends its stage too, and its waiters then look up the newer
            // one.
            planned->finish();
            // The gate opens on every path. With a watcher it opens when the window reports the
            // plan shown; without one, or when the plan was superseded or the queue is gone, at
            // once, since no one would open it later.
            if (self && !task->isCancelled() && self->m_planShownWatcher)
                self->m_planShownWatcher([gate] { gate->open(); });
            else
                gate->open();
        },
        [self, task](ConversionPlanner::Estimates estimates) {
            if (self && !task->isCancelled()) {
                self->applyEstimates(estimates);
                self->releasePlanningMemory(task);
            }
            // m_isPlanning went false when the plan was applied, but the task itself ends here,
            // after the sampled sizes.
            task->finish();
        },
        gate);
}

// Estimates are looked up by the standardized source URL and then by target. Items and outputs
// without an entry stay as they are, and the change is announced once at the end, only if some
// size really differs.
void QueueModel::applyEstimates(const ConversionPlanner::Estimates &estimates)
{
    if (estimates.isEmpty())
        return;
    bool changed = false;
    for (QueueItem &item : m_items) {
        if (!item.isPlannable || item.isFinished())
            continue;
        const auto found = estimates.constFind(standardizedURL(item.source.url));
        if (found == estimates.cend())
            continue;
        for (QueueOutput &output : item.outputs) {
            // A job under way or done keeps what it had; its row shows what it made.
            if (output.outcome || m_committedItemIDs.contains(item.id))
                continue;
            const auto estimate = found->constFind(output.targetID);
            const ConversionJob *planned = output.preview.plannedJob();
            if (estimate == found->cend() || !planned || planned->estimatedBytes == *estimate)
                continue;
            // The planned job is read-only inside its preview, so a changed copy replaces the
            // whole preview. `planned` must not be used after that assignment.
            ConversionJob job = *planned;
            job.estimatedBytes = *estimate;
            output.preview = QueueItemPreview::job(std::move(job));
            changed = true;
        }
    }
    if (changed)
        itemsDidChange();
}

// Makes one request for each target of each convertible group, holding the files that go to that
// target. Requests that end in one common PDF are joined last, across groups.
QList<PlanRequest> QueueModel::planRequests()
{
    QList<PlanRequest> requests;
    for (const QueueGroup &group : groups()) {
        const auto *convertible = group.key.convertibleKey();
        if (!convertible)
            continue;
        const auto sources = targetSources(group);
        if (sources.isEmpty())
            continue;
        // One item with two targets is enough to change the recipes of the whole group. If nine
        // files go to one preset and a tenth to two, the names of all ten must tell the targets
        // apart.
        const bool multipleTargets = std::any_of(group.items.cbegin(), group.items.cend(),
                                                 [this](const QueueItem &item) { return targetIDs(item).size() >= 2; });
        for (const auto &[preset, files] : sources) {
            PlanRequest request;
            request.sources = files;
            request.recipe = planRecipe(*preset, multipleTargets);
            request.presetName = preset->name();
            request.unit = convertible->unit;
            request.targetID = preset->id();
            request.samplesSizes = m_samplesSizes;
            request.runsAtOnce = m_runsAtOnce;
            requests.append(std::move(request));
        }
    }
    return mergeRequests(requests);
}

// Turns "targets of each item" into "files of each target", with targets in order of first
// appearance and files in the group's order. If file A goes to P and Q and file B to Q, the result
// is P with A, then Q with A and B.
QList<std::pair<Preset *, QList<SourceFile>>> QueueModel::targetSources(const QueueGroup &group)
{
    QList<std::pair<Preset *, QList<SourceFile>>> pairs;
    QHash<QUuid, qsizetype> index;
    for (const QueueItem &item : group.items) {
        // Items already handed to a run, or finished, keep the outputs they have; applyPlan passes
        // over the same items.
        if (m_committedItemIDs.contains(item.id) || item.isFinished())
            continue;
        for (Preset *preset : targetIDs(item)) {
            auto found = index.constFind(preset->id());
            if (found == index.cend()) {
                found = index.insert(preset->id(), pairs.size());
                pairs.append(std::make_pair(preset, QList<SourceFile>()));
            }
            pairs[*found].second.append(item.source);
        }
    }
    return pairs;
}

// Changes a copy of the recipe, so the preset itself keeps its conflict rule and name template.
ConvertRecipe QueueModel::planRecipe(const Preset &preset, bool multipleTargets)
{
    ConvertRecipe recipe = preset.recipe();
    if (!multipleTargets)
        return recipe;
    // Several targets write beside one another: none may replace the original, and every name
    // must tell its target apart.
    if (recipe.conflict == ConvertRecipe::Conflict::replaceOriginal)
        recipe.conflict = ConvertRecipe::Conflict::keepBoth;
    // A template "scan" becomes "scan-{preset}", while "scan-{format}" is left alone because it
    // already varies with the target.
    if (!recipe.nameTemplate.contains(QLatin1StringView("{preset}"))
        && !recipe.nameTemplate.contains(QLatin1StringView("{format}")))
        recipe.nameTemplate += QStringLiteral("-{preset}");
    return recipe;
}

// Groups are split by kind as well as unit, so a target that merges all files into one PDF would
// otherwise give one PDF per kind. Requests with the same target and unit become one; the first of
// them supplies the recipe and the place in the result, later ones add only their sources.
QList<PlanRequest> QueueModel::mergeRequests(const QList<PlanRequest> &requests) const
{
    // The queue's order, made only when two requests are merged into one.
    QHash<QUrl, qsizetype> queueIndex;
    const auto indexQueue = [&] {
        if (!queueIndex.isEmpty())
            return;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const QUrl url = standardizedURL(m_items[i].source.url);
            // Should a URL occur twice, its first position in the queue counts.
            if (!queueIndex.contains(url))
                queueIndex.insert(url, i);
        }
    };

    QList<PlanRequest> result;
    QHash<std::pair<QUuid, JobUnit>, qsizetype> merged;
    for (const PlanRequest &request : requests) {
        if (request.recipe.merge != ConvertRecipe::Merge::allIntoOnePDF) {
            result.append(request);
            continue;
        }
        const auto key = std::make_pair(request.targetID, request.unit);
        const auto found = merged.constFind(key);
        if (found == merged.cend()) {
            merged.insert(key, result.size());
            result.append(request);
            continue;
        }
        indexQueue();
        PlanRequest &into = result[*found];
        into.sources.append(request.sources);
        const qsizetype last = std::numeric_limits<qsizetype>::max();
        // Appending puts the sources group after group; the sort brings back the queue's order.
        // With queue positions 0 and 2 in one group and 1 in another, 0, 2, 1 becomes 0, 1, 2. A
        // source not found in the queue goes last.
        std::stable_sort(into.sources.begin(), into.sources.end(), [&](const SourceFile &a, const SourceFile &b) {
            return queueIndex.value(standardizedURL(a.url), last) < queueIndex.value(standardizedURL(b.url), last);
        });
    }
    return result;
}

// The output places of items that replanning leaves alone. A job handed to a run may not have
// written its file yet, so the disk alone would not show that its name is taken.
QList<QUrl> QueueModel::claimedOutputURLs() const
{
    QList<QUrl> claimed;
    for (const QueueItem &item : m_items) {
        if (!item.isFinished() && !m_committedItemIDs.contains(item.id))
            continue;
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob())
                claimed.append(job->output.url);
        }
    }
    return claimed;
}

// Rebuilds the outputs of each item still open to planning, one per target in target order. An
// item the answer does not mention gets pending outputs, or none when it has no targets.
void QueueModel::applyPlan(ConversionPlanner::Previews answer)
{
    bool changed = false;
    QMap<QUuid, QueueItemPreview> none;
    // The targets of an item without its own are its group's: looked up once per group.
    QHash<QueueGroup::Key, QList<Preset *>> groupTargets;
    for (QueueItem &item : m_items) {
        if (!item.isPlannable || item.isFinished() || m_committedItemIDs.contains(item.id))
            continue;
        // Each source is queued once: its previews move into its outputs, jobs and all.
        const auto answered = answer.find(standardizedURL(item.source.url));
        // A mutable reference, because the previews are moved out of the answer below. `none`
        // stays empty and only stands in for a source without an answer.
        QMap<QUuid, QueueItemPreview> &previews = answered == answer.end() ? none : *answered;
        QList<Preset *> presets;
        if (item.targetOverride) {
            presets = targetIDs(item);
        } else {
            const QueueGroup::Key key = QueueGroup::Key::convertible(item.unit, item.source.kind);
            auto known = groupTargets.constFind(key);
            if (known == groupTargets.cend())
                known = groupTargets.insert(key, targetPresets(key));
            presets = *known;
        }
        QList<QueueOutput> outputs;
        outputs.reserve(presets.size());
        for (const Preset *preset : std::as_const(presets)) {
            const auto found = previews.find(preset->id());
            outputs.append(QueueOutput{preset->id(),
                                       found == previews.end() ? QueueItemPreview::pending() : std::move(*found),
                                       std::nullopt});
        }
        // A replan that comes to the same outputs leaves the item untouched and announces nothing.
        if (outputs != item.outputs) {
            item.outputs = std::move(outputs);
            changed = true;
        }
    }
    if (changed)
        itemsDidChange();
}

// A target size in bytes is a budget for all the files of a group together. Once their jobs are
// planned, this gives each job its share; video and audio groups are passed over and keep the
// sizes they were planned with.
void QueueModel::splitTargetBudgets()
{
    bool changed = false;
    for (const QueueGroup &group : groups()) {
        const auto *convertible = group.key.convertibleKey();
        if (!convertible || convertible->kind == InputKind::video || convertible->kind == InputKind::audio)
            continue;
        // groups() returns copies, so the ids are used to find the real items in m_items, where
        // the jobs are changed.
        QSet<QUuid> members;
        for (const QueueItem &item : group.items)
            members.insert(item.id);

        // The group's targets plus those its items have of their own, each preset once, so that a
        // budget set on a single item's target is split too.
        QList<Preset *> candidates;
        auto consider = [&](Preset *preset) {
            if (std::none_of(candidates.cbegin(), candidates.cend(), [&](const Preset *p) { return p->id() == preset->id(); }))
                candidates.append(preset);
        };
        for (Preset *preset : targetPresets(group))
            consider(preset);
        for (const QueueItem &item : group.items) {
            for (Preset *preset : targetIDs(item))
                consider(preset);
        }

        for (const Preset *candidate : std::as_const(candidates)) {
            const ConvertRecipe recipe = candidate->recipe();
            const auto *budget = std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value);
            if (!budget)
                continue;
            // The first job output of this target in every item of the group, in queue order.
            QList<std::pair<qsizetype, qsizetype>> picks;
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                if (!members.contains(m_items[i].id))
                    continue;
                const QList<QueueOutput> &outputs = m_items[i].outputs;
                for (qsizetype o = 0; o < outputs.size(); ++o) {
                    if (outputs[o].targetID == candidate->id() && outputs[o].preview.plannedJob()) {
                        picks.append({i, o});
                        break;
                    }
                }
            }
            // A lone file has no one to share with and keeps the size it was planned with.
            if (picks.size() < 2)
                continue;
            QList<qint64> sizes;
            QList<bool> capped;
            QList<qint64> needs;
            for (const auto &[i, o] : std::as_const(picks)) {
                const ConversionJob &job = *m_items[i].outputs[o].preview.plannedJob();
                sizes.append(m_items[i].source.byteSize);
                // Capped only where an output no smaller than the source is dropped for the source
                // itself: a file that must be rewritten (its location removed) may need more.
                capped.append(job.heldToSourceSize);
                // Unknown pixel dimensions count as 0.
                needs.append(TargetSizeSolver::leastBytes(job.outputType, job.pixelWidth.value_or(0),
                                                          job.pixelHeight.value_or(0)));
            }
            const QList<qint64> shares = TargetSizeSolver::splitBudget(budget->bytes, sizes, capped, needs);
            // The three lists and the shares run parallel to `picks`: share p belongs to pick p.
            for (qsizetype p = 0; p < picks.size() && p < shares.size(); ++p) {
                QueueOutput &output = m_items[picks[p].first].outputs[picks[p].second];
                const ConversionJob *planned = output.preview.plannedJob();
                if (!planned)
                    continue;
                ConversionJob job = *planned;
                job.targetBytes = shares[p];
                // The expected size may not exceed the share. With a share of 300 KB, an estimate
                // of 200 KB stays, while one of 500 KB, or none at all, becomes 300 KB.
                job.estimatedBytes = job.estimatedBytes ? std::min(shares[p], *job.estimatedBytes) : shares[p];
                output.preview = QueueItemPreview::job(std::move(job));
                changed = true;
            }
        }
    }
    if (changed)
        itemsDidChange();
}

// Decides what becomes of files that arrived during a run, now that they are planned. A run still
// going takes them in, a finished one is continued under its own batch id, and in an idle queue
// they are ordinary queued files.
void QueueModel::followUpArrivals()
{
    if (m_arrivedDuringRun.isEmpty())
        return;
    if (m_phase.isRunning()) {
        feedArrivalsToRunner();
        return;
    }
    if (const RunReport *report = m_phase.report()) {
        // Copied, because the report lives inside m_phase and would go with it when startRun
        // changes the phase.
        const QUuid batchID = report->batchID;
        bool runnable = false;
        for (const QueueItem &item : std::as_const(m_items)) {
            if (!m_arrivedDuringRun.contains(item.id))
                continue;
            for (const QueueOutput &output : item.outputs) {
                if (std::holds_alternative<QueueItemPreview::Pending>(output.preview.value))
                    return; // not planned yet: the next replan decides
                runnable = runnable || (output.preview.plannedJob() && !output.outcome);
            }
        }
        // Emptied whether or not something can run, so that later replans do not take these files
        // for new arrivals again.
        m_arrivedDuringRun.clear();
        if (runnable)
            startRun(batchID);
        return;
    }
    m_arrivedDuringRun.clear();
}

void QueueModel::awaitPlanning(std::function<void()> then)
{
    awaitPlanning(std::move(then), kPlanningAwaits);
}

void QueueModel::awaitSettledPlan(std::function<void()> then)
{
    // The newest plan's stage, looked up again after every wait: a newer plan may replace it.
    if (m_isPlanning && m_plannedStage && !m_plannedStage->isFinished()) {
        QPointer<QueueModel> self(this);
        m_plannedStage->whenFinished(this, [self, then = std::move(then)]() mutable {
            if (self)
                self->awaitSettledPlan(std::move(then));
        });
        return;
    }
    // The int maximum in effect lifts the limit of 32 waits, so this path too lasts until the
    // changes stop.
    if (m_isPlanning) {
        // A plan without such a stage: planning ends with it.
        awaitPlanning(std::move(then), std::numeric_limits<int>::max());
        return;
    }
    postToMainThread(QPointer<QObject>(this), std::move(then));
}

// Waits for the newest task and, if planning is still on when it ends, for the one that took its
// place, with one wait fewer left.
void QueueModel::awaitPlanning(std::function<void()> then, int awaitsLeft)
{
    if (!m_replanTask || awaitsLeft <= 0) {
        postToMainThread(QPointer<QObject>(this), std::move(then));
        return;
    }
    QPointer<QueueModel> self(this);
    m_replanTask->whenFinished(this, [self, then = std::move(then), awaitsLeft]() mutable {
        if (!self)
            return;
        if (!self->m_isPlanning)
            then();
        else
            self->awaitPlanning(std::move(then), awaitsLeft - 1);
    });
}

// Hooks onto the first scan that has not ended and starts over when it does, so the scans are
// waited for one after another.
void QueueModel::awaitScans(std::function<void()> then)
{
    // The list is read again after every wait: a finished scan may have started none, or packing
    // may have taken held folders in.
    for (const QueueTaskHandle &scan : std::as_const(m_pendingScans)) {
        if (scan->isFinished())
            continue;
        QPointer<QueueModel> self(this);
        scan->whenFinished(this, [self, then = std::move(then)]() mutable {
            if (self)
                self->awaitScans(std::move(then));
        });
        // `then` has been moved into the callback, so the loop must not go on to another scan.
        return;
    }
    // With no scan left to wait for, `then` runs directly; on a first call that is before
    // awaitScans returns.
    then();
}

} // namespace Tamble
