#include "engine/conversion_runner.h"

#include "engine/kind_gate.h"
#include "engine/work_clock.h"
#include "platform/file_ops.h"
#include "pipelines/work_threads.h"
#include "platform/trash.h"
#include "support/engine_jobs.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;
using Executor = ConversionExecutor;
using Event = ConversionRunner::FileEvent;

namespace {

Executor::WrittenOutput writtenOutputOf(qint64 bytes)
{
    Executor::WrittenOutput written;
    written.byteCount = bytes;
    return written;
}

const QString kConvert = QStringLiteral("com.larkmoor.tamble.convert");

// A pipeline stand-in whose steps wait until the test lets them go. Each step stages a real
// image, reports progress 0.5 and then waits; it gives up when its stop is requested unless told
// to ignore stops, as a stuck encoder would.
class Script
{
public:
    bool ignoreStops = false;

    // A test that ends early (a failed assertion) leaves no step waiting on what is gone.
    ~Script()
    {
        releaseAll();
        ConversionRunner::waitForAllWork(Testing::kStateWaitMs);
    }
    std::map<QUuid, qint64> reportedBytes; // what a job's step reports as written

    Executor::PipelineStep step()
    {
        return [this](const ConversionJob &job, const SourceFile &, const QString &staging,
                      const Executor::ProgressCallback &progress,
                      std::stop_token stop) -> Executor::Result<Executor::WrittenOutput> {
            QFile::copy(fixturePath(QStringLiteral("images/alpha.png")), staging);
            {
                std::unique_lock locker(m_lock);
                m_started.push_back(job.id);
                m_peak = std::max(m_peak, ++m_inside);
            }
            m_changed.notify_all();
            if (progress)
                progress(0.5);
            {
                std::unique_lock locker(m_lock);
                const auto released = [&] { return m_all || m_released.contains(job.id); };
                if (ignoreStops)
                    m_changed.wait(locker, released);
                else
                    m_changed.wait(locker, stop, released);
                --m_inside;
                m_finishedSteps.push_back(job.id);
            }
            m_changed.notify_all();
            if (progress)
                progress(1.0);
            if (!ignoreStops && stop.stop_requested())
                return std::unexpected(Executor::Error::cancelled());
            Executor::WrittenOutput written;
            const auto bytes = reportedBytes.find(job.id);
            written.byteCount = bytes != reportedBytes.end() ? bytes->second : QFileInfo(staging).size();
            return written;
        };
    }

    void release(const QUuid &id)
    {
        {
            std::lock_guard locker(m_lock);
            m_released.insert(id);
        }
        m_changed.notify_all();
    }
    void releaseAll()
    {
        {
            std::lock_guard locker(m_lock);
            m_all = true;
        }
        m_changed.notify_all();
    }
    // Waits until `count` steps have started; false after five seconds.
    bool waitForStarts(int count)
    {
        std::unique_lock locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::seconds(5), [&] { return int(m_started.size()) >= count; });
    }
    bool waitForStepEnds(int count)
    {
        std::unique_lock locker(m_lock);
        return m_changed.wait_for(locker, std::chrono::seconds(5), [&] { return int(m_finishedSteps.size()) >= count; });
    }
    std::vector<QUuid> started() const
    {
        std::lock_guard locker(m_lock);
        return m_started;
    }
    int peak() const
    {
        std::lock_guard locker(m_lock);
        return m_peak;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::set<QUuid> m_released;
    bool m_all = false;
    std::vector<QUuid> m_started;
    std::vector<QUuid> m_finishedSteps;
    int m_inside = 0;
    int m_peak = 0;
};

// Everything a run reported, from whichever thread.
struct Recorder
{
    std::mutex lock;
    std::vector<Event> events;
    std::vector<ConversionRunner::Progress> progress;

    ConversionRunner::EventCallback onEvent()
    {
        return [this](const Event &event) {
            std::lock_guard locker(lock);
            events.push_back(event);
        };
    }
    ConversionRunner::ProgressCallback onProgress()
    {
        return [this](const ConversionRunner::Progress &p) {
            std::lock_guard locker(lock);
            progress.push_back(p);
        };
    }
    std::vector<Event> eventsOf(const QUuid &id)
    {
        std::lock_guard locker(lock);
        std::vector<Event> out;
        for (const Event &event : events) {
            const QUuid eventID = std::visit([](const auto &e) { return e.id; }, event.value);
            if (eventID == id)
                out.push_back(event);
        }
        return out;
    }
    std::vector<QUuid> startedOrder()
    {
        std::lock_guard locker(lock);
        std::vector<QUuid> out;
        for (const Event &event : events) {
            if (const auto *started = std::get_if<Event::Started>(&event.value))
                out.push_back(started->id);
        }
        return out;
    }
    std::vector<QUuid> finishedOrder()
    {
        std::lock_guard locker(lock);
        std::vector<QUuid> out;
        for (const Event &event : events) {
            if (const auto *finished = std::get_if<Event::Finished>(&event.value))
                out.push_back(finished->id);
        }
        return out;
    }
    bool hasFinished(const QUuid &id)
    {
        for (const Event &event : eventsOf(id)) {
            if (std::holds_alternative<Event::Finished>(event.value))
                return true;
        }
        return false;
    }
    bool hasStarted(const QUuid &id)
    {
        for (const Event &event : eventsOf(id)) {
            if (std::holds_alternative<Event::Started>(event.value))
                return true;
        }
        return false;
    }
};

class ConversionRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(Trash::homeTrash()).removeRecursively();
        folder = m_dir.path();
        source = folder + QStringLiteral("/photo.jpg");
        QFile::copy(fixturePath(QStringLiteral("engine/photo.jpg")), source);
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    ConversionJob job(int n) const
    {
        return imageJob(source, imageRecipe(UTType::png()), folder + QStringLiteral("/out-%1.png").arg(n), UTType::png());
    }
    QList<ConversionJob> jobs(int count) const
    {
        QList<ConversionJob> out;
        for (int i = 0; i < count; ++i)
            out.append(job(i));
        return out;
    }

    QString folder;
    QString source;

private:
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/runner-XXXXXX")};
};

std::vector<QUuid> idsOf(const QList<ConversionJob> &jobs, qsizetype from = 0, qsizetype to = -1)
{
    std::vector<QUuid> ids;
    for (qsizetype i = from; i < (to < 0 ? jobs.size() : to); ++i)
        ids.push_back(jobs[i].id);
    return ids;
}

// A PDF of blank pages, written out by hand with a correct cross-reference table.
void writeBlankPDF(const QString &path, int pages)
{
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &text) {
        offsets.append(body.size());
        body += QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    const qsizetype xref = body.size();
    body += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
}

ConversionRunner::Budget budget(int concurrent, double timeout = 60)
{
    return ConversionRunner::Budget{concurrent, timeout};
}

} // namespace

TEST_F(ConversionRunnerTest, AnEmptyRunReturnsItsPlannedSkipsWithoutCallingBack)
{
    ConversionRunner runner(budget(2));
    const QList<SkippedSource> skips = {SkippedSource{job(0).sources.front(), SkipReason::alreadyConverted()}};
    int calls = 0;
    const RunSummary summary = runner.run({}, skips, QUuid::createUuid(), [&](const auto &) { ++calls; },
                                          [&](const auto &) { ++calls; });
    EXPECT_TRUE(summary.outcomes.isEmpty());
    EXPECT_EQ(summary.plannedSkips, skips);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(calls, 0);
}

TEST_F(ConversionRunnerTest, TimeLimitsFollowTheKindAndSizeOfTheJob)
{
    const ConversionRunner runner(budget(2, 60));
    auto media = [&](InputKind kind, std::optional<double> seconds) {
        ConversionJob j = job(0);
        j.kind = kind;
        if (seconds) {
            j.mediaFacts = MediaFacts{};
            j.mediaFacts->durationSeconds = *seconds;
        }
        return j;
    };
    auto pdfPages = [&](int pages) {
        const QString path = folder + QStringLiteral("/pages-%1.pdf").arg(pages);
        writeBlankPDF(path, pages);
        ConversionJob j = job(0);
        j.kind = InputKind::pdf;
        j.sources = {SourceFile{QUrl::fromLocalFile(path), UTType::pdf(), InputKind::pdf, 1000, std::nullopt}};
        j.outputType = UTType::png();
        return j;
    };
    ConversionJob merge = job(0);
    merge.sources = QList<SourceFile>(25, merge.sources.front());
    ConversionJob large = job(0);
    large.sources.front().byteSize = 90'000'000;

    struct Case
    {
        const char *what;
        ConversionJob job;
        double limit;
    };
    const Case cases[] = {
        {"30 s video", media(InputKind::video, 30), 240},
        {"5 s video", media(InputKind::video, 5), 120},
        {"video without facts", media(InputKind::video, std::nullopt), 120},
        {"20 s audio", media(InputKind::audio, 20), 60},
        {"45 s audio", media(InputKind::audio, 45), 90},
        {"100 pages to images", pdfPages(100), 150},
        {"10 pages to images", pdfPages(10), 60},
        {"merge of 25 images", merge, 150},
        {"90 MB image", large, 180},
        {"small image", job(0), 60},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(runner.timeout(c.job), c.limit) << c.what;
}

TEST_F(ConversionRunnerTest, ProcessorsAreSharedAmongTheJobsThatCanConvertAtOnce)
{
    auto of = [&](std::initializer_list<std::pair<InputKind, int>> kinds) {
        QList<ConversionJob> out;
        for (const auto &[kind, count] : kinds) {
            for (int i = 0; i < count; ++i) {
                ConversionJob j = job(i);
                j.kind = kind;
                out.append(j);
            }
        }
        return out;
    };
    const ConversionRunner eight(ConversionRunner::Budget{8, 60, 10, 8});
    struct Case
    {
        const char *what;
        QList<ConversionJob> jobs;
        InputKind kind;
        int threads;
    };
    const Case cases[] = {
        {"a large batch of images: one thread each", of({{InputKind::image, 100}}), InputKind::image, 1},
        {"one photo: the two threads that help its decode, not the whole machine", of({{InputKind::image, 1}}),
         InputKind::image, 2},
        {"two photos: two each", of({{InputKind::image, 2}}), InputKind::image, 2},
        {"three images", of({{InputKind::image, 3}}), InputKind::image, 2},
        {"videos convert one at a time", of({{InputKind::video, 3}}), InputKind::video, 8},
        {"one video and two of five audio files at once: the video", of({{InputKind::video, 2}, {InputKind::audio, 5}}),
         InputKind::video, 2},
        {"... and a sound file", of({{InputKind::video, 2}, {InputKind::audio, 5}}), InputKind::audio, 2},
        {"images beside a video share the processors with it", of({{InputKind::image, 20}, {InputKind::video, 1}}),
         InputKind::image, 1},
        {"the video keeps the machine it has once the images are done",
         of({{InputKind::image, 20}, {InputKind::video, 1}}), InputKind::video, 8},
        {"PDFs count like images", of({{InputKind::pdf, 4}}), InputKind::pdf, 2},
        {"a PDF beside images and a video", of({{InputKind::image, 2}, {InputKind::pdf, 1}, {InputKind::video, 1}}),
         InputKind::pdf, 2},
        {"a lone PDF keeps the machine", of({{InputKind::pdf, 1}}), InputKind::pdf, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eight.threadsPerJob(c.jobs, c.kind), c.threads) << c.what;
    const auto shares = eight.threadShares(of({{InputKind::image, 20}, {InputKind::video, 1}}));
    EXPECT_EQ(shares.at(InputKind::image), 1);
    EXPECT_EQ(shares.at(InputKind::video), 8);

    EXPECT_EQ(ConversionRunner(ConversionRunner::Budget{3, 60, 10, 2}).threadsPerJob(of({{InputKind::image, 9}}), InputKind::image), 1)
        << "never less than one thread";
    EXPECT_EQ(ConversionRunner(budget(4)).threadsPerJob(of({{InputKind::image, 9}}), InputKind::image), 0)
        << "a budget without processors leaves the libraries their defaults";

    // The machine's own budget keeps a large batch within its processors, never oversubscribing.
    const ConversionRunner machine(ConversionRunner::Budget::forThisMachine());
    const QList<ConversionJob> batch = of({{InputKind::image, 200}});
    EXPECT_GE(machine.budget().maxConcurrentFiles, std::max(QThread::idealThreadCount(), 2));
    EXPECT_LE(machine.threadsPerJob(batch, InputKind::image) * machine.budget().maxConcurrentFiles,
              std::max(QThread::idealThreadCount(), 2));
}

TEST_F(ConversionRunnerTest, EachJobsWorkRunsWithItsShareOfTheProcessors)
{
    std::mutex lock;
    std::vector<int> seen;
    const ConversionRunner::Work work = [&](const ConversionJob &, const ConversionExecutor::ProgressCallback &,
                                            std::stop_token, const ConversionExecutor::MayFinish &) {
        std::lock_guard locker(lock);
        seen.push_back(WorkThreads::current());
        return std::optional(ConversionOutcome::skipped(SkipReason::cancelled()));
    };
    struct Case
    {
        int jobs;
        int threads;
    };
    for (const Case c : {Case{1, 2}, Case{2, 2}, Case{12, 1}}) {
        seen.clear();
        ConversionRunner runner(ConversionRunner::Budget{6, 60, 10, 6}, work);
        runner.run(jobs(c.jobs), {}, QUuid::createUuid(), {}, {});
        EXPECT_EQ(seen, std::vector<int>(std::size_t(c.jobs), c.threads)) << c.jobs << " jobs";
    }
    // Five images and a video: the images share the processors, the video has them all.
    seen.clear();
    QList<ConversionJob> mixed = jobs(6);
    mixed.last().kind = InputKind::video;
    ConversionRunner runner(ConversionRunner::Budget{6, 60, 10, 6}, work);
    runner.run(mixed, {}, QUuid::createUuid(), {}, {});
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1, 1, 6}));
    EXPECT_EQ(WorkThreads::current(), 0) << "the share is set only around a job's work";
}

TEST_F(ConversionRunnerTest, KeepsAWindowOfJobsAndReportsInJobOrder)
{
    Script script;
    ConversionRunner runner(budget(3), Executor(script.step()));
    const QList<ConversionJob> batch = jobs(7);
    Recorder recorder;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    });
    // Let the most recently started job go first, so jobs finish out of list order.
    for (int released = 0; released < 7; ++released) {
        ASSERT_TRUE(script.waitForStarts(std::min(released + 3, 7)));
        const auto started = script.started();
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            if (!recorder.hasFinished(*it)) {
                script.release(*it);
                ASSERT_TRUE(waitUntil([&] { return recorder.hasFinished(*it); }));
                break;
            }
        }
    }
    running.join();

    EXPECT_EQ(script.peak(), 3);
    EXPECT_EQ(recorder.startedOrder(), idsOf(batch)) << "jobs start in list order";
    EXPECT_NE(recorder.finishedOrder(), idsOf(batch));
    ASSERT_EQ(summary.outcomes.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(summary.outcomes[i].job, batch[i]);
        EXPECT_TRUE(summary.outcomes[i].outcome.result());
        const auto events = recorder.eventsOf(batch[i].id);
        ASSERT_EQ(events.size(), 4u) << "started, two progress reports, finished";
        EXPECT_TRUE(std::holds_alternative<Event::Started>(events[0].value));
        EXPECT_EQ(events[1], Event::progressed(batch[i].id, 0.5));
        EXPECT_EQ(events[2], Event::progressed(batch[i].id, 1.0));
        EXPECT_TRUE(std::holds_alternative<Event::Finished>(events[3].value));
    }
    ASSERT_EQ(recorder.progress.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(recorder.progress[i].completed, i + 1);
        EXPECT_EQ(recorder.progress[i].total, 7);
    }
    EXPECT_FALSE(summary.cancelled);
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
}

TEST_F(ConversionRunnerTest, CancellingStopsTheJobsInFlightAndSkipsTheRestInOrder)
{
    Script script;
    ConversionRunner runner(budget(3), Executor(script.step()));
    const QList<ConversionJob> batch = jobs(10);
    Recorder recorder;
    std::stop_source stop;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent(), stop.get_token());
    });
    ASSERT_TRUE(script.waitForStarts(3));
    stop.request_stop();
    running.join();

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(script.started().size(), 3u);
    EXPECT_EQ(recorder.progress.size(), 1u) << "only the first job to finish is followed by a progress report";
    const auto order = recorder.finishedOrder();
    ASSERT_EQ(order.size(), 10u);
    const std::vector<QUuid> first = idsOf(batch, 0, 3);
    EXPECT_EQ(std::set<QUuid>(order.begin(), order.begin() + 3), std::set<QUuid>(first.begin(), first.end()));
    EXPECT_EQ(std::vector<QUuid>(order.begin() + 3, order.end()), idsOf(batch, 3));
    ASSERT_EQ(summary.outcomes.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(summary.outcomes[i].job.id, batch[i].id);
        EXPECT_EQ(summary.outcomes[i].outcome, ConversionOutcome::skipped(SkipReason::cancelled()));
    }
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
    EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
}

// A job that outlives its limit is answered timedOut at once; its work, stuck and deaf to the stop
// request, finishes later but finds the answer taken: it neither trashes the original nor places
// its output, and reports nothing more.
TEST_F(ConversionRunnerTest, ATimedOutJobIsAnsweredAtOnceAndItsLateWorkChangesNothing)
{
    Script script;
    script.ignoreStops = true;
    // The stuck job waits out the whole limit; the limit is long enough for the quick job to finish
    // within it on a heavily loaded machine.
    ConversionRunner runner(budget(1, 3.0), Executor(script.step()));
    ConvertRecipe recipe = imageRecipe(UTType::png());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const QByteArray original = readFile(source);
    QList<ConversionJob> batch = {imageJob(source, recipe, folder + QStringLiteral("/photo.png"), UTType::png()), job(1)};
    script.release(batch[1].id);
    Recorder recorder;

    const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    ASSERT_EQ(summary.outcomes.size(), 2);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    EXPECT_TRUE(summary.outcomes[1].outcome.result()) << "the next job ran without waiting for the stuck one";

    const QStringList before = treeEntries(folder);
    script.release(batch[0].id);
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_EQ(readFile(source), original);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/photo.png")));
    EXPECT_TRUE(QDir(Trash::homeTrash() + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
    QStringList after = treeEntries(folder);
    QStringList expected = before;
    expected.removeIf([](const QString &entry) { return entry.startsWith(QStringLiteral(".tamble-")); });
    EXPECT_EQ(after, expected) << "nothing but the staging file changed after the answer";
    const auto events = recorder.eventsOf(batch[0].id);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<Event::Finished>(events.back().value)) << "nothing is reported after the end";
}

// The narrow case: the work has passed its last check for a stop request, its output staged and
// checked, when the limit answers. It must then leave the original and the folder as they are.
TEST_F(ConversionRunnerTest, WorkPastItsLastStopCheckCannotFinishOnceTheLimitHasAnswered)
{
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    recipe.resize = ConvertRecipe::Resize::longEdge(100);
    const ConversionJob inPlace = imageJob(source, recipe, source, UTType::jpeg());
    const QByteArray original = readFile(source);
    Recorder recorder;
    std::atomic<bool> askedAfterTheAnswer{false};
    // The real executor and pipeline; only the moment of finishing is held back until the limit
    // has answered.
    const ConversionRunner::Work work = [&](const ConversionJob &job, const Executor::ProgressCallback &progress,
                                            std::stop_token stop, const Executor::MayFinish &mayFinish) {
        return ConversionRunner::performJob(Executor(), job, progress, stop, [&] {
            askedAfterTheAnswer = waitUntil([&] { return recorder.hasFinished(job.id); });
            return mayFinish();
        });
    };
    ConversionRunner runner(budget(1, 1.0), work);

    const RunSummary summary = runner.run({inPlace}, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    ASSERT_TRUE(askedAfterTheAnswer);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    EXPECT_EQ(readFile(source), original) << "the original stays where it was";
    EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")}) << "no output, no staging file";
    EXPECT_TRUE(QDir(Trash::homeTrash() + QStringLiteral("/files")).isEmpty());
}

// Once the work has claimed the answer, a limit passing during its finish waits for its outcome.
TEST_F(ConversionRunnerTest, ALimitPassingDuringTheFinishYieldsToTheWork)
{
    Recorder recorder;
    const ConversionRunner::Work work = [&](const ConversionJob &job, const Executor::ProgressCallback &progress,
                                            std::stop_token stop, const Executor::MayFinish &mayFinish) {
        return ConversionRunner::performJob(Executor(), job, progress, stop, [&] {
            const bool claimed = mayFinish();
            std::this_thread::sleep_for(std::chrono::milliseconds(1300)); // the limit passes meanwhile
            return claimed;
        });
    };
    ConversionRunner runner(budget(1, 1.0), work);
    const RunSummary summary = runner.run({job(0)}, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    ASSERT_EQ(summary.outcomes.size(), 1);
    ASSERT_TRUE(summary.outcomes[0].outcome.result());
    EXPECT_TRUE(QFileInfo::exists(summary.outcomes[0].outcome.result()->outputs.front().toLocalFile()));
}

// A stop does not wait for a placement that hangs (a dead network mount): the job is reported as
// stopped when the grace passes (not as a file gone), and what the work places after that is
// taken back.
TEST_F(ConversionRunnerTest, AStopEndsTheRunWithinItsGraceWhileAnOutputIsBeingPlaced)
{
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    recipe.resize = ConvertRecipe::Resize::longEdge(100);
    const ConversionJob inPlace = imageJob(source, recipe, source, UTType::jpeg());
    const QByteArray original = readFile(source);
    std::atomic<bool> placementMayGo{false};
    std::atomic<bool> placing{false};
    const ConversionRunner::Work work = [&](const ConversionJob &job, const Executor::ProgressCallback &progress,
                                            std::stop_token stop, const Executor::MayFinish &mayFinish) {
        return ConversionRunner::performJob(Executor(), job, progress, stop, [&] {
            const bool claimed = mayFinish();
            placing = true;
            while (!placementMayGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return claimed;
        });
    };
    ConversionRunner runner(ConversionRunner::Budget{1, 60, 0.3}, work);
    std::stop_source stop;
    RunSummary summary;
    std::atomic<bool> returned{false};
    std::thread running([&] {
        summary = runner.run({inPlace}, {}, QUuid::createUuid(), {}, {}, stop.get_token());
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return placing.load(); }));
    stop.request_stop();
    // The placement hangs until the test lets it go, so a run that returns did not wait for it.
    EXPECT_TRUE(waitUntil([&] { return returned.load(); })) << "the stop does not wait for the placement";
    placementMayGo = true;
    running.join();
    ASSERT_EQ(summary.outcomes.size(), 1);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::cancelled()));

    // The placement went through after the answer; it is taken back: the original is where it was.
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
}

namespace {
// Short limits for every kind, so that media jobs time out within a test.
class QuickLimits : public ConversionRunner
{
public:
    using ConversionRunner::ConversionRunner;
    double timeout(const ConversionJob &) const override { return 0.1; }
};

// A limit of its own for each job, by job id; 60 s for the others.
class LimitsByJob : public ConversionRunner
{
public:
    using ConversionRunner::ConversionRunner;
    std::map<QUuid, double> limits;
    double timeout(const ConversionJob &job) const override
    {
        const auto found = limits.find(job.id);
        return found == limits.end() ? 60 : found->second;
    }
};
} // namespace

TEST_F(ConversionRunnerTest, AKindSlotIsHeldUntilTimedOutWorkHasReallyStopped)
{
    Script script;
    script.ignoreStops = true;
    LimitsByJob runner(budget(2), Executor(script.step()));
    QList<ConversionJob> batch = jobs(2);
    for (ConversionJob &j : batch)
        j.kind = InputKind::video;
    runner.limits[batch[0].id] = 0.1;
    script.release(batch[1].id);
    Recorder recorder;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    });

    ASSERT_TRUE(waitUntil([&] { return recorder.hasFinished(batch[0].id); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(recorder.hasStarted(batch[1].id)) << "the second video waits while the first one's work runs";
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 0);

    script.release(batch[0].id);
    running.join();
    EXPECT_TRUE(recorder.hasStarted(batch[1].id));
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 1);
}

namespace {
// Whether a job's work ran to its own end, neither stopped by its limit nor cancelled.
bool ranToItsEnd(const ConversionOutcome &outcome)
{
    return outcome != ConversionOutcome::skipped(SkipReason::timedOut())
           && outcome != ConversionOutcome::skipped(SkipReason::cancelled());
}
} // namespace

TEST_F(ConversionRunnerTest, ShortVideosBehindALongOneWaitForTheSlotAndConvert)
{
    // One video slot; a long encode first, two short clips behind it whose own limits are shorter
    // than the long one's work. Their limits start only when they get the slot.
    Script script;
    LimitsByJob runner(budget(3), Executor(script.step()));
    QList<ConversionJob> batch = jobs(3);
    for (ConversionJob &j : batch)
        j.kind = InputKind::video;
    runner.limits[batch[0].id] = 5;
    runner.limits[batch[1].id] = 0.2;
    runner.limits[batch[2].id] = 0.2;
    script.release(batch[1].id);
    script.release(batch[2].id);
    std::thread longEncode([&] {
        ASSERT_TRUE(script.waitForStarts(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        script.release(batch[0].id);
    });
    Recorder recorder;
    const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    longEncode.join();
    ASSERT_EQ(summary.outcomes.size(), 3);
    // Each ran its work to its end (the stand-in stages a picture, which a video job's check then
    // refuses): none timed out waiting.
    for (const JobOutcome &outcome : summary.outcomes)
        EXPECT_TRUE(ranToItsEnd(outcome.outcome)) << outcome.outcome.skipReason()->stableString().toStdString();
    EXPECT_EQ(recorder.startedOrder(), idsOf(batch));
    EXPECT_EQ(script.peak(), 1);
}

TEST_F(ConversionRunnerTest, AStuckJobsSlotGoesToTheNextJobAfterItsGrace)
{
    // The first video's work never returns, so it would hold the one video slot for good.
    Script script;
    script.ignoreStops = true;
    LogCapture log;
    ConversionRunner::Budget quick = budget(2);
    quick.strayGrace = 0.3;
    {
        LimitsByJob runner(quick, Executor(script.step()));
        QList<ConversionJob> batch = jobs(2);
        for (ConversionJob &j : batch)
            j.kind = InputKind::video;
        runner.limits[batch[0].id] = 0.2;
        runner.limits[batch[1].id] = 0.2; // shorter than its wait for the slot
        script.release(batch[1].id);
        Recorder recorder;
        const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
        ASSERT_EQ(summary.outcomes.size(), 2);
        EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
        EXPECT_TRUE(ranToItsEnd(summary.outcomes[1].outcome)) << "it got the slot once the stuck work's grace passed";
    }
    const QStringList warnings = log.texts(kConvert, QtWarningMsg);
    EXPECT_TRUE(std::any_of(warnings.cbegin(), warnings.cend(), [](const QString &text) {
        return text.contains(QStringLiteral("outlived its time limit and did not stop"));
    })) << warnings.join(u'\n').toStdString();
    {
        // A later run's videos are not held up by the stuck work.
        LimitsByJob runner(quick, Executor(script.step()));
        QList<ConversionJob> batch = jobs(1);
        batch[0].kind = InputKind::video;
        script.release(batch[0].id);
        const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), {}, {});
        ASSERT_EQ(summary.outcomes.size(), 1);
        EXPECT_TRUE(ranToItsEnd(summary.outcomes[0].outcome));
    }
    // The stuck work ends at last, while another holds the slot: it places nothing and gives back
    // no slot that is not its own.
    // The later run's job may give its slot back just after the run reports.
    const auto holding = std::make_shared<std::atomic<bool>>(false);
    const KindGate::Ticket holder = KindGate::shared().acquire(InputKind::video, [holding] { *holding = true; });
    if (!waitUntil([&] { return holding->load(); }, 5000)) {
        KindGate::shared().withdraw(InputKind::video, holder);
        FAIL() << "no video slot came free after the later run";
    }
    script.releaseAll();
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 0) << "the holder's slot was given away";
    KindGate::shared().release(InputKind::video, holder);
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 1);
}

TEST_F(ConversionRunnerTest, AJobWaitingAtTheGateLeavesOnStop)
{
    // Stopped: the run ends soon, with an image job whose work does not heed the stop and a
    // video waiting for the slot of a video whose work does not heed it either.
    Script script;
    script.ignoreStops = true;
    LimitsByJob runner(ConversionRunner::Budget{3, 60, 0.3}, Executor(script.step()));
    QList<ConversionJob> batch = jobs(3);
    batch[1].kind = InputKind::video;
    batch[2].kind = InputKind::video;
    std::stop_source stop;
    Recorder recorder;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent(), stop.get_token());
    });
    // Every job reaches the gate before any starts: with two started, the second video waits there.
    ASSERT_TRUE(script.waitForStarts(2));
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 0);
    stop.request_stop();
    running.join();
    EXPECT_TRUE(summary.cancelled);
    ASSERT_EQ(summary.outcomes.size(), 3);
    for (const JobOutcome &outcome : summary.outcomes)
        EXPECT_EQ(outcome.outcome, ConversionOutcome::skipped(SkipReason::cancelled()));
    EXPECT_FALSE(recorder.hasStarted(batch[2].id));
    script.releaseAll();
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    // Had the stopped video stayed in line, the first one's slot would have passed to it.
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 1);
    EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(ConversionRunnerTest, LimitsFollowTheWorkTheMachineGaveTheJobWhileAStuckJobStillEnds)
{
    // One job needs 0.2 s of a processor, under a limit of 0.6 s; the other never returns.
    const auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QList<ConversionJob> batch = jobs(2);
        const QUuid stuck = batch[1].id;
        std::atomic<bool> stuckMayGo{false};
        // The time the job took, on the work clock its limit counts on and on the wall clock.
        std::atomic<double> jobWork{-1};
        std::atomic<double> jobWall{-1};
        const ConversionRunner::Work work = [&](const ConversionJob &job, const Executor::ProgressCallback &,
                                                std::stop_token stop, const Executor::MayFinish &) -> std::optional<ConversionOutcome> {
            if (job.id == stuck) {
                while (!stuckMayGo)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return std::nullopt;
            }
            const double begin = threadSeconds();
            const double workBegin = WorkClock::now();
            const auto wallBegin = std::chrono::steady_clock::now();
            const auto spent = [&] {
                jobWork = WorkClock::now() - workBegin;
                jobWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
            };
            volatile double sink = 0;
            while (threadSeconds() - begin < 0.2) {
                if (stop.stop_requested()) {
                    spent();
                    return std::nullopt;
                }
                for (int i = 0; i < 10000; ++i)
                    sink = sink + i;
            }
            spent();
            return ConversionOutcome::converted(ConversionResult{});
        };
        LimitsByJob runner(budget(2), work);
        runner.limits[batch[0].id] = 0.6;
        runner.limits[stuck] = 0.3;

        // Eight busy threads per processor (more on a later attempt) for the length of the run: the job
        // gets an eighth of a processor or so (the scheduler favours a thread that slept; four per processor sometimes left
        // it half of one), so it takes well over 0.6 s of wall time, past its limit on a wall clock.
        std::atomic<bool> busy{true};
        std::atomic<unsigned> spinning{0};
        std::vector<std::thread> load;
        const unsigned loaders = (8u << attempt) * std::max(std::thread::hardware_concurrency(), 1u);
        for (unsigned i = 0; i < loaders; ++i) {
            load.emplace_back([&] {
                ++spinning;
                volatile double sink = 0;
                while (busy)
                    for (int k = 0; k < 100000; ++k)
                        sink = sink + k;
            });
        }
        // On a loaded machine threads start late: the job starts once every one of them competes.
        while (spinning.load() < loaders)
            std::this_thread::yield();
        // Should the run not end the stuck job, a watch lets it go, so that the test fails rather than hangs.
        std::atomic<bool> runReturned{false};
        std::thread watch([&] {
            const QDeadlineTimer bound(Testing::kStateWaitMs);
            while (!runReturned && !bound.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stuckMayGo = true;
        });
        std::atomic<bool> stuckEndedWhileStuck{false};
        const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), {}, [&](const Event &event) {
            const auto *finished = std::get_if<Event::Finished>(&event.value);
            if (finished && finished->id == stuck)
                stuckEndedWhileStuck = !stuckMayGo;
        });
        runReturned = true;
        watch.join();
        busy = false;
        for (std::thread &thread : load)
            thread.join();
        ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));

        ASSERT_EQ(summary.outcomes.size(), 2);
        // The machine must have kept the job past its limit on the wall clock; when the scheduler gave
        // it more than that, the run is made again beside more busy threads.
        if (jobWall.load() <= 0.6 && attempt + 1 < kAttempts)
            continue;
        EXPECT_GT(jobWall.load(), 0.6) << "a limit on the wall clock would have failed the job";
        EXPECT_LT(jobWork.load(), jobWall.load()) << "the work clock went slower on the busy machine";
        // A busy machine does not fail a normal job. One busier still (other programs' load besides
        // these threads) may give the job less than even the clock's slowest pace counts, and then
        // its limit passes, as that of a stuck job must: the job's own reading of the clock is then
        // the slowest pace of its wall time, and the runner's moments around the work count at that
        // pace too, past any margin. Otherwise those moments are left a margin.
        const bool clockAtItsSlowest = jobWork.load() <= jobWall.load() * WorkClock::slowest * 1.1;
        if (jobWork.load() < 0.6 * 0.8 && !clockAtItsSlowest) {
            EXPECT_NE(summary.outcomes[0].outcome.result(), nullptr)
                << "a busy machine does not fail a normal job (" << jobWork.load() << " s of work, " << jobWall.load()
                << " s on the wall clock)";
        }
        EXPECT_EQ(summary.outcomes[1].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
        EXPECT_TRUE(stuckEndedWhileStuck) << "a stuck job ends however busy the machine is, while its work never returns";
        break;
    }
}

TEST_F(ConversionRunnerTest, VideoLimitsScaleWithTheWork)
{
    const ConversionRunner runner(budget(2, 60));
    const auto video = [&](std::optional<VideoPlan::Video> reencoded, std::optional<qint64> target = std::nullopt) {
        ConversionJob j = job(0);
        j.kind = InputKind::video;
        j.mediaFacts = MediaFacts{};
        j.mediaFacts->durationSeconds = 30;
        j.mediaFacts->nominalFrameRate = 30;
        j.videoPlan = VideoPlan{reencoded ? VideoPlan::Mode::reencode(*reencoded) : VideoPlan::Mode::passthrough(),
                                VideoPlan::Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}};
        j.targetBytes = target;
        return j;
    };
    const VideoPlan::Video hevc4K{QStringLiteral("hvc1"), 3840, 2160, std::nullopt, false, {}};
    const VideoPlan::Video h264HD{QStringLiteral("avc1"), 1920, 1080, std::nullopt, false, {}};
    // A stream copy reads and writes; a 4K HEVC re-encode, measured at about 19 times the clip's
    // length on a four-core machine, is given well over that; a byte budget allows every encode.
    const double copy = runner.timeout(video(std::nullopt));
    const double hevc = runner.timeout(video(hevc4K));
    EXPECT_DOUBLE_EQ(copy, 240);
    EXPECT_GT(hevc, 30 * 19 * 3);
    EXPECT_LT(runner.timeout(video(h264HD)), hevc);
    EXPECT_GT(runner.timeout(video(h264HD)), copy);
    EXPECT_DOUBLE_EQ(runner.timeout(video(hevc4K, 10'000'000)), hevc * 4);
    // However large, a limit is a limit: a stuck job still ends.
    EXPECT_LT(hevc, 30 * 200);
}

TEST_F(ConversionRunnerTest, AppendedJobsJoinTheRunUntilItsLastMove)
{
    Script script;
    ConversionRunner runner(budget(1), Executor(script.step()));
    const QList<ConversionJob> batch = jobs(2);
    const QList<ConversionJob> more = {job(2), job(3)};
    const SkippedSource skip{batch[0].sources.front(), SkipReason::alreadyConverted()};
    const ConversionJob tooLate = job(4);
    Recorder recorder;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), [&](const ConversionRunner::Progress &p) {
            recorder.onProgress()(p);
            if (p.completed == p.total)
                runner.append({tooLate}, {});
        }, recorder.onEvent());
    });
    ASSERT_TRUE(script.waitForStarts(1));
    // The run is under way: what is handed to it now joins it.
    runner.append(more, {skip});
    script.releaseAll();
    running.join();

    EXPECT_EQ(recorder.startedOrder(), (std::vector<QUuid>{batch[0].id, batch[1].id, more[0].id, more[1].id}));
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front().total, 4) << "appended jobs count from the next report";
    ASSERT_EQ(summary.outcomes.size(), 4);
    EXPECT_EQ(summary.outcomes[3].job.id, more[1].id);
    EXPECT_EQ(summary.plannedSkips, QList<SkippedSource>{skip});
    EXPECT_FALSE(recorder.hasStarted(tooLate.id));

    // What came after the last move went with the run: the runner's next run holds its own jobs alone.
    const ConversionJob next = job(5);
    Recorder second;
    const RunSummary again = runner.run({next}, {}, QUuid::createUuid(), second.onProgress(), second.onEvent());
    EXPECT_EQ(second.startedOrder(), std::vector<QUuid>{next.id});
    ASSERT_EQ(again.outcomes.size(), 1);
    EXPECT_EQ(again.outcomes[0].job.id, next.id);
    EXPECT_TRUE(again.plannedSkips.isEmpty());
}

TEST_F(ConversionRunnerTest, SavedBytesAndTheEstimateFactorCountOnlyUsableResults)
{
    Script script;
    script.releaseAll();
    ConversionRunner runner(budget(1), Executor(script.step()));
    QList<ConversionJob> batch = jobs(4);
    struct Plan
    {
        qint64 output;
        std::optional<qint64> estimate;
    };
    const Plan plans[] = {
        {400, 800},      // saves 600, ratio 0.5
        {2000, 200},     // larger than its source: saves nothing; ratio exactly 10 is not used
        {500, std::nullopt}, // saves 500, no estimate
        {100, 1000},     // ratio exactly 0.1 is not used
    };
    for (int i = 0; i < 4; ++i) {
        batch[i].sources.front().byteSize = 1000;
        batch[i].estimatedBytes = plans[i].estimate;
        script.reportedBytes[batch[i].id] = plans[i].output;
    }
    Recorder recorder;
    runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent());
    ASSERT_EQ(recorder.progress.size(), 4u);
    EXPECT_EQ(recorder.progress[0], (ConversionRunner::Progress{1, 4, 600, 0.5}));
    EXPECT_EQ(recorder.progress[1], (ConversionRunner::Progress{2, 4, 600, 0.5}));
    EXPECT_EQ(recorder.progress[2], (ConversionRunner::Progress{3, 4, 1100, 0.5}));
    EXPECT_EQ(recorder.progress[3], (ConversionRunner::Progress{4, 4, 2000, 0.5}));
}

TEST_F(ConversionRunnerTest, WorkChecksItsSourceBeforeCallingTheExecutor)
{
    int calls = 0;
    const Executor counting([&](const ConversionJob &, const SourceFile &, const QString &staging,
                                const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        ++calls;
        QFile::copy(fixturePath(QStringLiteral("images/alpha.png")), staging);
        return writtenOutputOf(413);
    });

    ConversionJob none = job(0);
    none.sources.clear();
    EXPECT_EQ(ConversionRunner::performJob(counting, none, {}, {}), ConversionOutcome::skipped(SkipReason::ioFailure(QString())));
    ConversionJob missing = job(0);
    missing.sources.front().url = QUrl::fromLocalFile(folder + QStringLiteral("/gone.jpg"));
    // A source removed since it was added is gone, not a read or write failure.
    EXPECT_EQ(ConversionRunner::performJob(counting, missing, {}, {}),
              ConversionOutcome::skipped(SkipReason::destinationUnavailable()));
    EXPECT_EQ(calls, 0);

    LogCapture log;
    const ConversionJob planned = job(0);
    ASSERT_TRUE(ConversionRunner::performJob(counting, planned, {}, {})->result());
    EXPECT_TRUE(log.texts(kConvert, QtInfoMsg).isEmpty());
    ASSERT_TRUE(Testing::setModified(source, QDateTime::currentDateTime().addSecs(-3600)));
    ASSERT_TRUE(ConversionRunner::performJob(counting, planned, {}, {})->result()) << "converted anyway";
    EXPECT_EQ(log.texts(kConvert, QtInfoMsg),
              QStringList{QStringLiteral("Source changed after planning; converting the current contents")});
    EXPECT_EQ(calls, 2);
}

TEST(ConversionRunner, FailuresBecomeSkipReasons)
{
    using F = Executor::Failure;
    using I = ImagePipeline::Failure;
    using V = VideoPipeline::Failure;
    QTemporaryDir dir;
    const auto existing = [&](const QString &name, const UTType &type, InputKind kind) {
        writeFile(dir.filePath(name), "x");
        return SourceFile{QUrl::fromLocalFile(dir.filePath(name)), type, kind, 1, std::nullopt};
    };
    const SourceFile jpeg = existing(QStringLiteral("photo.jpg"), UTType::jpeg(), InputKind::image);
    const UTType odd = *UTType::fromFilenameExtension(u"xyz");
    const SourceFile unknown = existing(QStringLiteral("thing.xyz"), odd, InputKind::image);
    const SourceFile movie = existing(QStringLiteral("clip.mp4"), Tamble::Testing::knownType("public.mpeg-4"), InputKind::video);
    const SourceFile pdf = existing(QStringLiteral("report.pdf"), UTType::pdf(), InputKind::pdf);
    const SourceFile gone{QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg"))), UTType::jpeg(), InputKind::image,
                          1, std::nullopt};

    struct Case
    {
        const char *what;
        Executor::Error error;
        SourceFile source;
        SkipReason reason;
        QString outputFolder = {}; // the folder the job writes to; the sources' own when empty
    };
    const QString noFolder = dir.filePath(QStringLiteral("no/such/folder"));
    const Case cases[] = {
        {"unreadable source", F::unreadableSource(), jpeg, SkipReason::ioFailure(QStringLiteral("photo.jpg"))},
        {"verification", F::verificationFailed(), jpeg, SkipReason::ioFailure(QStringLiteral("verification"))},
        {"write failed", F::writeFailed(SkipReason::diskFull()), jpeg, SkipReason::diskFull()},
        {"no pipeline", F::noPipelineForKind(InputKind::video), movie, SkipReason::ioFailure(QStringLiteral("video"))},
        {"corrupt image", I::undecodable, jpeg, SkipReason::corruptSource()},
        {"unknown image format", I::unreadable, unknown, SkipReason::unreadableFormat(odd.identifier())},
        {"image not writable", I::unwritable, jpeg, SkipReason::ioFailure(QStringLiteral("photo.jpg"))},
        {"image encoder", I::encodeFailed, jpeg, SkipReason::ioFailure(QStringLiteral("photo.jpg"))},
        {"named codec", V::undecodable(QStringLiteral("VP9")), movie, SkipReason::unreadableFormat(QStringLiteral("VP9"))},
        {"unnamed codec", V::undecodable(std::nullopt), movie, SkipReason::corruptSource()},
        {"unreadable movie", V::unreadable(), movie, SkipReason::corruptSource()},
        {"protected", V::drmProtected(), movie, SkipReason::drmProtected()},
        {"no video", V::noVideoTrack(), movie, SkipReason::noVideoTrack()},
        {"no audio", V::noAudioTrack(), movie, SkipReason::noAudioTrack()},
        {"movie not writable", V::unwritable(), movie, SkipReason::ioFailure(QStringLiteral("clip.mp4"))},
        {"media encoder", V::encodeFailed(QStringLiteral("broken pipe")), movie, SkipReason::ioFailure(QStringLiteral("clip.mp4"))},
        {"locked PDF", PDFPipeline::Failure::locked, pdf, SkipReason::encryptedPDF()},
        {"damaged PDF", PDFPipeline::Failure::unreadable, pdf, SkipReason::corruptSource()},
        {"PDF not writable", PDFPipeline::Failure::unwritable, pdf, SkipReason::ioFailure(QStringLiteral("report.pdf"))},
        {"PDF stopped", PDFPipeline::Failure::cancelled, pdf, SkipReason::cancelled()},
        {"system", SystemError::posix(ENOSPC), jpeg, SkipReason::diskFull()},
        // The file system names the cause behind a failure to read or write.
        {"image gone", I::undecodable, gone, SkipReason::destinationUnavailable()},
        {"source gone", F::unreadableSource(), gone, SkipReason::destinationUnavailable()},
        {"PDF gone", PDFPipeline::Failure::unreadable,
         SourceFile{QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.pdf"))), UTType::pdf(), InputKind::pdf, 1, std::nullopt},
         SkipReason::destinationUnavailable()},
        {"output folder gone", I::encodeFailed, jpeg, SkipReason::destinationUnavailable(), noFolder},
        {"movie folder gone", V::encodeFailed(QStringLiteral("io")), movie, SkipReason::destinationUnavailable(), noFolder},
        {"PDF folder gone", PDFPipeline::Failure::unwritable, pdf, SkipReason::destinationUnavailable(), noFolder},
    };
    LogCapture log;
    for (const Case &c : cases) {
        ConversionJob job;
        job.sources = {c.source};
        const QString folder = c.outputFolder.isEmpty() ? dir.path() : c.outputFolder;
        job.output.url = QUrl::fromLocalFile(folder + QStringLiteral("/out.bin"));
        EXPECT_EQ(ConversionRunner::skipReason(c.error, job), c.reason) << c.what;
    }
    EXPECT_EQ(log.texts(kConvert, QtCriticalMsg),
              (QStringList{QStringLiteral("No pipeline for video"), QStringLiteral("Media encode failed: broken pipe"),
                           QStringLiteral("Media encode failed: io")}));
}

// Real failures on real volumes: a source this user may not read, a volume out of room, a
// read-only one. Each needs a power the test may lack, and is skipped with the reason then.
TEST(ConversionRunner, SkipReasonsNameTheRealCause)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    writePhotoJPEG(source, 1200, 900, 4);
    ConvertRecipe recipe = imageRecipe(UTType::png());
    const auto runOne = [&](const QString &output) {
        ConversionRunner runner(ConversionRunner::Budget{1, 60});
        const RunSummary summary =
            runner.run({imageJob(source, recipe, output, UTType::png())}, {}, QUuid::createUuid(), {}, {});
        return summary.outcomes.value(0).outcome;
    };

    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::Permissions()));
        EXPECT_EQ(runOne(dir.filePath(QStringLiteral("out.png"))), ConversionOutcome::skipped(SkipReason::permissionDenied()));
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        GTEST_SKIP() << "mounting a small volume takes root";
    }
    const QString small = dir.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no volume could be mounted here";
    EXPECT_EQ(runOne(small + QStringLiteral("/out.png")), ConversionOutcome::skipped(SkipReason::diskFull()));
    EXPECT_TRUE(stagingEntries(small).isEmpty());
    ::mount(nullptr, QFile::encodeName(small).constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k");
    EXPECT_EQ(runOne(small + QStringLiteral("/out.png")), ConversionOutcome::skipped(SkipReason::permissionDenied()));
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

TEST_F(ConversionRunnerTest, MediaJobsWithoutAPlanHaveNoPipeline)
{
    ConversionRunner runner(budget(2));
    ConversionJob video = job(0);
    video.kind = InputKind::video;
    video.outputType = Tamble::Testing::knownType("public.mpeg-4");
    const RunSummary summary = runner.run({video}, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 1);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::ioFailure(QStringLiteral("video"))));
    EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
}

// A folder the run made for its outputs and left without a file (every output meant for it failed
// or was skipped) goes when the run ends; one that received a file, or that was there before,
// stays.
TEST_F(ConversionRunnerTest, OutputFoldersTheRunMadeAndLeftEmptyGo)
{
    const QString made = folder + QStringLiteral("/Tamble/deeper");
    const QString kept = folder + QStringLiteral("/Kept");
    const QString before = folder + QStringLiteral("/Before");
    ASSERT_TRUE(QDir().mkpath(before));
    const auto into = [&](const QString &dir, int n) {
        return imageJob(source, imageRecipe(UTType::png()), dir + QStringLiteral("/out-%1.png").arg(n), UTType::png());
    };
    const QList<ConversionJob> batch{into(made, 0), into(kept, 1), into(before, 2), into(made, 3)};
    const QUuid converts = batch[1].id;
    const Executor executor([&](const ConversionJob &job, const SourceFile &, const QString &staging,
                                const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        QFile::copy(fixturePath(QStringLiteral("images/alpha.png")), staging);
        if (job.id == converts)
            return writtenOutputOf(413);
        return std::unexpected(Executor::Failure::verificationFailed());
    });
    ConversionRunner runner(budget(2), executor);
    const RunSummary summary = runner.run(batch, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 4);
    EXPECT_FALSE(summary.outcomes[0].outcome.result());
    EXPECT_TRUE(summary.outcomes[1].outcome.result());

    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Tamble"))) << "made by the run, left empty";
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/out-1.png")));
    EXPECT_TRUE(QFileInfo(before).isDir()) << "there before the run";
}

// The AV1 and HEVC still encoders hold hundreds of megabytes for a camera photo: no more of them
// convert at once than the budget's bound on their memory holds (one alone always does), while
// other jobs, and small pictures, fill every slot.
TEST_F(ConversionRunnerTest, LargeAVIFAndHEICStillsConvertNoMoreAtOnceThanTheirEncodersMemoryHolds)
{
    struct Case
    {
        const char *what;
        UTType type;
        int width, height;
        int count;
        int atOnce;
    };
    const Case cases[] = {
        {"12 MP to AVIF", UTType::avif(), 4000, 3000, 6, 2},
        {"12 MP to HEIC", UTType::heic(), 4000, 3000, 6, 2},
        {"48 MP to AVIF, one alone", UTType::avif(), 8000, 6000, 3, 1},
        {"2.5 MP to AVIF", UTType::avif(), 1920, 1280, 6, 6},
        {"12 MP to JPEG", UTType::jpeg(), 4000, 3000, 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        ConversionRunner::Budget bounded = budget(6);
        bounded.encoderMemory = qint64(1) << 30;
        ConversionRunner runner(bounded, Executor(script.step()));
        QList<ConversionJob> batch;
        for (int i = 0; i < c.count; ++i) {
            ConversionJob j = imageJob(source, imageRecipe(c.type),
                                       folder + QStringLiteral("/%1-%2.%3").arg(QString::fromLatin1(c.what)).arg(i)
                                                    .arg(c.type.preferredFilenameExtension()),
                                       c.type);
            j.pixelWidth = c.width;
            j.pixelHeight = c.height;
            batch.append(j);
        }
        RunSummary summary;
        std::thread running([&] { summary = runner.run(batch, {}, QUuid::createUuid(), {}, {}); });
        // Each step is let go, in the order they started, once as many as may convert at once are
        // under way (or every one that is left).
        bool settled = true;
        for (int released = 0; released < c.count && settled; ++released) {
            settled = script.waitForStarts(std::min(released + c.atOnce, c.count));
            if (settled) {
                script.release(script.started().at(size_t(released)));
                settled = script.waitForStepEnds(released + 1);
            }
        }
        script.releaseAll();
        running.join();
        EXPECT_TRUE(settled);
        EXPECT_EQ(script.peak(), c.atOnce);
        ASSERT_EQ(summary.outcomes.size(), c.count);
        for (const JobOutcome &outcome : summary.outcomes)
            EXPECT_NE(outcome.outcome.result(), nullptr);
    }
}

// Photos that wait for the encoders' memory let the jobs behind them go first; stopped, the run
// answers every job, the waiting ones too, in order.
TEST_F(ConversionRunnerTest, JobsBehindStillsWaitingForEncoderMemoryGoFirst)
{
    Script script;
    ConversionRunner::Budget bounded = budget(6);
    bounded.encoderMemory = qint64(1) << 30;
    ConversionRunner runner(bounded, Executor(script.step()));
    QList<ConversionJob> batch;
    for (const UTType &type : {UTType::avif(), UTType::avif(), UTType::avif(), UTType::avif(), UTType::jpeg(),
                               UTType::jpeg(), UTType::jpeg(), UTType::jpeg()}) {
        ConversionJob j = imageJob(source, imageRecipe(type),
                                   folder + QStringLiteral("/out-%1.%2").arg(batch.size()).arg(type.preferredFilenameExtension()),
                                   type);
        j.pixelWidth = 4000;
        j.pixelHeight = 3000;
        batch.append(j);
    }
    Recorder recorder;
    std::stop_source stop;
    RunSummary summary;
    std::thread running([&] {
        summary = runner.run(batch, {}, QUuid::createUuid(), recorder.onProgress(), recorder.onEvent(), stop.get_token());
    });
    ASSERT_TRUE(script.waitForStarts(6));
    const std::vector<QUuid> started = script.started();
    const std::set<QUuid> expected{batch[0].id, batch[1].id, batch[4].id, batch[5].id, batch[6].id, batch[7].id};
    EXPECT_EQ(std::set<QUuid>(started.begin(), started.end()), expected);

    // A photo's end lets the first waiting one go, not the last.
    script.release(batch[0].id);
    ASSERT_TRUE(script.waitForStarts(7));
    EXPECT_EQ(script.started().back(), batch[2].id);

    stop.request_stop();
    running.join();
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(script.peak(), 6);
    ASSERT_EQ(summary.outcomes.size(), batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i)
        EXPECT_EQ(summary.outcomes[i].job.id, batch[i].id);
    EXPECT_EQ(summary.outcomes[3].outcome, ConversionOutcome::skipped(SkipReason::cancelled()));
    const auto order = recorder.finishedOrder();
    ASSERT_EQ(order.size(), size_t(batch.size()));
    EXPECT_EQ(order.back(), batch[3].id) << "the one still waiting is answered after those under way";
}
