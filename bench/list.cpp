// The main window's file list over a queue made from a prepared folder: how long building the
// list takes, and what one finished job costs on the main thread while the list shows the run.
// Usage: bench_list ROOT
//   ROOT holds loose/ (files taken in one by one) and folders taken in whole (every other entry).
// Intake and planning are not timed. A finished job is what the queue does on the main thread when
// the runner reports one (the job lands in the run activity, the next one starts, the run's count
// moves) together with what the view then reads: the rows that changed, every section header when
// the headers' revision moved, and the row to follow. The same steps without a list give the
// queue's own share.
#include "mainwindow/file_list_model.h"
#include "mainwindow/main_router.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <time.h>

using namespace Tamble;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The main thread's own processor time, which other processes on a busy machine do not inflate.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// What the view does after the model's signals: reads the changed rows, asks every header again
// when the headers' revision moved, and asks for the row to follow.
class ViewStandIn : public QObject
{
public:
    ViewStandIn(FileListModel &model, QStringList sections) : m_model(model), m_sections(std::move(sections))
    {
        connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                for (int role : m_model.roleNames().keys())
                    m_sink += m_model.data(m_model.index(row), role).isValid();
            }
        });
        connect(&model, &FileListModel::revisionChanged, this, [this] {
            for (const QString &section : m_sections)
                m_sink += m_model.header(section).size();
        });
        connect(&model, &FileListModel::convertingChanged, this, [this] { m_sink += m_model.convertingRow(); });
    }

private:
    FileListModel &m_model;
    QStringList m_sections;
    qint64 m_sink = 0;
};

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.size() != 1) {
        QTextStream(stderr) << "usage: bench_list ROOT\n";
        return 2;
    }
    const QDir root(args.at(0));

    QTemporaryDir home;
    PersistenceController controller(true);
    UserDefaults defaults(home.filePath(QStringLiteral("tamble.conf")));
    PresetStore store(&controller.container().mainContext(), defaults);
    ConversionHistory history(&controller.container().mainContext());
    auto queue = std::make_unique<QueueModel>(&store, &history, &defaults);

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

    MainRouter router;
    // Building: a fresh list over the whole queue, as the window makes it.
    QList<double> builds;
    QList<double> buildsCPU;
    int rows = 0;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        const double cpu = threadMilliseconds();
        FileListModel model(queue.get(), &router);
        buildsCPU.append(threadMilliseconds() - cpu);
        builds.append(millisecondsSince(start));
        rows = model.rowCount();
    }

    // A run whose jobs never end by themselves: the benchmark lands them one at a time.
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
    queue->startRun(QUuid::createUuid());
    if (!queue->phase().isRunning() || jobs.size() < 3) {
        QTextStream(stderr) << "the run did not start\n";
        return 1;
    }
    waitFor([&] { return !queue->activity()->converting().isEmpty(); }, 60);
    QCoreApplication::processEvents();

    // The runner holds the first job; the benchmark lands the others, half with a list, half without.
    const int total = int(jobs.size());
    int completed = 0;
    int next = 1;
    QList<double> cpuTimes;
    auto finishOne = [&] {
        const QUuid job = jobs[next++];
        ConversionResult result;
        result.sourceBytes = 1000;
        result.outputBytes = 400;
        const auto start = Clock::now();
        const double cpu = threadMilliseconds();
        queue->activity()->land(job, ConversionOutcome::converted(result));
        if (next < total)
            queue->activity()->begin(jobs[next]);
        queue->applyRunProgress({++completed, total, 600, 1.0});
        cpuTimes.append(threadMilliseconds() - cpu);
        return millisecondsSince(start);
    };
    const int samples = std::min(200, (total - 2) / 2);
    QList<double> withList;
    {
        FileListModel model(queue.get(), &router);
        QStringList sections;
        for (const QueueGroup &group : queue->groups())
            sections.append(group.key.token());
        ViewStandIn view(model, sections);
        for (int i = 0; i < samples; ++i)
            withList.append(finishOne());
    }
    const QList<double> withListCPU = cpuTimes;
    QList<double> withoutList;
    for (int i = 0; i < samples; ++i)
        withoutList.append(finishOne());

    queue->cancelRun();
    waitFor([&] { return !queue->phase().isRunning() && !queue->runTask(); }, 60);
    queue.reset();

    out << "rows " << rows << " jobs " << total << " build_ms " << median(builds) << " build_cpu_ms "
        << median(buildsCPU) << " finished_job_ms " << median(withList) << " finished_job_cpu_ms "
        << median(withListCPU) << " queue_alone_ms " << median(withoutList) << " samples " << samples << '\n';
    return 0;
}
