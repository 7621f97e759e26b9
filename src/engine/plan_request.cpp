#include "engine/plan_request.h"

#include "pipelines/image/image_library.h"

#include "recipes/image_formats.h"
#include "recipes/naming_template.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace Tamble::ConversionPlanner {
namespace {

// How long after a plan is taken in the memory its samples freed is given back.
constexpr std::chrono::milliseconds kReleaseAfterPlan{500};

// Asked when the application object goes away: plans still running stop at their next check.
std::stop_source &shutdown()
{
    static std::stop_source *source = new std::stop_source;
    return *source;
}

void stopAndWaitForPlans();

// Replans replace one another; the pool lets a cancelled plan wind down while the next one starts.
QThreadPool &planningPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        // A plan still running while the process tears down its libraries would crash it.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopAndWaitForPlans);
        return p;
    }();
    return *pool;
}

void stopAndWaitForPlans()
{
    shutdown().request_stop();
    planningPool().waitForDone();
}

ResizePlan::Outcome mergedResize(const ConvertRecipe::Resize &resize)
{
    using R = ConvertRecipe::Resize;
    if (const auto *edge = std::get_if<R::LongEdge>(&resize.value))
        return ResizePlan::Outcome::longEdge(edge->pixels);
    if (const auto *fit = std::get_if<R::Fit>(&resize.value))
        return ResizePlan::Outcome::longEdge(std::max(fit->width, fit->height));
    return ResizePlan::Outcome::unchanged();
}

void store(Previews &previews, const SourceFile &source, const QUuid &target, QueueItemPreview preview)
{
    previews[standardizedURL(source.url)].insert(target, std::move(preview));
}

} // namespace

std::optional<PlanOutcome> planMerged(const QList<SourceFile> &sources, PlanContext &context)
{
    if (sources.isEmpty())
        return std::nullopt;
    const SourceFile &first = sources.constFirst();
    const QString sourcePath = first.url.toLocalFile();
    const auto folder = outputFolder(sourcePath, context.destination, context.unit);
    if (!folder)
        return PlanOutcome::skip(SkipReason::destinationUnavailable());

    NamingContext naming;
    naming.sourceName = QFileInfo(sourcePath).fileName();
    naming.sourceDate = first.modifiedAt;
    naming.counter = 1;
    naming.formatName = imageTypeLabel(UTType::pdf());
    naming.presetName = context.presetName;
    const QString name = NamingTemplate{context.recipe.nameTemplate}.render(naming) + QStringLiteral(".pdf");
    const QString candidate = folder->endsWith(u'/') ? *folder + name : *folder + u'/' + name;

    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = sources;
    job.kind = InputKind::image;
    job.recipe = context.recipe;
    job.presetName = context.presetName;
    job.output = placement(candidate, sourcePath, context.recipe, *context.claims);
    job.outputType = UTType::pdf();
    job.resize = mergedResize(context.recipe.resize);
    return PlanOutcome::job(std::move(job));
}

QSet<QUrl> copiedAtOnce(const QList<PlanRequest> &requests)
{
    QSet<QUrl> sources;
    for (const PlanRequest &request : requests) {
        // A recipe that names no video codec keeps the source's video stream where it can.
        const auto &video = request.recipe.video;
        if (!request.runsAtOnce || !video || (video->codec && !video->codec->isEmpty()))
            continue;
        for (const SourceFile &source : request.sources) {
            if (source.kind == InputKind::video && sources.size() < kProvenSources)
                sources.insert(source.url);
        }
    }
    return sources;
}

namespace {

// A request planned but for the expected sizes of its still images, which wait for its samples.
struct StartedRequest
{
    // The refused sources, or a merged PDF's job or its sources set aside; the other sources'
    // outcomes stay in `outcomes`, one for each of `admitted`, where they were made.
    ConversionPlan plan;
    QList<SourceFile> admitted;
    QList<PlanOutcome> outcomes;
    PlanContext context;
    ChosenSamples samples;
    QFuture<void> sampling; // once taken
    bool estimates = false; // whether its jobs get expected sizes (a merged PDF gets none)
};

// Plans the request; its samples are taken at once, side by side with the planning, unless
// `samplesLater`, when they are only chosen.
StartedRequest startRequest(const PlanRequest &request, const std::shared_ptr<PathClaims> &claims,
                            bool ignoreFreshness, const QHash<QUrl, MediaFacts> &media,
                            const std::shared_ptr<ImageProbes> &probes, bool samplesLater = false)
{
    PlanContext context;
    context.recipe = request.recipe;
    context.presetName = request.presetName;
    context.destination = resolveDestination(request.recipe.destination, request.unit);
    context.unit = request.unit;
    context.claims = claims;
    context.ignoreFreshness = ignoreFreshness;
    context.media = media;
    context.probes = probes;
    if (!request.samplesSizes)
        context.sampler = std::make_shared<SizeEstimator::Sampler>(0);

    StartedRequest started;
    ConversionPlan &plan = started.plan;
    QList<SourceFile> admitted;
    for (const SourceFile &source : request.sources) {
        if (auto refusal = admissionRefusal(source, request.recipe))
            plan.skipped.append(SkippedSource{source, std::move(*refusal)});
        else
            admitted.append(source);
    }

    if (request.recipe.merge == ConvertRecipe::Merge::allIntoOnePDF) {
        if (const auto outcome = planMerged(admitted, context)) {
            if (const ConversionJob *job = outcome->plannedJob()) {
                plan.jobs.append(*job);
            } else {
                // The merged output has nowhere to go: every source it would take is set aside.
                for (const SourceFile &source : admitted)
                    plan.skipped.append(SkippedSource{source, *outcome->skipReason()});
            }
        }
        started.context = std::move(context);
        return started;
    }

    if (samplesLater)
        started.samples = chooseStillSamples(admitted, context);
    else
        // The samples are taken while the sources are planned; only the estimates wait for them.
        started.sampling = prepareStillSources(admitted, context);
    started.estimates = true;
    started.outcomes = planSourcesWithoutEstimate(admitted, context);
    started.admitted = std::move(admitted);
    started.context = std::move(context);
    return started;
}

// The request's plan whole: its jobs in order, and the sources it refused before those it planned
// away.
ConversionPlan wholePlan(StartedRequest &started)
{
    ConversionPlan plan = std::move(started.plan);
    plan.jobs.reserve(plan.jobs.size() + started.outcomes.size());
    for (qsizetype i = 0; i < started.outcomes.size(); ++i) {
        if (ConversionJob *job = std::get_if<ConversionJob>(&started.outcomes[i].value))
            plan.jobs.append(std::move(*job));
        else
            plan.skipped.append(SkippedSource{started.admitted.at(i), std::get<SkipReason>(started.outcomes[i].value)});
    }
    started.outcomes.clear();
    return plan;
}

// A request whose still image jobs wait for its samples before they get their expected sizes.
struct AwaitingEstimates
{
    PlanContext context;
    ChosenSamples samples;
    QFuture<void> sampling;
    QUuid targetID;
    QList<QUrl> jobSources; // the standardised first source of each still image job
};

// The previews of a whole replan, and the requests whose expected sizes are still to come.
struct PlannedStage
{
    Previews previews;
    std::vector<AwaitingEstimates> awaiting;
};

// Plans the requests. With `samplesLater`, no sample is taken: a request that samples leaves its
// still images' expected sizes to estimatesOf(), the others have theirs; without it the samples
// are taken while the rest is planned.
PlannedStage planStage(const QList<PlanRequest> &requests, const QList<QUrl> &claimed, bool ignoreFreshness,
                       std::stop_token stop, bool samplesLater)
{
    auto claims = std::make_shared<PathClaims>();
    for (const QUrl &url : claimed)
        claims->claim(url.toLocalFile());

    // Every video and audio source once, however many targets plan it.
    QList<QUrl> mediaSources;
    QSet<QUrl> seen;
    for (const PlanRequest &request : requests) {
        for (const SourceFile &source : request.sources) {
            if ((source.kind == InputKind::video || source.kind == InputKind::audio)
                && !seen.contains(standardizedURL(source.url))) {
                seen.insert(standardizedURL(source.url));
                mediaSources.append(source.url);
            }
        }
    }
    QHash<QUrl, MediaFacts> media;
    if (!mediaSources.isEmpty()) {
        const QHash<QUrl, MediaFacts> probed = MediaFacts::probeAll(mediaSources, copiedAtOnce(requests));
        for (auto it = probed.cbegin(); it != probed.cend(); ++it)
            media.insert(standardizedURL(it.key()), it.value());
    }
    // Image headers are read once per call, however many targets plan the same source.
    auto probes = std::make_shared<ImageProbes>();

    // The previews are made while each request's samples are still being taken (or before any
    // is); the jobs' expected sizes are filled in once the samples are in. Every request's samples
    // run side by side, and the next request is planned meanwhile.
    PlannedStage stage;
    for (const PlanRequest &request : requests) {
        if (stop.stop_requested())
            break;
        StartedRequest started = startRequest(request, claims, ignoreFreshness, media, probes, samplesLater);
        // A request with nothing to sample, or that takes no samples at all (the table alone gives
        // its sizes), has its estimates at once, each job's in place: no table of them is made.
        const bool waits = started.estimates && request.samplesSizes
                           && !(samplesLater && started.samples.isEmpty());
        if (started.estimates && !waits)
            started.sampling.waitForFinished();
        AwaitingEstimates awaiting{std::move(started.context), std::move(started.samples), std::move(started.sampling),
                                   request.targetID, {}};
        const auto storeJob = [&](ConversionJob &job) {
            if (job.sources.isEmpty())
                return;
            if (started.estimates && !waits)
                estimateStillSize(job, awaiting.context);
            const QList<SourceFile> sources = job.sources; // shared, not copied
            const QString mergedName = sources.size() > 1 ? job.output.url.fileName() : QString();
            const QUrl first = standardizedURL(sources.constFirst().url);
            if (waits && job.kind != InputKind::video && job.kind != InputKind::audio)
                awaiting.jobSources.append(first);
            // The job moves into its preview: a copy of each of thousands of jobs, with its
            // recipe, would be made and dropped at once.
            stage.previews[first].insert(request.targetID, QueueItemPreview::job(std::move(job)));
            for (qsizetype i = 1; i < sources.size(); ++i)
                store(stage.previews, sources.at(i), request.targetID, QueueItemPreview::merged(mergedName));
        };
        for (ConversionJob &job : started.plan.jobs)
            storeJob(job);
        // Each planned source's outcome goes to its preview from where it was made.
        for (qsizetype i = 0; i < started.outcomes.size(); ++i) {
            if (ConversionJob *job = std::get_if<ConversionJob>(&started.outcomes[i].value))
                storeJob(*job);
        }
        for (const SkippedSource &skipped : std::as_const(started.plan.skipped))
            store(stage.previews, skipped.source, request.targetID, QueueItemPreview::skipped(skipped.reason));
        for (qsizetype i = 0; i < started.outcomes.size(); ++i) {
            if (const SkipReason *reason = started.outcomes.at(i).skipReason())
                store(stage.previews, started.admitted.at(i), request.targetID, QueueItemPreview::skipped(*reason));
        }
        if (waits)
            stage.awaiting.push_back(std::move(awaiting));
    }
    return stage;
}

// The expected sizes of the still image jobs that waited for samples: takes the samples not taken
// yet, all side by side, and waits for them. A stop cancels the samples not begun; the sizes then
// come from those that were taken.
Estimates estimatesOf(std::vector<AwaitingEstimates> &awaiting, const Previews &previews, std::stop_token stop)
{
    for (AwaitingEstimates &waits : awaiting) {
        if (!waits.samples.isEmpty())
            waits.sampling = waits.samples.take();
    }
    {
        std::stop_callback cancelling(stop, [&awaiting] {
            for (AwaitingEstimates &waits : awaiting)
                waits.sampling.cancel();
        });
        for (AwaitingEstimates &waits : awaiting)
            waits.sampling.waitForFinished();
    }
    Estimates estimates;
    for (AwaitingEstimates &waits : awaiting) {
        for (const QUrl &source : std::as_const(waits.jobSources)) {
            const auto found = previews.constFind(source);
            if (found == previews.cend())
                continue;
            const auto preview = found->constFind(waits.targetID);
            if (preview == found->cend())
                continue;
            if (const ConversionJob *planned = preview->plannedJob()) {
                ConversionJob estimated = *planned;
                estimateStillSize(estimated, waits.context);
                estimates[source].insert(waits.targetID, estimated.estimatedBytes);
            }
        }
    }
    return estimates;
}

} // namespace

ConversionPlan planRequest(const PlanRequest &request, const std::shared_ptr<PathClaims> &claims,
                           bool ignoreFreshness, const QHash<QUrl, MediaFacts> &media,
                           const std::shared_ptr<ImageProbes> &probes)
{
    StartedRequest started = startRequest(request, claims, ignoreFreshness, media, probes);
    started.sampling.waitForFinished();
    ConversionPlan plan = wholePlan(started);
    if (started.estimates) {
        for (ConversionJob &job : plan.jobs)
            estimateStillSize(job, started.context);
    }
    return plan;
}

void applyEstimates(Previews &previews, const Estimates &estimates)
{
    for (auto source = estimates.cbegin(); source != estimates.cend(); ++source) {
        const auto found = previews.find(source.key());
        if (found == previews.end())
            continue;
        for (auto target = source->cbegin(); target != source->cend(); ++target) {
            const auto preview = found->find(target.key());
            if (preview == found->end())
                continue;
            if (const ConversionJob *planned = preview->plannedJob()) {
                ConversionJob estimated = *planned;
                estimated.estimatedBytes = target.value();
                *preview = QueueItemPreview::job(std::move(estimated));
            }
        }
    }
}

Previews plan(const QList<PlanRequest> &requests, const QList<QUrl> &claimed, bool ignoreFreshness,
              std::stop_token stop)
{
    PlannedStage stage = planStage(requests, claimed, ignoreFreshness, stop, false);
    // A stop leaves the requests begun whole, their estimates included.
    applyEstimates(stage.previews, estimatesOf(stage.awaiting, stage.previews, {}));
    return std::move(stage.previews);
}

namespace {

// Runs `work` on the main thread with `value`, through the application object, which outlives
// every receiver; whether the receiver still exists is asked there, where it lives. Nothing once
// the application is going away.
template<typename Value>
void deliver(const QPointer<QObject> &target, std::function<void(Value)> work, Value value, bool releaseAfter)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || shutdown().stop_requested())
        return;
    QMetaObject::invokeMethod(
        application,
        [target, work = std::move(work), value = std::move(value), releaseAfter]() mutable {
            if (target)
                work(std::move(value));
            // The size samples decoded pictures on several threads; what they freed goes back
            // to the system rather than staying with the program until a run ends. It is
            // given back a moment after the plan has been taken in: the trim holds the
            // allocator's arenas, and every allocation the main thread makes to show the plan
            // would wait for it; a program that quits meanwhile does not wait for it at all.
            // Without samples there is little to give back, and the trim would only hold up
            // a run that starts meanwhile.
            if (releaseAfter && !shutdown().stop_requested()) {
                QTimer::singleShot(kReleaseAfterPlan, QCoreApplication::instance(), [] {
                    if (!shutdown().stop_requested())
                        planningPool().start([] { ImageLibrary::releaseMemory(); });
                });
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void SamplesGate::open()
{
    {
        std::lock_guard locker(m_lock);
        m_open = true;
    }
    m_opened.notify_all();
}

bool SamplesGate::isOpen() const
{
    std::lock_guard locker(m_lock);
    return m_open;
}

bool SamplesGate::wait(std::stop_token stop)
{
    std::unique_lock locker(m_lock);
    return m_opened.wait(locker, stop, [this] { return m_open; });
}

void planInBackground(QList<PlanRequest> requests, QList<QUrl> claimed, bool ignoreFreshness, std::stop_token stop,
                      QObject *receiver, std::function<void(Previews)> done,
                      std::function<void(Estimates)> estimated, std::shared_ptr<SamplesGate> samplesGate)
{
    QPointer<QObject> target(receiver);
    const bool samples = std::any_of(requests.cbegin(), requests.cend(),
                                     [](const PlanRequest &request) { return request.samplesSizes; });
    planningPool().start([requests = std::move(requests), claimed = std::move(claimed), ignoreFreshness,
                          stop = std::move(stop), target, done = std::move(done), estimated = std::move(estimated),
                          samplesGate = std::move(samplesGate), samples]() mutable {
        // Stops when the caller cancels or the application ends, whichever comes first.
        std::stop_source either;
        std::stop_callback byCaller(stop, [&either] { either.request_stop(); });
        std::stop_callback byShutdown(shutdown().get_token(), [&either] { either.request_stop(); });
        if (!estimated) {
            deliver(target, std::move(done), plan(requests, claimed, ignoreFreshness, either.get_token()), samples);
            return;
        }
        // The plan goes out before any sample is taken, so that the samples neither hold it up
        // nor take the processors while it is made; the expected sizes follow.
        PlannedStage stage = planStage(requests, claimed, ignoreFreshness, either.get_token(), true);
        std::vector<AwaitingEstimates> awaiting = std::move(stage.awaiting);
        // The previews go to the caller; the estimates are made from a copy of the jobs they wait for.
        Previews waiting;
        for (const AwaitingEstimates &waits : awaiting) {
            for (const QUrl &source : waits.jobSources) {
                const auto found = stage.previews.constFind(source);
                if (found == stage.previews.cend())
                    continue;
                if (const auto preview = found->constFind(waits.targetID); preview != found->cend())
                    waiting[source].insert(waits.targetID, *preview);
            }
        }
        deliver(target, std::move(done), std::move(stage.previews), false);
        // The samples start once the plan is on screen; stopped meanwhile, the call takes none.
        if (samplesGate && !awaiting.empty() && !samplesGate->wait(either.get_token())) {
            deliver(target, std::move(estimated), Estimates{}, false);
            return;
        }
        deliver(target, std::move(estimated), estimatesOf(awaiting, waiting, either.get_token()),
                samples && !awaiting.empty());
    });
}

} // namespace Tamble::ConversionPlanner
