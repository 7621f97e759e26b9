// Pictures of PDFs and videos drawn by the render helper: the caller always gets its thread back,
// whatever the file does to poppler or FFmpeg.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "pipelines/isolated_render.h"
#include "planner_test_support.h"
#include "recipes/format_targets.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <unistd.h>

using namespace Tamble;
using namespace std::chrono_literals;

namespace {

// A small PDF whose form-field tree names every kid twice, `depth` levels down: poppler builds
// 2^depth fields before it draws the page's one widget, which takes it far longer than any limit.
QByteArray doubledFormTreePDF(int depth)
{
    QList<QByteArray> objects;
    const int firstField = 4;
    const int leaf = firstField + depth;
    objects << "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>";
    objects << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + QByteArray::number(leaf) + " 0 R] >>";
    for (int level = 0; level < depth; ++level) {
        const QByteArray kid = QByteArray::number(firstField + level + 1) + " 0 R";
        QByteArray field = "<< /T (f" + QByteArray::number(level) + ") /Kids [" + kid + ' ' + kid + ']';
        if (level > 0)
            field += " /Parent " + QByteArray::number(firstField + level - 1) + " 0 R";
        objects << field + " >>";
    }
    objects << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Parent " + QByteArray::number(leaf - 1)
                   + " 0 R /Rect [10 10 190 40] /P 3 0 R /V (x) >>";

    QByteArray pdf = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        offsets << pdf.size();
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects.at(index) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The ceiling of a thumbnail, with a time limit no loaded machine reaches: for files that are not
// about the limit.
IsolatedRender::Limits untimed()
{
    return {std::chrono::milliseconds(Testing::kStateWaitMs), IsolatedRender::thumbnailLimits().memoryBytes};
}

class IsolatedRenderTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        Testing::writeFile(path, bytes);
        return path;
    }
    QString hostile() { return write(QStringLiteral("doubled.pdf"), doubledFormTreePDF(24)); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IsolatedRenderTest, OrdinaryPDFsAndVideosGiveTheirThumbnails)
{
    const struct
    {
        const char *fixture;
        InputKind kind;
    } cases[] = {{"pdf/plain.pdf", InputKind::pdf}, {"pdf/twelve-pages.pdf", InputKind::pdf},
                 {"media/h264_aac.mp4", InputKind::video}, {"media/phone_portrait.mov", InputKind::video}};
    for (const auto &c : cases) {
        IsolatedRender::Outcome outcome{};
        const auto image = IsolatedRender::thumbnail(QUrl::fromLocalFile(Testing::fixturePath(QString::fromLatin1(c.fixture))),
                                                     c.kind, 80, {}, untimed(), &outcome);
        ASSERT_TRUE(image.has_value()) << c.fixture;
        EXPECT_EQ(outcome, IsolatedRender::Outcome::done) << c.fixture;
        EXPECT_FALSE(image->isNull()) << c.fixture;
        EXPECT_LE(std::max(image->width(), image->height()), 80) << c.fixture;
        EXPECT_GE(std::max(image->width(), image->height()), 60) << c.fixture;
    }
    // Files that give nothing come back as nothing.
    const QString notAPDF = write(QStringLiteral("fake.pdf"), "not a pdf at all");
    IsolatedRender::Outcome outcome{};
    EXPECT_FALSE(IsolatedRender::thumbnail(QUrl::fromLocalFile(notAPDF), InputKind::pdf, 80, {}, untimed(), &outcome));
    EXPECT_EQ(outcome, IsolatedRender::Outcome::nothing);
}

TEST_F(IsolatedRenderTest, AFileThatKeepsTheRendererBusyIsEndedAtTheTimeLimit)
{
    const QUrl url = QUrl::fromLocalFile(hostile());
    QElapsedTimer clock;
    clock.start();
    IsolatedRender::Outcome outcome{};
    const auto image = IsolatedRender::thumbnail(url, InputKind::pdf, 80, {}, {1500ms, qint64(2) << 30}, &outcome);
    EXPECT_FALSE(image.has_value());
    EXPECT_EQ(outcome, IsolatedRender::Outcome::tookTooLong);
    // The helper's start does not count; the file's work is ended, however slowly the machine runs.
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);

    // A stop ends it, long before its limit.
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    clock.restart();
    EXPECT_FALSE(IsolatedRender::thumbnail(url, InputKind::pdf, 80, stop.get_token(), {1h, qint64(2) << 30}, &outcome));
    stopper.join();
    EXPECT_EQ(outcome, IsolatedRender::Outcome::stopped);
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);
}

TEST_F(IsolatedRenderTest, TheHelperWorksUnderItsMemoryCeiling)
{
    // Far too little address space to even load the libraries: the helper dies, the caller gets
    // nothing instead of waiting out the time limit.
    QElapsedTimer clock;
    clock.start();
    IsolatedRender::Outcome outcome{};
    EXPECT_FALSE(IsolatedRender::thumbnail(QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("pdf/plain.pdf"))),
                                           InputKind::pdf, 80, {}, {1h, 64 << 20}, &outcome));
    EXPECT_EQ(outcome, IsolatedRender::Outcome::nothing);
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);
}

TEST_F(IsolatedRenderTest, PagesAreDrawnInTheHelperAndAPageOverItsLimitEndsIt)
{
    auto opened = IsolatedRender::openPages(Testing::fixturePath(QStringLiteral("pdf/twelve-pages.pdf")), {});
    ASSERT_TRUE(opened.has_value());
    const PDFPipeline::PageRenderer &pages = **opened;
    EXPECT_EQ(pages.pageCount(), 12);
    ASSERT_TRUE(pages.pageSize(11).has_value());
    EXPECT_FALSE(pages.pageSize(12).has_value());
    for (const int index : {0, 11}) {
        const auto page = pages.renderPage(index, 300);
        ASSERT_TRUE(page.has_value()) << index;
        EXPECT_EQ(std::max(page->width(), page->height()), 300) << index;
        EXPECT_EQ(page->format(), QImage::Format_RGB32);
    }
    EXPECT_FALSE(pages.outlivedItsLimit());

    const auto locked = IsolatedRender::openPages(Testing::fixturePath(QStringLiteral("pdf/locked.pdf")), {});
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error(), PDFPipeline::Failure::locked);

    auto busy = IsolatedRender::openPages(hostile(), {}, {1500ms, qint64(2) << 30});
    ASSERT_TRUE(busy.has_value()) << "the document opens; drawing its page never ends";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE((*busy)->renderPage(0, 200).has_value());
    EXPECT_TRUE((*busy)->outlivedItsLimit());
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);
}

TEST_F(IsolatedRenderTest, APagesJobOnAFileThatNeverRendersTimesOutAndPlacesNothing)
{
    const QString path = hostile();
    ConvertRecipe pngPages = ConvertRecipe::defaultRecipe();
    for (const FormatTargetSpec &spec : FormatTargets::targets(InputKind::pdf)) {
        if (spec.recipe.output.typeIdentifier() == UTType::png().identifier())
            pngPages = spec.recipe;
    }
    auto claims = std::make_shared<PathClaims>();
    const PlanRequest request{{PlannerTesting::source(path)}, pngPages, QStringLiteral("Target"), JobUnit::files(),
                              QUuid::createUuid()};
    const ConversionPlan plan = ConversionPlanner::planRequest(request, claims, false, {});
    ASSERT_EQ(plan.jobs.size(), 1);

    ConversionRunner runner(ConversionRunner::Budget{1, 2});
    QElapsedTimer clock;
    clock.start();
    const RunSummary summary = runner.run(plan.jobs, {}, QUuid::createUuid(), {}, {});
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);
    ASSERT_EQ(summary.outcomes.size(), 1);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    // The job's thread came back too: nothing of it still runs.
    EXPECT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("doubled.pdf")});
}

namespace {

// Warm helpers under rules a test sets, back to the program's own rules afterwards.
class WarmHelperTest : public IsolatedRenderTest
{
protected:
    void SetUp() override { IsolatedRender::endWaitingHelpers(); }
    void TearDown() override
    {
        IsolatedRender::setReuse(IsolatedRender::defaultReuse());
        IsolatedRender::endWaitingHelpers();
    }

    static std::optional<QImage> thumbnailOf(const char *fixture, InputKind kind,
                                             IsolatedRender::Outcome *outcome = nullptr)
    {
        return IsolatedRender::thumbnail(QUrl::fromLocalFile(Testing::fixturePath(QString::fromLatin1(fixture))), kind,
                                         80, {}, untimed(), outcome);
    }

    static bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

    // The render helpers this process runs now, as the system lists them (an ended helper not yet
    // reaped is left out). Between two files, every helper left is one that waits for work.
    static QList<qint64> runningHelpers()
    {
        QList<qint64> found;
        const QByteArray self = QByteArray::number(qint64(::getpid()));
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isProcess = false;
            const qint64 pid = entry.toLongLong(&isProcess);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!isProcess || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state parent ..."
            const QByteArray line = stat.readAll();
            const qsizetype open = line.indexOf('(');
            const qsizetype close = line.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (line.mid(open + 1, close - open - 1) == "tamble-render" && fields.size() > 1 && fields[0] != "Z"
                && fields[1] == self)
                found.append(pid);
        }
        return found;
    }
};

} // namespace

TEST_F(WarmHelperTest, OneHelperServesABatchOfPDFsAndVideos)
{
    const IsolatedRender::Counters before = IsolatedRender::counters();
    ASSERT_TRUE(thumbnailOf("pdf/plain.pdf", InputKind::pdf));
    ASSERT_TRUE(thumbnailOf("media/h264_aac.mp4", InputKind::video));
    ASSERT_TRUE(thumbnailOf("pdf/twelve-pages.pdf", InputKind::pdf));
    ASSERT_TRUE(thumbnailOf("media/phone_portrait.mov", InputKind::video));
    EXPECT_EQ(IsolatedRender::counters().started - before.started, 1);
    EXPECT_EQ(IsolatedRender::counters().reused - before.reused, 3);

    // A document's pages, then another's, in the same helper, under the pages' ceiling; the document
    // is let go between.
    for (const char *fixture : {"pdf/twelve-pages.pdf", "pdf/a4-pages.pdf", "pdf/twelve-pages.pdf"}) {
        auto opened = IsolatedRender::openPages(Testing::fixturePath(QString::fromLatin1(fixture)), {});
        ASSERT_TRUE(opened.has_value()) << fixture;
        const auto page = (*opened)->renderPage((*opened)->pageCount() - 1, 200);
        ASSERT_TRUE(page.has_value()) << fixture;
        EXPECT_EQ(std::max(page->width(), page->height()), 200) << fixture;
    }
    EXPECT_EQ(IsolatedRender::counters().started - before.started, 1);
    EXPECT_EQ(IsolatedRender::counters().reused - before.reused, 6);

    // A caller with a ceiling below what the helper holds gets a helper of its own, which cannot
    // even load its libraries under it.
    IsolatedRender::Outcome outcome{};
    EXPECT_FALSE(IsolatedRender::thumbnail(QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("pdf/plain.pdf"))),
                                           InputKind::pdf, 80, {}, {1h, 64 << 20}, &outcome));
    EXPECT_EQ(outcome, IsolatedRender::Outcome::nothing);
    EXPECT_EQ(IsolatedRender::counters().started - before.started, 2);
}

TEST_F(WarmHelperTest, AHelperPastItsLimitsIsEndedAndTheNextFileStillRenders)
{
    const IsolatedRender::Reuse standard = IsolatedRender::defaultReuse();
    const struct
    {
        const char *rule;
        IsolatedRender::Reuse reuse;
    } cases[] = {
        {"more memory than allowed", {standard.idle, standard.lifetime, 1, standard.kept}},
        {"lived its time", {standard.idle, 0ms, standard.residentBytes, standard.kept}},
    };
    for (const auto &c : cases) {
        IsolatedRender::setReuse(c.reuse);
        const IsolatedRender::Counters before = IsolatedRender::counters();
        for (const auto &[fixture, kind] : {std::pair{"pdf/plain.pdf", InputKind::pdf},
                                            std::pair{"media/h264_aac.mp4", InputKind::video},
                                            std::pair{"pdf/structure.pdf", InputKind::pdf}}) {
            IsolatedRender::Outcome outcome{};
            EXPECT_TRUE(thumbnailOf(fixture, kind, &outcome)) << c.rule << ": " << fixture;
            EXPECT_EQ(outcome, IsolatedRender::Outcome::done) << c.rule << ": " << fixture;
            EXPECT_TRUE(Testing::waitUntil([] { return runningHelpers().isEmpty(); })) << c.rule;
        }
        EXPECT_EQ(IsolatedRender::counters().started - before.started, 3) << c.rule;
        EXPECT_EQ(IsolatedRender::counters().reused - before.reused, 0) << c.rule;
    }

    // One left waiting is ended once it has waited its time.
    IsolatedRender::setReuse({300ms, standard.lifetime, standard.residentBytes, standard.kept});
    ASSERT_TRUE(thumbnailOf("pdf/plain.pdf", InputKind::pdf));
    // On a loaded machine it may be gone before it is looked for: the next file's new start shows it.
    const QList<qint64> waiting = runningHelpers();
    ASSERT_LE(waiting.size(), 1);
    EXPECT_TRUE(Testing::waitUntil([&] {
        return runningHelpers().isEmpty() && std::ranges::all_of(waiting, processGone);
    }));
    const IsolatedRender::Counters before = IsolatedRender::counters();
    EXPECT_TRUE(thumbnailOf("media/hevc.mp4", InputKind::video));
    EXPECT_EQ(IsolatedRender::counters().started - before.started, 1);
    EXPECT_EQ(IsolatedRender::counters().reused - before.reused, 0);
}

TEST_F(WarmHelperTest, AHelperKilledWhileItWaitsIsReplaced)
{
    ASSERT_TRUE(thumbnailOf("pdf/plain.pdf", InputKind::pdf));
    const QList<qint64> waiting = runningHelpers();
    ASSERT_EQ(waiting.size(), 1);
    // As the kernel's out-of-memory killer or a user's kill would.
    ASSERT_EQ(::kill(pid_t(waiting[0]), SIGKILL), 0);
    // Ended, its socket closed: on a busy machine that can take longer than any fixed pause.
    ASSERT_TRUE(Testing::waitUntil([&] { return !runningHelpers().contains(waiting[0]); }));
    const IsolatedRender::Counters before = IsolatedRender::counters();
    IsolatedRender::Outcome outcome{};
    EXPECT_TRUE(thumbnailOf("media/h264_aac.mp4", InputKind::video, &outcome));
    EXPECT_EQ(outcome, IsolatedRender::Outcome::done);
    EXPECT_EQ(IsolatedRender::counters().started - before.started, 1);
    EXPECT_FALSE(runningHelpers().contains(waiting[0]));
    EXPECT_EQ(runningHelpers().size(), 1) << "its replacement waits for the next file";
}

TEST_F(WarmHelperTest, AHostileFileEndsOnlyItsOwnHelperAndStallsNoOtherFile)
{
    ASSERT_TRUE(thumbnailOf("pdf/plain.pdf", InputKind::pdf));
    const IsolatedRender::Counters warm = IsolatedRender::counters();
    const QUrl busy = QUrl::fromLocalFile(hostile());
    IsolatedRender::Outcome busyOutcome{};
    std::atomic<bool> busyDone = false;
    std::stop_source stopBusy;
    // The warm helper takes the hostile file and never comes back from it.
    std::thread hostileThread([&] {
        IsolatedRender::thumbnail(busy, InputKind::pdf, 80, stopBusy.get_token(), {1h, qint64(2) << 30}, &busyOutcome);
        busyDone = true;
    });
    EXPECT_TRUE(Testing::waitUntil([&] { return IsolatedRender::counters().reused > warm.reused; }));
    QElapsedTimer clock;
    clock.start();
    for (const auto &[fixture, kind] : {std::pair{"media/h264_aac.mp4", InputKind::video},
                                        std::pair{"pdf/twelve-pages.pdf", InputKind::pdf},
                                        std::pair{"media/clip.mov", InputKind::video}})
        EXPECT_TRUE(thumbnailOf(fixture, kind)) << fixture;
    EXPECT_FALSE(busyDone) << "the other files were drawn while the hostile one still ran ("
                           << clock.elapsed() << " ms)";
    stopBusy.request_stop();
    hostileThread.join();
    EXPECT_EQ(busyOutcome, IsolatedRender::Outcome::stopped);

    // Its helper is gone; the one that drew the others waits for the next file.
    const IsolatedRender::Counters before = IsolatedRender::counters();
    EXPECT_TRUE(thumbnailOf("pdf/plain.pdf", InputKind::pdf));
    EXPECT_EQ(IsolatedRender::counters().reused - before.reused, 1);
    // A file that gives no picture ends the helper that read it.
    const QString notAPDF = write(QStringLiteral("fake.pdf"), "not a pdf at all");
    EXPECT_FALSE(IsolatedRender::thumbnail(QUrl::fromLocalFile(notAPDF), InputKind::pdf, 80, {}));
    EXPECT_TRUE(Testing::waitUntil([] { return runningHelpers().isEmpty(); }));
}
