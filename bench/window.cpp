// What one finished job costs the main thread during a run: in the real program, whose main window
// (offscreen) shows the run, against the same queue with no window at all.
// Usage: bench_window ROOT window|headless
//   ROOT holds loose/ (files taken in one by one) and folders taken in whole (every other entry).
// Intake and planning are not timed. A finished job is what the runner's reports make the main
// thread do, in the order a run sends them: the job's last progress, its end (with its history
// record), the run's count, and the next job's start. Timed is the main thread's processor time for
// these reports and for the events they leave queued (bindings, list updates); drawing frames is
// not, as frames follow the screen's rate and not the jobs.
// Then the end of the run, once every job has landed: the runner's summary taken in (outcomes into
// the rows, the batch into the history, the report), with the events it leaves queued. And, with
// the window, the first result card of the session: its showing, and its showing up to its first
// frame; and the main thread's time over the start of the run and its first second, where work
// done ahead of the run's end (a card made beforehand) shows.
#include "app/app_shell.h"
#include "app/main_window_controller.h"
#include "drawer/result_card_presenter.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <time.h>

using namespace Tamble;

namespace {

using Clock = std::chrono::steady_clock;

// The main thread's own processor time, which other processes on a busy machine do not inflate.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The whole process's processor time: also the QML type loader's thread, which compiles what a
// new component imports while the main thread waits for it.
double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the user waits: the main thread's time on the clock, which a busy machine does inflate.
double wallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[std::min(qsizetype(p * double(values.size())), values.size() - 1)];
}

bool settled(const QueueModel &queue)
{
    for (const QueueTaskHandle &scan : queue.pendingScans()) {
        if (!scan->isFinished())
            return false;
    }
    const QueueTaskHandle &plan = queue.replanTask();
    return !queue.scan() && !queue.isPlanning() && (!plan || plan->isFinished());
}

bool waitFor(const std::function<bool()> &done, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Services that do nothing: the benchmark's program has no desktop around it.
AppServices quietServices()
{
    AppServices s;
    const auto nothing = [] {};
    s.registerNotificationCategory = nothing;
    s.clearNotificationCategories = nothing;
    s.startManifestWriter = nothing;
    s.stopManifestWriter = nothing;
    s.removeManifest = nothing;
    s.drainFinderRequests = nothing;
    s.finderRequestsInFlight = [] { return 0; };
    s.hasPendingFinderRequests = [] { return false; };
    s.sweepLeftovers = nothing;
    s.removeStalePastedImages = nothing;
    s.releaseFolderAccess = nothing;
    s.closeSecondaryWindows = nothing;
    s.recordUse = nothing;
    s.scheduleReviewPrompt = nothing;
    s.cancelReviewPrompt = nothing;
    s.presentOnboarding = nothing;
    s.onboardingShown = [] { return false; };
    s.closeOnboarding = nothing;
    s.confirmStopRun = [](const std::function<void(bool)> &answer) { answer(false); };
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || (args.at(1) != u"window" && args.at(1) != u"headless")) {
        QTextStream(stderr) << "usage: bench_window ROOT window|headless\n";
        return 2;
    }
    const QDir root(args.at(0));
    const bool withWindow = args.at(1) == u"window";

    QTemporaryDir home;
    PersistenceController controller(true);
    UserDefaults defaults(home.filePath(QStringLiteral("tamble.conf")));
    defaults.set(QString::fromLatin1(kOnboardingCompletedKey), true);
    defaults.set(QStringLiteral("tamble.revealAfterConvert"), false);
    PresetStore store(&controller.container().mainContext(), defaults);
    ConversionHistory history(&controller.container().mainContext());
    auto queue = std::make_unique<QueueModel>(&store, &history, &defaults);

    std::unique_ptr<AppShell> shell;
    if (withWindow) {
        shell = std::make_unique<AppShell>(*queue, defaults, quietServices(), QDBusConnection(QStringLiteral("no-bus")));
        shell->delegate().maintenanceDelay = std::chrono::milliseconds(0);
        if (!shell->launch({}) || !waitFor([&] { return shell->mainWindow() && shell->mainWindow()->isVisible(); }, 60)) {
            QTextStream(stderr) << "the main window did not open\n";
            return 1;
        }
    }

    QList<QUrl> urls;
    const QDir loose(root.filePath(QStringLiteral("loose")));
    for (const QString &name : loose.entryList(QDir::Files, QDir::Name))
        urls.append(QUrl::fromLocalFile(loose.filePath(name)));
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name != u"loose")
            urls.append(QUrl::fromLocalFile(root.filePath(name)));
    }
    queue->intake(urls);
    if (!waitFor([&] { return settled(*queue); }, 600)) {
        QTextStream(stderr) << "planning did not settle\n";
        return 1;
    }
    // The window has grown to the queue and drawn it.
    waitFor([] { return false; }, 1);

    // A run whose jobs never end by themselves: the benchmark reports them as the runner would.
    queue->setRunnerFactory([] {
        return std::make_shared<ConversionRunner>(
            ConversionRunner::Budget{1, 3600},
            [](const ConversionJob &, const ConversionExecutor::ProgressCallback &, std::stop_token stop,
               const ConversionExecutor::MayFinish &) -> std::optional<ConversionOutcome> {
                while (!stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return std::nullopt;
            });
    });
    QList<QUuid> jobs;
    for (const QueueItem &item : queue->items())
        jobs.append(item.jobIDs());
    const QUuid batchID = QUuid::createUuid();
    const double startStart = threadMilliseconds();
    queue->startRun(batchID);
    if (!queue->phase().isRunning() || jobs.size() < 3) {
        QTextStream(stderr) << "the run did not start\n";
        return 1;
    }
    waitFor([&] { return !queue->activity()->converting().isEmpty(); }, 60);
    waitFor([] { return false; }, 1);
    const double startMs = threadMilliseconds() - startStart;

    // The runner holds the first job; the benchmark runs the others one after another.
    const int total = int(jobs.size());
    using Event = ConversionRunner::FileEvent;
    queue->applyFileEvent(Event::started(jobs[1]), batchID);
    QCoreApplication::processEvents();
    const int samples = std::min(300, total - 3);
    QList<double> cpuTimes;
    for (int i = 1; i <= samples; ++i) {
        ConversionResult result;
        result.sourceBytes = 1000;
        result.outputBytes = 400;
        const double cpu = threadMilliseconds();
        queue->applyFileEvent(Event::progressed(jobs[i], 0.9), batchID);
        queue->applyFileEvent(Event::finished(jobs[i], ConversionOutcome::converted(result)), batchID);
        queue->applyRunProgress({i, total, 600, 1.0});
        queue->applyFileEvent(Event::started(jobs[i + 1]), batchID);
        QCoreApplication::sendPostedEvents();
        cpuTimes.append(threadMilliseconds() - cpu);
        // Between two jobs the screen gets its frame, untimed.
        if (i % 8 == 0)
            QCoreApplication::processEvents();
    }

    // Every other job lands, untimed, as the runner would have reported it.
    QList<JobOutcome> outcomes;
    QList<SkippedSource> plannedSkips;
    for (const QueueItem &item : queue->items()) {
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob()) {
                ConversionResult result;
                result.sourceBytes = 1000;
                result.outputBytes = 400;
                outcomes.append(JobOutcome{*job, ConversionOutcome::converted(result)});
            } else if (const SkipReason *reason = output.preview.skipReason()) {
                plannedSkips.append(SkippedSource{item.source, *reason});
            }
        }
    }
    for (int i = 0; i < total; ++i) {
        if (i >= 1 && i <= samples)
            continue;
        queue->applyFileEvent(Event::finished(jobs[i], outcomes[i].outcome), batchID);
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    queue->applyRunProgress({total, total, 0, 1.0});
    queue->history().context().settleWrites();
    waitFor([] { return false; }, 1);

    // The card waits: the end of the run is timed without it.
    ResultCardPresenter &card = ResultCardPresenter::shared();
    const std::function<bool()> cardReady = card.isReady;
    card.isReady = [] { return false; };
    const QueueTaskHandle runTask = queue->runTask();
    const double endStart = threadMilliseconds();
    const double endWallStart = wallMilliseconds();
    queue->finishRun(RunSummary{batchID, outcomes, plannedSkips, false});
    QCoreApplication::sendPostedEvents();
    const double endMs = threadMilliseconds() - endStart;
    const double endWallMs = wallMilliseconds() - endWallStart;
    card.isReady = cardReady;
    // The runner still holds the first job; its own summary comes too late to change anything.
    if (runTask)
        runTask->cancel();
    waitFor([&] { return !runTask || runTask->isFinished(); }, 60);
    waitFor([] { return false; }, 1);

    double cardMs = 0;
    double cardFrameMs = 0;
    double cardWallMs = 0;
    double cardProcessMs = 0;
    if (withWindow && queue->phase().report()) {
        const double cardStart = threadMilliseconds();
        const double cardWallStart = wallMilliseconds();
        const double cardProcessStart = processMilliseconds();
        card.present(*queue->phase().report(), queue->runLabel());
        QCoreApplication::sendPostedEvents();
        cardMs = threadMilliseconds() - cardStart;
        cardWallMs = wallMilliseconds() - cardWallStart;
        cardProcessMs = processMilliseconds() - cardProcessStart;
        bool drew = false;
        if (QQuickWindow *panel = card.panel()) {
            QObject::connect(panel, &QQuickWindow::frameSwapped, panel, [&drew] { drew = true; });
            waitFor([&] { return drew; }, 30);
        }
        cardFrameMs = threadMilliseconds() - cardStart;
        card.dismiss();
        if (!drew) {
            QTextStream(stderr) << "the result card drew no frame\n";
            return 1;
        }
    }

    shell.reset();
    queue.reset();

    QTextStream(stdout) << "mode " << args.at(1) << " jobs " << total << " samples " << samples << " median_ms "
                        << percentile(cpuTimes, 0.5) << " p90_ms " << percentile(cpuTimes, 0.9) << " max_ms "
                        << percentile(cpuTimes, 1.0) << " end_ms " << endMs << " card_ms " << cardMs
                        << " card_frame_ms " << cardFrameMs << " start_ms " << startMs << " end_wall_ms " << endWallMs
                        << " card_wall_ms " << cardWallMs << " card_process_ms " << cardProcessMs << '\n';
    return 0;
}
