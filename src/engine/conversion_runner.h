#pragma once

#include "engine/conversion_executor.h"
#include "engine/job_work.h"
#include "engine/run_summary.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace Tamble {

// Runs one batch of planned jobs: at most `maxConcurrentFiles` in flight, each admitted by the
// kind gate and raced against its own time limit, every failure turned into a skip reason, and
// one outcome per job in job order. One runner per run; jobs handed in while it runs join it.
class ConversionRunner
{
public:
    struct Budget
    {
        int maxConcurrentFiles = 2; // at least 1
        double perFileTimeout = 60; // seconds, the base limit of image and PDF jobs
        double stopGrace = 10;      // seconds a stopped run waits for its jobs' work to stop
        // The processors the run's jobs share between them; 0 leaves every job's libraries their
        // own default thread pools.
        int processors = 0;
        // Seconds (on the work clock) that work which outlived its limit has to stop before its
        // kind's slot is taken back from it and given to the next job.
        double strayGrace = 30;
        // Bytes the still encoders of AV1 and HEVC pictures (AVIF, HEIC) may hold between them:
        // several hundred megabytes each for a camera photo, so that a batch of them would hold
        // gigabytes at one per processor. A job whose encoder would pass the bound waits for others
        // to end (one alone always runs); 0 sets no bound.
        qint64 encoderMemory = 0;

        // As many jobs as the machine has processors (two at least), the processors shared
        // between them, and a gigabyte for the AV1 and HEVC still encoders.
        static Budget forThisMachine();
        bool operator==(const Budget &) const = default;
    };

    struct FileEvent
    {
        struct Started
        {
            QUuid id;
            bool operator==(const Started &) const = default;
        };
        struct Progressed
        {
            QUuid id;
            double fraction = 0;
            bool operator==(const Progressed &) const = default;
        };
        struct Finished
        {
            QUuid id;
            ConversionOutcome outcome;
            bool operator==(const Finished &) const = default;
        };
        std::variant<Started, Progressed, Finished> value;

        static FileEvent started(QUuid id) { return {Started{id}}; }
        static FileEvent progressed(QUuid id, double fraction) { return {Progressed{id, fraction}}; }
        static FileEvent finished(QUuid id, ConversionOutcome outcome) { return {Finished{id, std::move(outcome)}}; }
        bool operator==(const FileEvent &) const = default;
    };

    // The run's totals, reported once per finished job.
    struct Progress
    {
        int completed = 0;
        int total = 0;           // jobs in the run so far, appended ones included
        qint64 savedBytes = 0;   // over converted jobs, what their outputs saved against their sources
        double estimateFactor = 1.0; // actual over estimated bytes of the latest job with a usable ratio
        bool operator==(const Progress &) const = default;
    };

    // Called on the thread that runs the run.
    using ProgressCallback = std::function<void(const Progress &)>;
    // Called from several threads; must be safe from any of them.
    using EventCallback = std::function<void(const FileEvent &)>;

    // One job's work: its outcome, or none when it was cancelled. `mayFinish` must be asked before
    // the work changes anything beside its staging file.
    using Work = JobWork::Run;

    explicit ConversionRunner(Budget budget, ConversionExecutor executor = ConversionExecutor());
    // With other work than the executor's, for tests of the run itself.
    ConversionRunner(Budget budget, Work work);
    virtual ~ConversionRunner() = default;
    ConversionRunner(const ConversionRunner &) = delete;
    ConversionRunner &operator=(const ConversionRunner &) = delete;

    const Budget &budget() const { return m_budget; }

    // The job's time limit in seconds of the work clock, counted from its admission by the kind
    // gate.
    virtual double timeout(const ConversionJob &job) const;

    // The worker threads a job of the kind may give its libraries in a run of these jobs: the
    // budget's processors divided among the jobs that can convert at once (the kind gate's limits
    // counted); for a gated kind (video, audio), among the gated kinds' jobs alone. An image job
    // gets at most kThreadsThatHelpAnImage. At least 1; 0 when the budget names no processors.
    static constexpr int kThreadsThatHelpAnImage = 2;
    int threadsPerJob(const QList<ConversionJob> &jobs, InputKind kind) const;
    // What a job's encoder is expected to hold while it runs, as `Budget::encoderMemory` counts it.
    static qint64 encoderMemory(const ConversionJob &job);
    std::map<InputKind, int> threadShares(const QList<ConversionJob> &jobs) const;

    // Hands further jobs (and the sources planned away with them) to the run under way.
    void append(const QList<ConversionJob> &jobs, const QList<SkippedSource> &skipped);

    // Runs the jobs and returns when every job that started has an outcome; a stop request
    // cancels the run. Blocks the calling thread; never fails. Work that outlived its time limit
    // may still be winding down afterwards, changing nothing but removing its staging file.
    RunSummary run(QList<ConversionJob> jobs, QList<SkippedSource> plannedSkips, const QUuid &batchID,
                   const ProgressCallback &onProgress, const EventCallback &onEvent, std::stop_token stop = {});

    // One job's work: its outcome, or none when it was cancelled.
    static std::optional<ConversionOutcome> performJob(const ConversionExecutor &executor, const ConversionJob &job,
                                                       const JobWork::Progress &onProgress, std::stop_token stop,
                                                       const JobWork::MayFinish &mayFinish = {});
    // The skip reason for a job's failure.
    static SkipReason skipReason(const ConversionExecutor::Error &error, const ConversionJob &job);

    // Waits until the work of every job in the process has stopped, also work that outlived its
    // time limit, so that a quitting program leaves no staging file behind. False on time-out.
    static bool waitForAllWork(int msecs);

private:
    Budget m_budget;
    Work m_work;
    mutable std::mutex m_lock; // guards the two fields below
    QList<ConversionJob> m_appended;
    QList<SkippedSource> m_appendedSkips;
};

} // namespace Tamble
