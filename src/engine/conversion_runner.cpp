#include "engine/conversion_runner.h"

#include "engine/kind_gate.h"
#include "engine/work_clock.h"
#include "pipelines/media/video_bitrate_solver.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "pipelines/work_threads.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/log.h"
#include "platform/process_activity.h"
#include "platform/trash.h"
#include "recipes/failure_cause.h"
#include "recipes/image_formats.h"
#include "shared/playable_media.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble {
namespace {

using Clock = std::chrono::steady_clock;

// How long a media run goes before it holds off sleep (see DeferredHold).
constexpr std::chrono::milliseconds kSleepHoldDelay{2000};

// Every job's work runs here, apart from the run that started it, so that work that outlives its
// time limit never holds up a run. Never destroyed: stray work must not meet torn-down statics.
QThreadPool &workPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

struct FirstAnswer;

// What job races report to their run, and how the run is woken for them.
struct Channel
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<FirstAnswer>> granted; // admitted by the kind gate
    std::deque<std::shared_ptr<FirstAnswer>> settled; // in the order their answers came
    bool stopRequested = false;

    void post(std::deque<std::shared_ptr<FirstAnswer>> Channel::*queue, std::shared_ptr<FirstAnswer> race)
    {
        {
            std::lock_guard locker(lock);
            (this->*queue).push_back(std::move(race));
        }
        wake.notify_all();
    }
};

// One job's race between its work and its time limit: exactly one answer is taken. The work can
// also claim the answer before it changes anything the user sees; a limit that passes after that
// waits for the work's own answer, and work that finds the answer already taken changes nothing.
// Shared by the run and the work, so it outlives whichever lets go last.
struct FirstAnswer : std::enable_shared_from_this<FirstAnswer>
{
    FirstAnswer(int index, ConversionJob job, double limit, std::shared_ptr<Channel> channel)
        : index(index), job(std::move(job)), limit(limit), channel(std::move(channel))
    {
    }

    const int index;
    const ConversionJob job;
    const double limit; // seconds
    const std::shared_ptr<Channel> channel;
    std::stop_source workStop;

    // The run's own bookkeeping, touched only by the run's thread.
    std::optional<double> deadline; // on the work clock, from the job's admission
    bool ceilingPassed = false;
    // The job's place in line at the kind gate, and then its slot.
    KindGate::Ticket ticket = 0;
    bool started = false;

    // Who answers: the work itself; its time limit, which yields to work that has begun placing
    // its output; or a stopped run's grace, which yields to nothing.
    enum class From { work, ceiling, stop };

    // Takes the answer unless one was taken.
    bool settle(ConversionOutcome outcome, From from)
    {
        {
            std::lock_guard locker(lock);
            if (isSettled || (from == From::ceiling && workFinishing))
                return false;
            isSettled = true;
            answer = std::move(outcome);
            settledFlag.store(true);
        }
        // A progress report under way finishes before the answer is passed on, so nothing of this
        // job is reported after its end.
        { std::lock_guard barrier(progressLock); }
        channel->post(&Channel::settled, shared_from_this());
        return true;
    }

    bool claimForWork()
    {
        std::lock_guard locker(lock);
        if (isSettled)
            return false;
        workFinishing = true;
        return true;
    }

    void forwardProgress(double fraction, const ConversionRunner::EventCallback &onEvent)
    {
        std::lock_guard locker(progressLock);
        if (!settledFlag.load() && onEvent)
            onEvent(ConversionRunner::FileEvent::progressed(job.id, fraction));
    }

    bool isPlacing()
    {
        std::lock_guard locker(lock);
        return workFinishing && !isSettled;
    }

    ConversionOutcome takenAnswer()
    {
        std::lock_guard locker(lock);
        return *answer;
    }

private:
    std::mutex lock; // guards the three fields below
    bool isSettled = false;
    bool workFinishing = false;
    std::optional<ConversionOutcome> answer;

    std::mutex progressLock;
    std::atomic<bool> settledFlag{false};
};

// Work that placed its output after its run had already answered for it (a stopped run whose
// grace passed while the output was being placed) takes the placement back: the outputs go and
// the originals it sent to the Trash return, so the disk matches what was reported.
void takeBackLatePlacement(const ConversionJob &job, const ConversionResult &result)
{
    qCWarning(Log::convert).noquote() << QStringLiteral("An output was placed after its run had stopped; it is taken back");
    for (const QUrl &output : result.outputs)
        QFile::remove(output.toLocalFile());
    if (job.sources.size() != 1)
        return;
    const QString original = job.sources.constFirst().url.toLocalFile();
    for (const QUrl &trashed : result.trashed) {
        if (auto restored = Trash::restore(trashed.toLocalFile(), original); !restored)
            qCCritical(Log::convert).noquote()
                << QStringLiteral("Could not put back the original: %1").arg(restored.error().localizedDescription());
    }
}

QString lastComponent(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

std::optional<QDateTime> modificationDate(const QString &path)
{
    struct stat st {};
    if (::stat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

} // namespace

ConversionRunner::Budget ConversionRunner::Budget::forThisMachine()
{
    // Each job's libraries get a share of the processors instead of a pool as large as the
    // machine: one single-threaded job per processor converts a batch of images fastest and in
    // the least memory, as libvips' own tools do when run side by side.
    const int processors = std::max(QThread::idealThreadCount(), 1);
    Budget budget;
    budget.maxConcurrentFiles = std::max(processors, 2);
    budget.perFileTimeout = 60;
    budget.processors = processors;
    budget.encoderMemory = qint64(1) << 30;
    return budget;
}

qint64 ConversionRunner::encoderMemory(const ConversionJob &job)
{
    if (job.outputKind() != InputKind::image || job.rendersPDFToImages() || !job.pixelWidth || !job.pixelHeight)
        return 0;
    // What libaom and x265 hold for one still picture, measured on camera photos through libheif;
    // the other encoders hold little beyond the picture's rows.
    const QString type = job.outputType.identifier();
    const qint64 bytesPerPixel = type == UTType::avif().identifier() ? 36 : type == UTType::heic().identifier() ? 30 : 0;
    return bytesPerPixel * std::max(*job.pixelWidth, 0) * std::max(*job.pixelHeight, 0);
}

ConversionRunner::ConversionRunner(Budget budget, ConversionExecutor executor)
    : ConversionRunner(budget, [executor = std::move(executor)](const ConversionJob &job,
                                                               const JobWork::Progress &onProgress,
                                                               std::stop_token stop,
                                                               const JobWork::MayFinish &mayFinish) {
          return performJob(executor, job, onProgress, std::move(stop), mayFinish);
      })
{
}

ConversionRunner::ConversionRunner(Budget budget, Work work) : m_budget(budget), m_work(std::move(work))
{
    m_budget.maxConcurrentFiles = std::max(m_budget.maxConcurrentFiles, 1);
}

namespace {

// Seconds of encoding per picture element, with a wide margin over what a four-core machine
// measures (HEVC at 4K and 30 frames per second runs at about 19 times the clip's length there).
double encodeSecondsPerPixel(VideoPipeline::CodecType codec)
{
    using C = VideoPipeline::CodecType;
    switch (codec) {
    case C::hevc:
    case C::hevcWithAlpha: return 2.5e-7;
    case C::h264: return 7.5e-8;
    case C::proRes422Proxy:
    case C::proRes422LT:
    case C::proRes422:
    case C::proRes422HQ:
    case C::proRes4444:
    case C::jpeg: return 4e-8;
    }
    return 2.5e-7;
}

// The limit of a video job: reading and writing take up to 8 times the clip's length, a re-encode
// adds what its pictures cost the encoder, and a byte budget allows every encode of its search.
double videoTimeout(const ConversionJob &job)
{
    if (!job.mediaFacts)
        return 120.0;
    const MediaFacts &facts = *job.mediaFacts;
    double perSecond = 8;
    const VideoPlan::Video *video = job.videoPlan ? job.videoPlan->mode.reencoded() : nullptr;
    if (video) {
        const double rate = video->frameRateCap ? double(*video->frameRateCap)
                            : facts.nominalFrameRate > 0 ? double(facts.nominalFrameRate)
                                                         : 30.0;
        const double pixelsPerSecond = double(std::max(video->width, 1)) * std::max(video->height, 1) * rate;
        double encode = pixelsPerSecond * encodeSecondsPerPixel(VideoPipeline::codecType(video->codec));
        if (video->toneMapToSDR)
            encode *= 1.5;
        perSecond += encode;
    }
    double limit = std::max(facts.durationSeconds * perSecond, 120.0);
    if (video && job.targetBytes)
        limit *= VideoBitrateSolver::maximumEncodes;
    return limit;
}

} // namespace

double ConversionRunner::timeout(const ConversionJob &job) const
{
    if (job.kind == InputKind::video)
        return videoTimeout(job);
    if (job.kind == InputKind::audio)
        return job.mediaFacts ? std::max(job.mediaFacts->durationSeconds * 2, 60.0) : 60.0;
    if (job.rendersPDFToImages()) {
        int pages = 1;
        if (!job.sources.isEmpty())
            pages = std::max(PDFPipeline::pageCount(job.sources.constFirst().url).value_or(1), 1);
        return m_budget.perFileTimeout * std::max(pages / 40.0, 1.0);
    }
    double bytes = 0;
    for (const SourceFile &source : job.sources)
        bytes += double(source.byteSize);
    return m_budget.perFileTimeout * std::max({1.0, job.sources.size() / 10.0, bytes / 30'000'000.0});
}

int ConversionRunner::threadsPerJob(const QList<ConversionJob> &jobs, InputKind kind) const
{
    if (m_budget.processors < 1)
        return 0;
    // A video or sound encoder takes its thread count when it opens and keeps it to the end; cut
    // to the share of a batch's many images, it would crawl on alone long after they are done.
    // So the kinds the gate holds to a few at once share the processors among themselves, while
    // images and PDFs share them among everything that can convert at once.
    const bool gated = KindGate::limit(kind).has_value();
    std::map<InputKind, qsizetype> counts;
    for (const ConversionJob &job : jobs)
        ++counts[job.kind];
    qsizetype atOnce = 0;
    for (const auto &[each, count] : counts) {
        const auto limit = KindGate::limit(each);
        if (!gated || limit)
            atOnce += std::min<qsizetype>(count, limit.value_or(count));
    }
    atOnce = std::clamp<qsizetype>(atOnce, 1, m_budget.maxConcurrentFiles);
    const int share = std::max(int(m_budget.processors / atOnce), 1);
    // A picture's workers beyond the few that help its decode only wait (see WorkThreads).
    static_assert(kThreadsThatHelpAnImage == WorkThreads::kThreadsThatHelpAPicture);
    if (kind == InputKind::image)
        return std::min(share, kThreadsThatHelpAnImage);
    return share;
}

std::map<InputKind, int> ConversionRunner::threadShares(const QList<ConversionJob> &jobs) const
{
    std::map<InputKind, int> shares;
    for (const InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio})
        shares[kind] = threadsPerJob(jobs, kind);
    return shares;
}

void ConversionRunner::append(const QList<ConversionJob> &jobs, const QList<SkippedSource> &skipped)
{
    std::lock_guard locker(m_lock);
    m_appended += jobs;
    m_appendedSkips += skipped;
}

RunSummary ConversionRunner::run(QList<ConversionJob> jobs, QList<SkippedSource> plannedSkips, const QUuid &batchID,
                                 const ProgressCallback &onProgress, const EventCallback &onEvent, std::stop_token stop)
{
    if (jobs.isEmpty())
        return RunSummary{batchID, {}, plannedSkips, false};

    const bool convertsMedia = std::any_of(jobs.cbegin(), jobs.cend(), [](const ConversionJob &job) {
        return job.kind == InputKind::video || job.kind == InputKind::audio;
    });
    auto takeAppended = [&] {
        std::lock_guard locker(m_lock);
        jobs += m_appended;
        plannedSkips += m_appendedSkips;
        m_appended.clear();
        m_appendedSkips.clear();
    };
    takeAppended();
    // Sized for the jobs the run holds; jobs that join later size it again.
    std::map<InputKind, int> threadShares = this->threadShares(jobs);
    // Media runs hold off sleep; one that ends within moments (a stream copy) takes no hold.
    std::optional<DeferredHold> activity;
    if (convertsMedia) {
        activity.emplace(kSleepHoldDelay,
                         [] { return std::make_shared<ProcessActivity>(QStringLiteral("Converting media")); });
    }

    auto report = [&](const FileEvent &event) {
        if (onEvent)
            onEvent(event);
    };

    auto channel = std::make_shared<Channel>();
    std::stop_callback onStop(stop, [channel] {
        {
            std::lock_guard locker(channel->lock);
            channel->stopRequested = true;
        }
        channel->wake.notify_all();
    });

    std::vector<std::shared_ptr<FirstAnswer>> inFlight;
    std::map<int, JobOutcome> outcomes;
    int completed = 0;
    qint64 savedBytes = 0;
    double estimateFactor = 1.0;
    bool cancelled = false;
    bool stopForwarded = false;
    std::optional<Clock::time_point> stoppedAt;
    bool graceSpent = false;
    const auto stopGrace = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_budget.stopGrace));

    // Output folders that do not exist yet when a job is handed out are this run's to make; those
    // that end the run without a file go again, so a run that placed nothing there leaves no empty
    // folder beside the sources.
    QSet<QString> foldersToMake;
    auto noteMissingFolders = [&](const ConversionJob &job) {
        QString folder = QFileInfo(job.output.url.toLocalFile()).absolutePath();
        while (!folder.isEmpty() && folder != u'/' && !foldersToMake.contains(folder) && !FileOps::exists(folder)) {
            foldersToMake.insert(folder);
            folder = QFileInfo(folder).absolutePath();
        }
    };

    // Jobs are handed out in list order, as many at once as the budget allows, and no more of them
    // than the still encoders' memory bound holds (one alone always goes). A job that has to wait
    // for that memory lets the jobs behind it go first, and goes before them once it fits.
    qsizetype next = 0;
    std::vector<qsizetype> waitingForMemory; // in list order, every one before `next`
    qint64 encodersHeld = 0;
    std::map<int, qint64> encoderShares;
    const auto fits = [&](qsizetype index) {
        const qint64 share = encoderMemory(jobs.at(index));
        return m_budget.encoderMemory <= 0 || share == 0 || encodersHeld == 0
               || encodersHeld + share <= m_budget.encoderMemory;
    };
    const auto slotFree = [&] { return qsizetype(inFlight.size()) < m_budget.maxConcurrentFiles; };
    auto hand = [&](int index) {
        if (m_budget.encoderMemory > 0) {
            encoderShares[index] = encoderMemory(jobs.at(index));
            encodersHeld += encoderShares[index];
        }
        noteMissingFolders(jobs.at(index));
        auto race = std::make_shared<FirstAnswer>(index, jobs.at(index), timeout(jobs.at(index)), channel);
        if (stopForwarded)
            race->workStop.request_stop();
        inFlight.push_back(race);
        race->ticket =
            KindGate::shared().acquire(race->job.kind, [race] { race->channel->post(&Channel::granted, race); });
    };
    auto handOut = [&] {
        for (auto waiting = waitingForMemory.begin(); waiting != waitingForMemory.end() && slotFree();) {
            if (fits(*waiting)) {
                hand(int(*waiting));
                waiting = waitingForMemory.erase(waiting);
            } else {
                ++waiting;
            }
        }
        for (; next < jobs.size() && slotFree(); ++next) {
            if (fits(next))
                hand(int(next));
            else
                waitingForMemory.push_back(next);
        }
    };

    // A job still waiting at the gate leaves the line with this answer; when the gate has just
    // granted it its slot, it starts, and its own work sees the stop instead.
    auto leaveGate = [&](const std::shared_ptr<FirstAnswer> &race, SkipReason reason) {
        if (race->started || !KindGate::shared().withdraw(race->job.kind, race->ticket))
            return;
        race->started = true; // never will
        race->settle(ConversionOutcome::skipped(std::move(reason)), FirstAnswer::From::ceiling);
    };

    auto startWork = [&](const std::shared_ptr<FirstAnswer> &race) {
        race->started = true;
        report(FileEvent::started(race->job.id));
        race->deadline = WorkClock::now() + race->limit;
        KindGate::shared().holdUntil(race->job.kind, race->ticket, *race->deadline + m_budget.strayGrace);
        workPool().start([race, work = m_work, onEvent, share = threadShares[race->job.kind]] {
            const WorkThreads::Scope threads(share);
            const auto progress = [&race, &onEvent](double fraction) { race->forwardProgress(fraction, onEvent); };
            const auto mayFinish = [&race] { return race->claimForWork(); };
            const auto outcome = work(race->job, progress, race->workStop.get_token(), mayFinish);
            const ConversionOutcome answer = outcome.value_or(ConversionOutcome::skipped(SkipReason::cancelled()));
            if (!race->settle(answer, FirstAnswer::From::work)) {
                if (const ConversionResult *late = answer.result())
                    takeBackLatePlacement(race->job, *late);
            }
            // The slot is given back only now that the work has really stopped, also when its
            // answer was given long ago by the time limit (unless the gate took it back meanwhile).
            KindGate::shared().release(race->job.kind, race->ticket);
        });
    };

    auto finish = [&](const std::shared_ptr<FirstAnswer> &race) {
        inFlight.erase(std::find(inFlight.begin(), inFlight.end(), race));
        // Its encoder's share goes back once the job has an answer; work that outlived its limit
        // may still hold memory, as it holds its processors, until it stops.
        if (const auto share = encoderShares.find(race->index); share != encoderShares.end()) {
            encodersHeld -= share->second;
            encoderShares.erase(share);
        }
        const ConversionOutcome outcome = race->takenAnswer();
        report(FileEvent::finished(race->job.id, outcome));
        outcomes.insert_or_assign(race->index, JobOutcome{race->job, outcome});
        if (cancelled)
            return;
        ++completed;
        if (const ConversionResult *result = outcome.result()) {
            savedBytes += std::max<qint64>(result->sourceBytes - result->outputBytes, 0);
            const auto &estimate = race->job.estimatedBytes;
            if (estimate && *estimate > 0 && result->outputBytes > 0) {
                const double ratio = double(result->outputBytes) / double(*estimate);
                if (ratio > 0.1 && ratio < 10)
                    estimateFactor = ratio;
            }
        }
        {
            std::lock_guard locker(m_lock);
            if (!m_appended.isEmpty()) {
                jobs += m_appended;
                plannedSkips += m_appendedSkips;
                m_appended.clear();
                m_appendedSkips.clear();
                threadShares = this->threadShares(jobs);
            }
        }
        if (onProgress)
            onProgress(Progress{completed, int(jobs.size()), savedBytes, estimateFactor});
        if (stop.stop_requested()) {
            cancelled = true;
            return;
        }
        handOut();
    };

    handOut();

    while (!inFlight.empty()) {
        std::deque<std::shared_ptr<FirstAnswer>> granted;
        std::deque<std::shared_ptr<FirstAnswer>> settled;
        bool stopNow = false;
        {
            // Limits count on the work clock, which runs at most as fast as the wall clock: the
            // run wakes when the nearest could pass and looks again, often enough to follow the
            // machine's load.
            std::optional<double> nearest;
            bool waiters = false;
            for (const auto &race : inFlight) {
                if (race->deadline && !race->ceilingPassed && (!nearest || *race->deadline < *nearest))
                    nearest = race->deadline;
                if (!race->started) {
                    waiters = true;
                    const auto overdue = KindGate::shared().nextOverdue(race->job.kind);
                    if (overdue && (!nearest || *overdue < *nearest))
                        nearest = overdue;
                }
            }
            std::optional<Clock::time_point> earliest;
            if (nearest) {
                const double ahead = std::clamp(*nearest - WorkClock::now(), 0.01, 0.25);
                earliest = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead));
            } else if (waiters) {
                // A slot's holder may be work of another run that has not started its clock yet.
                earliest = Clock::now() + std::chrono::seconds(1);
            }
            if (stoppedAt && !graceSpent && (!earliest || *stoppedAt + stopGrace < *earliest))
                earliest = *stoppedAt + stopGrace;
            std::unique_lock locker(channel->lock);
            const auto ready = [&] {
                return !channel->granted.empty() || !channel->settled.empty()
                       || (channel->stopRequested && !stopForwarded);
            };
            if (earliest)
                channel->wake.wait_until(locker, *earliest, ready);
            else
                channel->wake.wait(locker, ready);
            granted.swap(channel->granted);
            settled.swap(channel->settled);
            stopNow = channel->stopRequested;
        }

        // Cancelling the run reaches every job at once; the run itself notices it when the next
        // job finishes.
        if (stopNow && !stopForwarded) {
            stopForwarded = true;
            stoppedAt = Clock::now();
            for (const auto &race : inFlight)
                race->workStop.request_stop();
        }
        for (const auto &race : granted)
            startWork(race);
        const Clock::time_point now = Clock::now();
        const double worked = WorkClock::now();
        // A job waiting for a slot waits as long as the slot's holder is within its own limit and
        // grace; its own limit starts only when it is admitted. A holder that outlived both loses
        // its slot to the next in line. Only a stop, or a holder that keeps its slot because too
        // much stuck work already goes on, sends a waiter away.
        for (const auto &race : inFlight) {
            if (race->started)
                continue;
            if (stopForwarded)
                leaveGate(race, SkipReason::cancelled());
            else if (KindGate::shared().reclaimOverdue(race->job.kind, worked))
                leaveGate(race, SkipReason::timedOut());
        }
        // Stopped work is waited for a little, so that a run returns with its jobs' staging
        // files gone; work that does not heed the stop gets its answer without it (and, should it
        // end later, finds the answer taken and changes nothing).
        if (stoppedAt && !graceSpent && *stoppedAt + stopGrace <= now) {
            graceSpent = true;
            for (const auto &race : inFlight) {
                if (!race->started)
                    continue;
                // A placement still under way (a move or a trash hanging on a dead network mount,
                // say) does not hold the stop: it is reported as stopped, and the work takes back
                // whatever it still places.
                if (race->isPlacing()) {
                    qCWarning(Log::convert).noquote()
                        << QStringLiteral("Placing an output did not finish within the stop's grace");
                    race->settle(ConversionOutcome::skipped(SkipReason::cancelled()), FirstAnswer::From::stop);
                } else {
                    race->settle(ConversionOutcome::skipped(SkipReason::cancelled()), FirstAnswer::From::ceiling);
                }
            }
        }
        for (const auto &race : inFlight) {
            if (race->deadline && !race->ceilingPassed && *race->deadline <= worked) {
                race->ceilingPassed = true;
                // The answer is timedOut at once; the work is told to stop but not waited for.
                if (race->settle(ConversionOutcome::skipped(SkipReason::timedOut()), FirstAnswer::From::ceiling))
                    race->workStop.request_stop();
            }
        }
        for (const auto &race : settled)
            finish(race);
    }

    if (cancelled) {
        const auto skip = [&](qsizetype index) {
            const ConversionOutcome outcome = ConversionOutcome::skipped(SkipReason::cancelled());
            outcomes.insert_or_assign(int(index), JobOutcome{jobs.at(index), outcome});
            report(FileEvent::finished(jobs.at(index).id, outcome));
        };
        for (const qsizetype index : waitingForMemory)
            skip(index);
        for (qsizetype index = next; index < jobs.size(); ++index)
            skip(index);
    }

    // Deepest first; a folder that holds anything, a late staging file included, stays.
    QStringList made(foldersToMake.cbegin(), foldersToMake.cend());
    std::sort(made.begin(), made.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(made))
        ::rmdir(FileName::encode(folder).constData());

    RunSummary summary;
    summary.batchID = batchID;
    for (auto &[index, outcome] : outcomes)
        summary.outcomes.append(std::move(outcome));
    summary.plannedSkips = plannedSkips;
    summary.cancelled = cancelled;
    activity.reset();
    {
        std::lock_guard locker(m_lock);
        m_appended.clear();
        m_appendedSkips.clear();
    }
    return summary;
}

std::optional<ConversionOutcome> ConversionRunner::performJob(const ConversionExecutor &executor,
                                                              const ConversionJob &job,
                                                              const JobWork::Progress &onProgress,
                                                              std::stop_token stop,
                                                              const JobWork::MayFinish &mayFinish)
{
    if (job.sources.isEmpty())
        return ConversionOutcome::skipped(SkipReason::ioFailure(QString()));
    const SourceFile &source = job.sources.constFirst();
    const auto modified = modificationDate(source.url.toLocalFile());
    if (!modified) {
        // Gone since it was added, or no longer readable: the file system says which.
        return ConversionOutcome::skipped(
            FailureCause::reading(source.url.toLocalFile()).value_or(SkipReason::ioFailure(lastComponent(source.url))));
    }
    if (!source.modifiedAt || *source.modifiedAt != *modified)
        qCInfo(Log::convert) << "Source changed after planning; converting the current contents";

    auto outcome = executor.execute(job, onProgress, std::move(stop), mayFinish);
    if (outcome)
        return *outcome;
    if (outcome.error().isCancellation())
        return std::nullopt;
    return ConversionOutcome::skipped(skipReason(outcome.error(), job));
}

SkipReason ConversionRunner::skipReason(const ConversionExecutor::Error &error, const ConversionJob &job)
{
    const SourceFile &source = job.sources.constFirst();
    const QString name = lastComponent(source.url);
    // The pipelines only say which side failed; the file system says why.
    const auto readCause = [&] { return FailureCause::reading(source.url.toLocalFile()); };
    const auto writeCause = [&]() -> std::optional<SkipReason> {
        const QString output = job.output.url.toLocalFile();
        if (output.isEmpty())
            return std::nullopt;
        return FailureCause::writing(QFileInfo(output).path(), job.estimatedBytes.value_or(0));
    };
    if (const auto *failure = std::get_if<ConversionExecutor::Failure>(&error.value)) {
        using F = ConversionExecutor::Failure;
        if (std::holds_alternative<F::UnreadableSource>(failure->value)) {
            if (const auto cause = readCause())
                return *cause;
            // A PDF that opens but whose pages cannot be drawn is damaged.
            return source.kind == InputKind::pdf ? SkipReason::corruptSource() : SkipReason::ioFailure(name);
        }
        if (std::holds_alternative<F::VerificationFailed>(failure->value))
            return SkipReason::ioFailure(QStringLiteral("verification"));
        if (const auto *write = std::get_if<F::WriteFailed>(&failure->value))
            return write->reason;
        const InputKind kind = std::get<F::NoPipelineForKind>(failure->value).kind;
        const QString kindName = Tamble::name(kind);
        qCCritical(Log::convert).noquote() << QStringLiteral("No pipeline for %1").arg(kindName);
        return SkipReason::ioFailure(kindName);
    }
    if (const auto *image = std::get_if<ImagePipeline::Failure>(&error.value)) {
        switch (*image) {
        case ImagePipeline::Failure::unreadable:
        case ImagePipeline::Failure::undecodable:
            if (const auto cause = readCause())
                return *cause;
            if (isReadableImageType(source.type))
                return SkipReason::corruptSource();
            return SkipReason::unreadableFormat(source.type.identifier());
        case ImagePipeline::Failure::unwritable:
        case ImagePipeline::Failure::encodeFailed:
            return writeCause().value_or(SkipReason::ioFailure(name));
        case ImagePipeline::Failure::cancelled:
            return SkipReason::ioFailure(name);
        }
    }
    if (const auto *media = std::get_if<VideoPipeline::Failure>(&error.value)) {
        using V = VideoPipeline::Failure;
        if (const auto *undecodable = std::get_if<V::Undecodable>(&media->value)) {
            if (undecodable->codec)
                return SkipReason::unreadableFormat(*undecodable->codec);
            return readCause().value_or(SkipReason::corruptSource());
        }
        if (std::holds_alternative<V::Unreadable>(media->value)) {
            if (const auto cause = readCause())
                return *cause;
            if (isPlayableMedia(source.type))
                return SkipReason::corruptSource();
            return SkipReason::unreadableFormat(source.type.identifier());
        }
        if (std::holds_alternative<V::Damaged>(media->value))
            return SkipReason::corruptSource();
        if (std::holds_alternative<V::DrmProtected>(media->value))
            return SkipReason::drmProtected();
        if (std::holds_alternative<V::NoVideoTrack>(media->value))
            return SkipReason::noVideoTrack();
        if (std::holds_alternative<V::NoAudioTrack>(media->value))
            return SkipReason::noAudioTrack();
        if (std::holds_alternative<V::Unwritable>(media->value))
            return writeCause().value_or(SkipReason::ioFailure(name));
        if (std::holds_alternative<V::Cancelled>(media->value))
            return SkipReason::cancelled();
        const QString &message = std::get<V::EncodeFailed>(media->value).message;
        qCCritical(Log::convert).noquote() << QStringLiteral("Media encode failed: %1").arg(message);
        return writeCause().value_or(SkipReason::ioFailure(name));
    }
    if (const auto *pdf = std::get_if<PDFPipeline::Failure>(&error.value)) {
        switch (*pdf) {
        case PDFPipeline::Failure::cancelled:
            return SkipReason::cancelled();
        case PDFPipeline::Failure::tookTooLong:
            return SkipReason::timedOut();
        case PDFPipeline::Failure::locked:
            return SkipReason::encryptedPDF();
        case PDFPipeline::Failure::unreadable:
            // It opens, yet cannot be made sense of: the document is damaged (or, for a merge,
            // pictures none of which could be read, like any picture that fails to decode).
            return readCause().value_or(SkipReason::corruptSource());
        case PDFPipeline::Failure::unwritable:
            return writeCause().value_or(SkipReason::ioFailure(name));
        case PDFPipeline::Failure::diskFull:
            return SkipReason::diskFull();
        }
    }
    if (const auto *system = std::get_if<SystemError>(&error.value))
        return SkipReason::classify(*system, source.url.toLocalFile());
    return SkipReason::cancelled();
}

bool ConversionRunner::waitForAllWork(int msecs)
{
    return workPool().waitForDone(msecs);
}

} // namespace Tamble
