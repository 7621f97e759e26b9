#pragma once
// A queue over a store in memory, with its own settings file and a folder of fixture copies, and a
// runner whose work the test can hold and release.

#include "engine/conversion_planner.h"
#include "platform/user_defaults.h"
#include "queue/dock_progress.h"
#include "queue/queue_model.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <memory>
#include <mutex>

namespace Tamble::QueueTesting {

// How many of the queue's planned outputs carry an expected size.
inline int sizedOutputs(const QueueModel &queue)
{
    int count = 0;
    for (const QueueItem &item : queue.items()) {
        for (const QueueOutput &output : item.outputs) {
            if (const ConversionJob *job = output.preview.plannedJob(); job && job->estimatedBytes)
                ++count;
        }
    }
    return count;
}

// Work for a runner that writes a small file at each job's output once it is let through: all
// jobs after open(), or a number of them after letThrough(). Counts the jobs it was given.
// The work shares its state with the runner's threads, so work that starts or wakes after the test
// let go of it (a cancelled run's thread can start its jobs late) never meets freed memory; going
// away lets every held job through.
class HeldWork
{
public:
    HeldWork() = default;
    HeldWork(const HeldWork &) = delete;
    HeldWork &operator=(const HeldWork &) = delete;
    ~HeldWork() { open(); }

    void open()
    {
        {
            std::lock_guard lock(m_state->lock);
            m_state->open = true;
        }
        m_state->wake.notify_all();
    }
    void letThrough(int jobs)
    {
        {
            std::lock_guard lock(m_state->lock);
            m_state->permits += jobs;
        }
        m_state->wake.notify_all();
    }
    int started() const { return m_state->started; }
    int finished() const { return m_state->finished; }
    // Sources (by file name) that a job of several sources reports it could not use.
    void setUnusable(const QStringList &names)
    {
        std::lock_guard lock(m_state->lock);
        m_state->unusable = names;
    }

    ConversionRunner::Work work()
    {
        return [state = m_state](const ConversionJob &job, const ConversionExecutor::ProgressCallback &progress,
                                 std::stop_token stop, const ConversionExecutor::MayFinish &) -> std::optional<ConversionOutcome> {
            ++state->started;
            if (progress)
                progress(0.5);
            QStringList unusable;
            {
                std::unique_lock lock(state->lock);
                while (!state->open && state->permits == 0 && !stop.stop_requested())
                    state->wake.wait_for(lock, std::chrono::milliseconds(5));
                if (!state->open && state->permits > 0 && !stop.stop_requested())
                    --state->permits;
                unusable = state->unusable;
            }
            if (stop.stop_requested())
                return std::nullopt;
            const QString output = job.output.url.toLocalFile();
            QDir().mkpath(QFileInfo(output).path());
            QFile file(output);
            if (!file.open(QIODevice::WriteOnly))
                return ConversionOutcome::skipped(SkipReason::permissionDenied());
            file.write("converted");
            file.close();
            ConversionResult result;
            result.outputs = {job.output.url};
            for (const SourceFile &source : job.sources)
                result.sourceBytes += source.byteSize;
            result.outputBytes = 9;
            for (const SourceFile &source : job.sources) {
                if (job.sources.size() > 1 && unusable.contains(QFileInfo(source.url.toLocalFile()).fileName()))
                    result.unusableSources.append(source.url);
            }
            ++state->finished;
            return ConversionOutcome::converted(result);
        };
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        int permits = 0;
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        QStringList unusable;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class QueueFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        DockProgress::shared().clear();
        m_controller = std::make_unique<PersistenceController>(true);
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("tamble.conf")));
        m_store = std::make_unique<PresetStore>(&m_controller->container().mainContext(), *m_defaults);
        m_history = std::make_unique<ConversionHistory>(&m_controller->container().mainContext());
        m_queue = std::make_unique<QueueModel>(m_store.get(), m_history.get(), m_defaults.get());
    }

    void TearDown() override
    {
        m_queue.reset();
        // Work handed to threads ends before the store it may report to goes.
        Testing::waitUntil([] { return false; }, 30);
        DockProgress::shared().clear();
    }

    QueueModel &queue() { return *m_queue; }
    PresetStore &store() { return *m_store; }
    ConversionHistory &history() { return *m_history; }
    UserDefaults &defaults() { return *m_defaults; }

    // The working folder, where fixtures are copied.
    QString work(const QString &relative = {}) const
    {
        const QString root = m_dir.filePath(QStringLiteral("work"));
        return relative.isEmpty() ? root : QDir(root).filePath(relative);
    }

    // Copies a fixture to `relative` inside the working folder.
    QString place(const QString &fixture, const QString &relative) const
    {
        const QString target = work(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(Testing::fixturePath(fixture), target))
            ADD_FAILURE() << "could not copy " << fixture.toStdString();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    // A saved preset over the recipe.
    Preset *addPreset(const QString &name, const ConvertRecipe &recipe)
    {
        return m_store->add(QUuid::createUuid(), name, QStringLiteral("gear"), recipe).value();
    }

    // A recipe turning images into PNG files beside their sources.
    static ConvertRecipe pngRecipe()
    {
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.output = ConvertRecipe::Output::type(QStringLiteral("public.png"));
        recipe.resize = ConvertRecipe::Resize::none();
        recipe.destination = ConvertRecipe::Destination::sameFolder();
        recipe.nameTemplate = QStringLiteral("{name}");
        return recipe;
    }

    // Takes files in as a drop does and waits until the drop has landed: its files are items, its
    // folders' scans have started. Planning is not waited for.
    void takeIn(const QList<QUrl> &urls, int timeoutMs = Testing::kStateWaitMs)
    {
        const qsizetype before = m_queue->pendingScans().size();
        m_queue->intake(urls);
        if (m_queue->pendingScans().size() <= before)
            return; // held, or nothing to look at
        const QueueTaskHandle landing = m_queue->pendingScans().last();
        QEventLoop loop;
        landing->whenFinished(&loop, [&loop] { loop.quit(); });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(landing->isFinished()) << "the drop did not land";
    }

    // Waits until no scan is pending and planning has settled.
    bool settle(int timeoutMs = Testing::kStateWaitMs)
    {
        return Testing::waitUntil(
            [this] {
                for (const QueueTaskHandle &scan : m_queue->pendingScans()) {
                    if (!scan->isFinished())
                        return false;
                }
                const QueueTaskHandle &plan = m_queue->replanTask();
                return !m_queue->scan() && !m_queue->isPlanning() && (!plan || plan->isFinished());
            },
            timeoutMs);
    }

    // Waits until the queue shows a finished run, its packing done.
    bool finishRun(int timeoutMs = Testing::kStateWaitMs)
    {
        return Testing::waitUntil(
            [this] { return m_queue->phase().report() && !m_queue->isPacking() && !m_queue->packTask(); }, timeoutMs);
    }

    // Hands the queue runners whose work waits for `held`.
    void holdRuns(HeldWork &held, int concurrent = 1)
    {
        m_queue->setRunnerFactory([this, &held, concurrent] {
            return noted(std::make_shared<ConversionRunner>(ConversionRunner::Budget{concurrent, 60}, held.work()));
        });
    }

    // Has the queue make its runners as it does by itself, noting each (see runnersMade).
    void noteRuns()
    {
        m_queue->setRunnerFactory(
            [this] { return noted(std::make_shared<ConversionRunner>(ConversionRunner::Budget::forThisMachine())); });
    }

    // The runners the queue made under holdRuns() or noteRuns(), as weak references: one that has
    // expired is held by nobody, the queue included.
    const QList<std::weak_ptr<ConversionRunner>> &runnersMade() const { return m_runnersMade; }
    // Whether nobody holds a runner the queue made any more.
    bool runnersReleased() const
    {
        return std::all_of(m_runnersMade.cbegin(), m_runnersMade.cend(),
                           [](const std::weak_ptr<ConversionRunner> &runner) { return runner.expired(); });
    }
    // Whether anyone still holds a runner the queue made; waits a moment for the run's thread,
    // which lets go of its runner just after it hands the end of the run to the queue.
    bool holdsARunner()
    {
        return !Testing::waitUntil([this] { return runnersReleased(); });
    }

    // The outputs' previews of every item, in queue order.
    QList<QueueOutput> outputsOf(const QString &path) const
    {
        for (const QueueItem &item : m_queue->items()) {
            if (item.source.url.toLocalFile() == path)
                return item.outputs;
        }
        ADD_FAILURE() << "not queued: " << path.toStdString();
        return {};
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PersistenceController> m_controller;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PresetStore> m_store;
    std::unique_ptr<ConversionHistory> m_history;
    std::unique_ptr<QueueModel> m_queue;

private:
    std::shared_ptr<ConversionRunner> noted(std::shared_ptr<ConversionRunner> runner)
    {
        m_runnersMade.append(runner);
        return runner;
    }

    QList<std::weak_ptr<ConversionRunner>> m_runnersMade;
};

} // namespace Tamble::QueueTesting
