#include "engine/plan_request.h"
#include "engine/output_placement.h"
#include "engine/recipe_stamp.h"
#include "planner_test_support.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <numeric>
#include <thread>

using namespace Tamble;
using namespace Tamble::ConversionPlanner;
using namespace Tamble::PlannerTesting;

namespace {

class PlanRequests : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    SourceFile sourceOf(const char *fixture, const QString &relative) const
    {
        return source(place(dir.path(), QString::fromLatin1(fixture), relative));
    }
    static PlanRequest request(QList<SourceFile> sources, ConvertRecipe recipe, JobUnit unit = JobUnit::files())
    {
        return PlanRequest{std::move(sources), std::move(recipe), QStringLiteral("Target"), std::move(unit), QUuid::createUuid()};
    }
    static QueueItemPreview previewOf(const Previews &previews, const SourceFile &source, const QUuid &target)
    {
        const auto forSource = previews.value(standardizedURL(source.url));
        if (!forSource.contains(target)) {
            ADD_FAILURE() << "no preview for " << source.url.fileName().toStdString();
            return QueueItemPreview::pending();
        }
        return forSource.value(target);
    }
    static QString outputOf(const QueueItemPreview &preview)
    {
        const ConversionJob *job = preview.plannedJob();
        return job ? job->output.url.toLocalFile() : QStringLiteral("(no job)");
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PlanRequests, EverySourceGetsOnePreviewPerTarget)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const SourceFile b = sourceOf("intake/image.png", QStringLiteral("b.png"));
    QDir().mkpath(path(QStringLiteral("sub")));
    const SourceFile sub = sourceOf("intake/image.png", QStringLiteral("sub/../c.png")); // keyed standardised
    const PlanRequest toJPEG = request({a, b, sub}, recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("J"))));
    const PlanRequest toPNG = request({a, b, sub}, recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("P"))));
    const Previews previews = plan({toJPEG, toPNG}, {}, false);

    EXPECT_EQ(previews.size(), 3);
    EXPECT_TRUE(previews.contains(QUrl::fromLocalFile(path(QStringLiteral("c.png")))));
    for (const SourceFile &s : {a, b, sub}) {
        EXPECT_EQ(previews.value(standardizedURL(s.url)).size(), 2);
        EXPECT_EQ(QFileInfo(outputOf(previewOf(previews, s, toJPEG.targetID))).path(), path(QStringLiteral("J")));
        EXPECT_EQ(QFileInfo(outputOf(previewOf(previews, s, toPNG.targetID))).path(), path(QStringLiteral("P")));
    }
    // Each target's jobs carry the expected sizes its own request gives, filled in once its samples
    // are in (a source named through "..", keyed standardised, included).
    for (const PlanRequest &alone : {toJPEG, toPNG}) {
        const ConversionPlan single = planRequest(alone, std::make_shared<PathClaims>(), false, {});
        ASSERT_EQ(single.jobs.size(), 3);
        for (const ConversionJob &job : single.jobs) {
            const ConversionJob *planned = previewOf(previews, job.sources.constFirst(), alone.targetID).plannedJob();
            ASSERT_TRUE(planned);
            ASSERT_TRUE(job.estimatedBytes.has_value());
            EXPECT_EQ(planned->estimatedBytes, job.estimatedBytes) << job.sources.constFirst().url.fileName().toStdString();
        }
    }
    // Counters run over the admitted sources of each request.
    ConvertRecipe numbered = recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("N")));
    numbered.nameTemplate = QStringLiteral("shot-{n}");
    const PlanRequest counted = request({a, b}, numbered);
    const Previews again = plan({counted}, {}, false);
    EXPECT_EQ(outputOf(previewOf(again, a, counted.targetID)), path(QStringLiteral("N/shot-1.png")));
    EXPECT_EQ(outputOf(previewOf(again, b, counted.targetID)), path(QStringLiteral("N/shot-2.png")));
}

TEST_F(PlanRequests, MergedPDFTakesTheAdmittedSourcesUnderTheFirstOnesName)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const SourceFile b = sourceOf("intake/image.png", QStringLiteral("b.png"));
    const SourceFile c = sourceOf("intake/rotated-144dpi.jpg", QStringLiteral("c.jpg"));
    const SourceFile video = sourceOf("media/h264_aac.mp4", QStringLiteral("clip.mp4"));
    ConvertRecipe merge = recipe("com.adobe.pdf");
    merge.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merge.resize = ConvertRecipe::Resize::fit(800, 1200);

    const PlanRequest r = request({a, video, b, c}, merge);
    const Previews previews = plan({r}, {}, false);
    const QueueItemPreview first = previewOf(previews, a, r.targetID);
    ASSERT_TRUE(first.plannedJob());
    const ConversionJob &job = *first.plannedJob();
    EXPECT_EQ(job.sources, (QList<SourceFile>{a, b, c}));
    EXPECT_EQ(job.kind, InputKind::image);
    EXPECT_EQ(job.outputType, UTType::pdf());
    EXPECT_EQ(job.outputKind(), InputKind::pdf);
    EXPECT_EQ(job.output.url.toLocalFile(), path(QStringLiteral("a.pdf")));
    EXPECT_EQ(job.resize, ResizePlan::Outcome::longEdge(1200));
    EXPECT_FALSE(job.quality || job.targetBytes || job.pixelWidth || job.estimatedBytes || job.fellBackFrom
                 || job.videoPlan || job.mediaFacts);
    EXPECT_EQ(previewOf(previews, b, r.targetID), QueueItemPreview::merged(QStringLiteral("a.pdf")));
    EXPECT_EQ(previewOf(previews, c, r.targetID), QueueItemPreview::merged(QStringLiteral("a.pdf")));
    EXPECT_EQ(previewOf(previews, video, r.targetID),
              QueueItemPreview::skipped(SkipReason::unsupportedType(QStringLiteral("public.mpeg-4"))));

    // The merged name is unique like any other, and the notes carry the name chosen.
    touch(path(QStringLiteral("a.pdf")));
    const Previews taken = plan({r}, {}, false);
    EXPECT_EQ(outputOf(previewOf(taken, a, r.targetID)), path(QStringLiteral("a 2.pdf")));
    EXPECT_EQ(previewOf(taken, c, r.targetID), QueueItemPreview::merged(QStringLiteral("a 2.pdf")));

    using R = ConvertRecipe::Resize;
    using O = ResizePlan::Outcome;
    for (const auto &[resize, expected] : {std::pair{R::fit(800, 1200), O::longEdge(1200)}, std::pair{R::longEdge(900), O::longEdge(900)},
                                           std::pair{R::percent(50), O::unchanged()}, std::pair{R::scale(0.5), O::unchanged()},
                                           std::pair{R::none(), O::unchanged()}}) {
        PlanContext context;
        context.recipe = merge;
        context.recipe.resize = resize;
        const auto outcome = planMerged({a, b}, context);
        ASSERT_TRUE(outcome && outcome->plannedJob());
        EXPECT_EQ(outcome->plannedJob()->resize, expected);
    }
    PlanContext empty;
    empty.recipe = merge;
    EXPECT_FALSE(planMerged({}, empty).has_value());

    // All sources refused: no job, every source skipped.
    const PlanRequest refused = request({video}, merge);
    const ConversionPlan none = planRequest(refused, std::make_shared<PathClaims>(), false, {});
    EXPECT_TRUE(none.jobs.isEmpty());
    EXPECT_EQ(none.skipped, (QList<SkippedSource>{{video, SkipReason::unsupportedType(QStringLiteral("public.mpeg-4"))}}));

    // A merged output with nowhere to go sets its sources aside.
    ConvertRecipe lost = merge;
    lost.destination = ConvertRecipe::Destination::fixed(QByteArray(), QStringLiteral("exports"));
    const ConversionPlan unplaced = planRequest(request({a, video, b}, lost), std::make_shared<PathClaims>(), false, {});
    EXPECT_TRUE(unplaced.jobs.isEmpty());
    EXPECT_EQ(unplaced.skipped, (QList<SkippedSource>{{video, SkipReason::unsupportedType(QStringLiteral("public.mpeg-4"))},
                                                      {a, SkipReason::destinationUnavailable()},
                                                      {b, SkipReason::destinationUnavailable()}}));
}

TEST_F(PlanRequests, ClaimsHoldAcrossTheCallAndLaterPreviewsWin)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const ConvertRecipe jpeg = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));

    // A URL the caller claims is never handed out; one that differs in letter case is another file.
    const PlanRequest r = request({a}, jpeg);
    const Previews claimed = plan({r}, {QUrl::fromLocalFile(path(QStringLiteral("out/./a.jpg")))}, false);
    EXPECT_EQ(outputOf(previewOf(claimed, a, r.targetID)), path(QStringLiteral("out/a 2.jpg")));
    const Previews otherCase = plan({r}, {QUrl::fromLocalFile(path(QStringLiteral("OUT/A.JPG")))}, false);
    EXPECT_EQ(outputOf(previewOf(otherCase, a, r.targetID)), path(QStringLiteral("out/a.jpg")));

    // Two targets of one call that would write the same file: the second gets a unique name.
    const PlanRequest again = request({a}, jpeg);
    const Previews both = plan({r, again}, {}, false);
    EXPECT_EQ(outputOf(previewOf(both, a, r.targetID)), path(QStringLiteral("out/a.jpg")));
    EXPECT_EQ(outputOf(previewOf(both, a, again.targetID)), path(QStringLiteral("out/a 2.jpg")));

    // The same source and target identifier twice: the later request's preview stands.
    PlanRequest later = request({a}, recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("out"))));
    later.targetID = r.targetID;
    const Previews replaced = plan({r, later}, {}, false);
    EXPECT_EQ(outputOf(previewOf(replaced, a, r.targetID)), path(QStringLiteral("out/a.png")));
}

TEST_F(PlanRequests, FixedDestinationWithoutAUsableFolderIsSkippedWithItsReason)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const SourceFile clip = sourceOf("media/h264_aac.mp4", QStringLiteral("clip.mp4"));
    ConvertRecipe image = recipe("public.png", ConvertRecipe::Destination::fixed(QByteArray("not a bookmark"), QStringLiteral("Exports")));
    ConvertRecipe video = mediaTarget(InputKind::video, "M4A");
    video.destination = image.destination;
    const PlanRequest r1 = request({a}, image);
    const PlanRequest r2 = request({clip}, video);
    const Previews previews = plan({r1, r2}, {}, false);
    EXPECT_EQ(previewOf(previews, a, r1.targetID), QueueItemPreview::skipped(SkipReason::destinationUnavailable()));
    EXPECT_EQ(previewOf(previews, clip, r2.targetID), QueueItemPreview::skipped(SkipReason::destinationUnavailable()));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("Exports"))));
}

TEST_F(PlanRequests, PlanningChangesNothingOnDisk)
{
    if (!keepsAttributes(dir.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    const SourceFile a = sourceOf("planner/photo-4000x3000.jpg", QStringLiteral("Drop/a.jpg"));
    const SourceFile b = sourceOf("intake/image.png", QStringLiteral("Drop/2021/b.png"));
    const SourceFile doc = sourceOf("pdf/plain.pdf", QStringLiteral("Drop/doc.pdf"));
    const SourceFile clip = sourceOf("media/h264_aac.mp4", QStringLiteral("Drop/clip.mp4"));
    const SourceFile song = sourceOf("media/audio.m4a", QStringLiteral("Drop/song.m4a"));
    const JobUnit unit = JobUnit::folder(QUrl::fromLocalFile(path(QStringLiteral("Drop"))));
    const ConvertRecipe jpeg = recipe("public.jpeg");
    // An earlier output, stamped, in the mirror folder.
    touch(path(QStringLiteral("Drop/Tamble/a.jpg")), "earlier");
    writeRecipeStamp(path(QStringLiteral("Drop/Tamble/a.jpg")), recipeStamp(*recipeStampJson(jpeg), a.url.toLocalFile()));
    ConvertRecipe replace = recipe("public.png");
    replace.conflict = ConvertRecipe::Conflict::replaceOriginal;
    ConvertRecipe merge = recipe("com.adobe.pdf");
    merge.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merge.appliesTo = {InputKind::image, InputKind::pdf};
    ConvertRecipe pages = recipe("public.png");
    pages.appliesTo = {InputKind::pdf};
    ConvertRecipe sound = mediaTarget(InputKind::audio, "WAV");

    const QList<SourceFile> all{a, b, doc, clip, song};
    const QMap<QString, QString> before = snapshot(dir.path());
    const Previews previews = plan({request(all, jpeg, unit), request(all, replace, unit), request(all, merge, unit),
                                    request(all, pages, unit), request(all, sound, unit),
                                    request(all, mediaTarget(InputKind::video, "MP4 (HEVC)"), unit)},
                                   {}, false);
    EXPECT_EQ(previews.size(), 5);
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(PlanRequests, CancellationStopsBeforeTheNextRequest)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const SourceFile b = sourceOf("intake/image.png", QStringLiteral("b.png"));
    ConvertRecipe budget = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    budget.quality = ConvertRecipe::Quality::targetBytes(100000); // nothing to sample
    const PlanRequest first = request({a, b}, budget);
    const PlanRequest second = request({a, b}, recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("out"))));

    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_TRUE(plan({first, second}, {}, false, cancelled.get_token()).isEmpty());

    // A source that is a pipe holds the first request in its header read: opening it waits for a
    // writer. The stop request lands while a thread waits there, before the test lets it go (once
    // open, the read gives up at once, as a pipe cannot be read by offset).
    const QString pipe = path(QStringLiteral("held.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const SourceFile held{QUrl::fromLocalFile(pipe), UTType::jpeg(), InputKind::image, 0, QDateTime::currentDateTime()};
    PlanRequest withPipe = first;
    withPipe.sources.prepend(held);

    // Whether a thread of this process sleeps in a pipe's open, waiting for the other end.
    const auto waitsForAWriter = [] {
        QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile wchan(tasks.next() + QStringLiteral("/wchan"));
            if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner")
                return true;
        }
        return false;
    };
    std::stop_source stop;
    Previews result;
    std::thread planner([&] { result = plan({withPipe, second}, {}, false, stop.get_token()); });
    QDeadlineTimer deadline(10000);
    bool waiting = false;
    while (!(waiting = waitsForAWriter()) && !deadline.hasExpired())
        QThread::msleep(2);
    stop.request_stop();
    // Lets the waiting open go (and, where the wait could not be seen, one that comes later).
    int writer = -1;
    for (QDeadlineTimer letGo(10000); writer < 0 && !letGo.hasExpired(); QThread::msleep(2))
        writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    planner.join();
    ASSERT_TRUE(waiting) << "the first request never read its sources";

    for (const SourceFile &s : {held, a, b}) {
        const auto forSource = result.value(standardizedURL(s.url));
        EXPECT_TRUE(forSource.contains(withPipe.targetID)) << "the request under way is finished";
        EXPECT_FALSE(forSource.contains(second.targetID)) << "no later request is planned";
    }
    EXPECT_TRUE(previewOf(result, held, withPipe.targetID).plannedJob()) << "an unreadable header plans without a size";
}

TEST_F(PlanRequests, BackgroundPlanningAnswersOnTheMainThread)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const PlanRequest r = request({a}, recipe("public.png"));

    QObject receiver;
    std::optional<Previews> answer;
    QThread *answeredOn = nullptr;
    planInBackground({r}, {}, false, {}, &receiver, [&](Previews previews) {
        answeredOn = QThread::currentThread();
        answer = std::move(previews);
    });
    ASSERT_TRUE(Testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(previewOf(*answer, a, r.targetID).plannedJob());

    // A receiver that is gone gets nothing.
    bool lateAnswer = false;
    auto *gone = new QObject;
    planInBackground({r}, {}, false, {}, gone, [&](Previews) { lateAnswer = true; });
    delete gone;
    std::optional<Previews> next;
    planInBackground({r}, {}, false, {}, &receiver, [&](Previews previews) { next = std::move(previews); });
    ASSERT_TRUE(Testing::waitUntil([&] { return next.has_value(); }));
    Testing::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(lateAnswer);
}

TEST_F(PlanRequests, BackgroundPlanningCanHandOverThePlanBeforeItsSampledSizes)
{
    const SourceFile a = sourceOf("intake/photo.jpg", QStringLiteral("a.jpg"));
    const SourceFile b = sourceOf("engine/photo.jpg", QStringLiteral("b.jpg"));
    const SourceFile c = sourceOf("intake/image.png", QStringLiteral("c.png"));
    // Sampled; under a byte budget (nothing sampled); and without samples at all.
    const PlanRequest sampled = request({a, b, c}, recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("S"))));
    ConvertRecipe budget = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("B")));
    budget.quality = ConvertRecipe::Quality::targetBytes(40000);
    const PlanRequest budgeted = request({a, c}, budget);
    PlanRequest unsampled = request({b}, recipe("public.png", ConvertRecipe::Destination::mirror(QStringLiteral("U"))));
    unsampled.samplesSizes = false;
    const QList<PlanRequest> requests{sampled, budgeted, unsampled};
    const Previews whole = plan(requests, {}, false);

    // The cases: the plan first, then the sizes; and a plan whose caller stops it once it is shown,
    // which still hears that the sizes are done.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped once shown" : "left to finish");
        QObject receiver;
        std::stop_source stop;
        QStringList order;
        std::optional<Previews> shown;
        std::optional<Estimates> sizes;
        planInBackground(
            requests, {}, false, stop.get_token(), &receiver,
            [&](Previews previews) {
                order << QStringLiteral("plan");
                shown = std::move(previews);
                if (stopped)
                    stop.request_stop();
            },
            [&](Estimates estimates) {
                order << QStringLiteral("sizes");
                sizes = std::move(estimates);
            });
        ASSERT_TRUE(Testing::waitUntil([&] { return sizes.has_value(); }));
        EXPECT_EQ(order, (QStringList{QStringLiteral("plan"), QStringLiteral("sizes")}));
        ASSERT_TRUE(shown);

        const auto estimateOf = [&](const Previews &previews, const SourceFile &s, const QUuid &target) {
            const ConversionJob *job = previewOf(previews, s, target).plannedJob();
            return job ? job->estimatedBytes : std::optional<qint64>(-1);
        };
        // The jobs that wait for samples come without a size; the others with the one they get in full.
        for (const SourceFile &s : {a, b, c})
            EXPECT_EQ(estimateOf(*shown, s, sampled.targetID), std::nullopt) << s.url.fileName().toStdString();
        for (const SourceFile &s : {a, c})
            EXPECT_EQ(estimateOf(*shown, s, budgeted.targetID), estimateOf(whole, s, budgeted.targetID));
        EXPECT_EQ(estimateOf(*shown, b, unsampled.targetID), estimateOf(whole, b, unsampled.targetID));
        EXPECT_TRUE(estimateOf(*shown, b, unsampled.targetID).has_value());
        if (stopped)
            continue;
        // The sizes that follow are those a plan made in one go gives.
        Previews completed = *shown;
        applyEstimates(completed, *sizes);
        for (const SourceFile &s : {a, b, c}) {
            EXPECT_TRUE(estimateOf(completed, s, sampled.targetID).has_value()) << s.url.fileName().toStdString();
            EXPECT_EQ(estimateOf(completed, s, sampled.targetID), estimateOf(whole, s, sampled.targetID))
                << s.url.fileName().toStdString();
        }
    }
}

// Qt's raster painting splits a large fill across the shared thread pool and waits for every
// piece: the window's frames wait for whatever holds that pool's threads. The size samples of a
// batch of photos must leave every one of them free while they are taken.
TEST_F(PlanRequests, SizeSamplesLeaveTheSharedThreadPoolFree)
{
    const QByteArray photo = Testing::jpegPicture(3000, 2000, 64);
    QList<SourceFile> sources;
    for (int i = 0; i < SizeEstimator::Sampler::kSlots; ++i) {
        const QString file = path(QStringLiteral("pool/%1.jpg").arg(i, 2, 10, QChar(u'0')));
        touch(file, photo);
        sources.append(source(file));
    }
    PlanContext context;
    context.recipe = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    const ChosenSamples chosen = chooseStillSamples(sources, context);
    ASSERT_FALSE(chosen.isEmpty());

    QThreadPool &shared = *QThreadPool::globalInstance();
    const int threads = shared.maxThreadCount();
    QFuture<void> sampling = chosen.take();
    // As many pieces as the pool has threads, each held until all of them run at once.
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < threads; ++i) {
        shared.start([&] {
            ++running;
            const QDeadlineTimer bound(60000);
            while (!release && !bound.hasExpired())
                QThread::msleep(1);
            --running;
        });
    }
    const bool allRan = Testing::waitUntil([&] { return running == threads; }, 60000);
    const bool whileSampling = !sampling.isFinished();
    release = true;
    sampling.waitForFinished();
    shared.waitForDone(60000);
    ASSERT_TRUE(allRan);
    EXPECT_TRUE(whileSampling) << "the shared pool's threads were free only once every sample was taken";
}

TEST_F(PlanRequests, ALongRequestIsNumberedNamedAndPlacedInOrder)
{
    if (!keepsAttributes(dir.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    // Enough sources that their still images are looked at side by side before they are placed.
    QList<SourceFile> sources;
    for (int i = 1; i <= 150; ++i)
        sources.append(sourceOf("intake/image.png", QStringLiteral("s/%1.png").arg(i, 3, 10, QChar(u'0'))));

    // One name for all: each later source takes the next unique name, in the sources' order.
    ConvertRecipe same = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("same")));
    same.nameTemplate = QStringLiteral("shot");
    const ConversionPlan named = planRequest(request(sources, same), std::make_shared<PathClaims>(), false, {});
    ASSERT_EQ(named.jobs.size(), sources.size());
    const QString first = path(QStringLiteral("s/same/shot.jpg"));
    for (qsizetype i = 0; i < named.jobs.size(); ++i) {
        EXPECT_EQ(named.jobs.at(i).sources.constFirst(), sources.at(i));
        EXPECT_EQ(named.jobs.at(i).output.url.toLocalFile(), i == 0 ? first : conflictSuffixedPath(first, QString::number(i + 1)))
            << i;
    }

    // Numbered: the counter is the source's place among the admitted, those converted already
    // (found by their number) included.
    ConvertRecipe numbered = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("numbered")));
    numbered.nameTemplate = QStringLiteral("{name}-{n}");
    const auto outputFor = [&](qsizetype i) {
        return path(QStringLiteral("s/numbered/%1-%2.jpg").arg(i + 1, 3, 10, QChar(u'0')).arg(i + 1));
    };
    const QSet<qsizetype> done{9, 99};
    for (const qsizetype i : done) {
        touch(outputFor(i));
        writeRecipeStamp(outputFor(i), recipeStamp(*recipeStampJson(numbered), sources.at(i).url.toLocalFile()));
    }
    const ConversionPlan counted = planRequest(request(sources, numbered), std::make_shared<PathClaims>(), false, {});
    ASSERT_EQ(counted.skipped.size(), done.size());
    for (const SkippedSource &skipped : counted.skipped) {
        EXPECT_TRUE(done.contains(sources.indexOf(skipped.source))) << skipped.source.url.fileName().toStdString();
        EXPECT_EQ(skipped.reason, SkipReason::alreadyConverted());
    }
    ASSERT_EQ(counted.jobs.size(), sources.size() - done.size());
    qsizetype next = 0;
    for (const ConversionJob &job : counted.jobs) {
        while (done.contains(next))
            ++next;
        EXPECT_EQ(job.sources.constFirst(), sources.at(next));
        EXPECT_EQ(job.output.url.toLocalFile(), outputFor(next));
        ++next;
    }
}

TEST_F(PlanRequests, ALongRequestStepsAroundFilesAlreadyAtItsOutputPaths)
{
    // Enough sources that they are looked at side by side before they are placed; files that are
    // no earlier outputs stand at some of their output paths, one of them at the next name too.
    QList<SourceFile> sources;
    for (int i = 1; i <= 80; ++i)
        sources.append(sourceOf("intake/image.png", QStringLiteral("s/%1.png").arg(i, 3, 10, QChar(u'0'))));
    const auto output = [&](const QString &name) { return path(QStringLiteral("s/out/") + name); };
    for (const char *taken : {"005.jpg", "040.jpg", "040 2.jpg", "080.jpg"})
        touch(output(QString::fromLatin1(taken)), "not an earlier output");
    const QHash<qsizetype, QString> stepped{{4, QStringLiteral("005 2.jpg")},
                                           {39, QStringLiteral("040 3.jpg")},
                                           {79, QStringLiteral("080 2.jpg")}};

    struct Case
    {
        const char *name;
        ConvertRecipe::Conflict conflict;
        bool trashesSource;
    };
    for (const Case &c : {Case{"keep both", ConvertRecipe::Conflict::keepBoth, false},
                          Case{"replace the original", ConvertRecipe::Conflict::replaceOriginal, true}}) {
        SCOPED_TRACE(c.name);
        ConvertRecipe r = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
        r.conflict = c.conflict;
        // The path of one source's output is claimed already by another target's job.
        auto claims = std::make_shared<PathClaims>();
        claims->claim(output(QStringLiteral("010.jpg")));
        const ConversionPlan planned = planRequest(request(sources, r), claims, false, {});
        ASSERT_EQ(planned.jobs.size(), sources.size());
        for (qsizetype i = 0; i < planned.jobs.size(); ++i) {
            const ConversionJob &job = planned.jobs.at(i);
            const QString natural = sources.at(i).url.fileName().replace(QStringLiteral(".png"), QStringLiteral(".jpg"));
            const QString expected = i == 9 ? QStringLiteral("010 2.jpg") : stepped.value(i, natural);
            EXPECT_EQ(job.output.url.toLocalFile(), output(expected)) << i;
            EXPECT_EQ(job.output.conflictSuffixed, expected != natural) << i;
            EXPECT_EQ(job.output.trashesSource, c.trashesSource) << i;
            EXPECT_TRUE(claims->contains(job.output.url.toLocalFile())) << i;
        }
    }
}

TEST_F(PlanRequests, NoMoreThanTwentyFourSourcesOfARequestAreSampled)
{
    if (!keepsAttributes(dir.path()))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    const ConvertRecipe jpeg = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    QList<SourceFile> sources;
    for (int i = 1; i <= 30; ++i)
        sources.append(sourceOf("intake/photo.jpg", QStringLiteral("s/%1.jpg").arg(i, 2, 10, QChar(u'0'))));
    // The first two are converted already: the slots go to the sources after them.
    for (int i = 0; i < 2; ++i) {
        const QString earlier = path(QStringLiteral("s/out/%1").arg(sources.at(i).url.fileName()));
        touch(earlier);
        writeRecipeStamp(earlier, recipeStamp(*recipeStampJson(jpeg), sources.at(i).url.toLocalFile()));
    }
    const PlanRequest r = request(sources, jpeg);
    const Previews previews = plan({r}, {}, false);

    EXPECT_EQ(previewOf(previews, sources.at(1), r.targetID), QueueItemPreview::skipped(SkipReason::alreadyConverted()));
    const auto estimate = [&](int i) { return previewOf(previews, sources.at(i), r.targetID).plannedJob()->estimatedBytes; };
    ASSERT_TRUE(estimate(2).has_value());
    for (int i = 3; i < 30; ++i)
        EXPECT_NEAR(double(estimate(i).value_or(0)), double(*estimate(2)), 1.0) << i;
    const QList<int> sampled = sampledSources(sources, *previewOf(previews, sources.at(2), r.targetID).plannedJob());
    EXPECT_EQ(sampled.size(), 24);
    EXPECT_FALSE(sampled.contains(0) || sampled.contains(1)) << "no slot went to a source converted already";
}

TEST_F(PlanRequests, WithoutSamplingTheEstimatesComeFromTheTableAlone)
{
    const ConvertRecipe jpeg = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    QList<SourceFile> sources;
    for (int i = 1; i <= 3; ++i)
        sources.append(sourceOf("intake/photo.jpg", QStringLiteral("t/%1.jpg").arg(i)));
    PlanRequest r = request(sources, jpeg);
    r.samplesSizes = false;
    const Previews previews = plan({r}, {}, false);
    for (const SourceFile &source : sources) {
        const ConversionJob *job = previewOf(previews, source, r.targetID).plannedJob();
        ASSERT_TRUE(job && job->pixelWidth && job->pixelHeight);
        const double table = *SizeEstimator::bytesPerMegapixel(job->outputType, job->quality) * *job->pixelWidth
                             * *job->pixelHeight / 1e6;
        ASSERT_TRUE(job->estimatedBytes.has_value());
        EXPECT_NEAR(double(*job->estimatedBytes), std::trunc(table), 1.0);
    }
    EXPECT_TRUE(sampledSources(sources, *previewOf(previews, sources.first(), r.targetID).plannedJob()).isEmpty())
        << "nothing was test-encoded";
}

// The samples are taken while the sources are planned; each job must still get what they gave:
// the first 24 sources (the first of each type among them) their own sample, the rest their
// type's rate. Each type here is copies of one file, so that rate gives what the file's sample said.
TEST_F(PlanRequests, EstimatesComeFromTheSamplesTakenBesidePlanning)
{
    const char *fixtures[] = {"intake/photo.jpg", "intake/image.png", "intake/two-pages.tif", "intake/animated-12.gif",
                              "intake/camera.dng", "intake/photo.heic"};
    QList<SourceFile> sources;
    for (int i = 0; i < 30; ++i) {
        const char *fixture = fixtures[i % std::size(fixtures)];
        const QString suffix = QFileInfo(QString::fromLatin1(fixture)).suffix();
        sources.append(sourceOf(fixture, QStringLiteral("m/%1.%2").arg(i, 2, 10, QChar(u'0')).arg(suffix)));
    }
    ConvertRecipe webp = recipe("org.webmproject.webp", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    webp.resize = ConvertRecipe::Resize::longEdge(40);
    const PlanRequest r = request(sources, webp);
    const Previews previews = plan({r}, {}, false);

    QList<ConversionJob> jobs;
    for (const SourceFile &s : sources) {
        const ConversionJob *job = previewOf(previews, s, r.targetID).plannedJob();
        ASSERT_TRUE(job && job->pixelWidth && job->pixelHeight) << s.url.fileName().toStdString();
        jobs.append(*job);
    }
    const std::size_t kinds = std::size(fixtures);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const ConversionJob &first = jobs.at(i % kinds); // the first copy of the same file
        EXPECT_EQ(jobs.at(i).pixelWidth, first.pixelWidth);
        if (i < 24) {
            EXPECT_EQ(jobs.at(i).estimatedBytes, first.estimatedBytes) << "a sample of the same file: " << i;
        } else if (first.estimatedBytes) {
            ASSERT_TRUE(jobs.at(i).estimatedBytes.has_value()) << i;
            EXPECT_NEAR(double(*jobs.at(i).estimatedBytes), double(*first.estimatedBytes), 1.0) << "its type's rate: " << i;
        } else {
            EXPECT_FALSE(jobs.at(i).estimatedBytes.has_value()) << i;
        }
    }
    // Exactly the first 24 were sampled, each for its own output.
    QList<int> sampled;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const ConversionJob &job = jobs.at(i);
        if (wasSampled(sources.at(i).url.toLocalFile(), job.outputType, job.quality, *job.pixelWidth, *job.pixelHeight))
            sampled.append(int(i));
    }
    QList<int> first24(24);
    std::iota(first24.begin(), first24.end(), 0);
    EXPECT_EQ(sampled, first24);
    for (qsizetype i = 0; i < 24; ++i) {
        EXPECT_EQ(jobs.at(i).estimatedBytes, SizeEstimator::sampledBytes(sources.at(i).url.toLocalFile(), jobs.at(i).outputType,
                                                                         jobs.at(i).quality, *jobs.at(i).pixelWidth,
                                                                         *jobs.at(i).pixelHeight))
            << "the estimate is the sample: " << i;
    }
}

// Files of one planned pixel size: each gets a figure of its own, and a file whose sample fails
// (here a JPEG whose header reads and whose pixels do not) gets none and leaves the others as
// they would be without it.
TEST_F(PlanRequests, EveryFileGetsAnEstimateOfItsOwnAndOneWhoseSampleFailsNone)
{
    const QString damaged = path(QStringLiteral("e/00-damaged.jpg"));
    Testing::writeFile(damaged, Testing::undecodableJPEG(400, 300));
    QList<SourceFile> sources{source(damaged)};
    ASSERT_EQ(sources.first().kind, InputKind::image) << "intake takes it: its header reads";
    // 30 photos of the damaged one's size, from plain to busy.
    for (int i = 1; i <= 30; ++i) {
        const QString photo = path(QStringLiteral("e/%1.jpg").arg(i, 2, 10, QChar(u'0')));
        Testing::writeFile(photo, Testing::jpegPicture(400, 300, i * 8));
        sources.append(source(photo));
    }
    // A PNG after them: the first source of its type is sampled though the slots went by before.
    const QString screen = path(QStringLiteral("e/99-screen.png"));
    ASSERT_TRUE(QImage::fromData(Testing::jpegPicture(400, 300, 40)).save(screen));
    sources.append(source(screen));

    ConvertRecipe jpeg = recipe("public.jpeg", ConvertRecipe::Destination::mirror(QStringLiteral("out")));
    jpeg.quality = ConvertRecipe::Quality::manual(80);
    const PlanRequest r = request(sources, jpeg);
    const Previews previews = plan({r}, {}, false);
    const auto jobOf = [&](int i) { return previewOf(previews, sources.at(i), r.targetID).plannedJob(); };
    for (int i = 0; i < sources.size(); ++i) {
        ASSERT_TRUE(jobOf(i)) << i;
        EXPECT_EQ(jobOf(i)->pixelWidth, 400);
        EXPECT_EQ(jobOf(i)->pixelHeight, 300);
    }

    EXPECT_FALSE(SizeEstimator::sampledBytes(damaged, UTType::jpeg(), 0.8, 400, 300).has_value())
        << "the damaged picture's sample fails";
    EXPECT_FALSE(jobOf(0)->estimatedBytes.has_value()) << "no estimate rather than a guess";
    EXPECT_EQ(jobOf(31)->estimatedBytes, SizeEstimator::sampledBytes(screen, UTType::jpeg(), 0.8, 400, 300));

    // The photos past the slots: a figure each, larger for a busier photo, near what a sample of
    // each would have said.
    std::optional<qint64> previous;
    for (int i = 24; i <= 30; ++i) {
        const auto estimate = jobOf(i)->estimatedBytes;
        ASSERT_TRUE(estimate.has_value()) << i;
        const auto own = SizeEstimator::sampledBytes(sources.at(i).url.toLocalFile(), UTType::jpeg(), 0.8, 400, 300);
        ASSERT_TRUE(own.has_value());
        EXPECT_GT(double(*estimate), 0.67 * double(*own)) << i;
        EXPECT_LT(double(*estimate), 1.5 * double(*own)) << i;
        if (previous) {
            EXPECT_GT(*estimate, *previous) << i << " is busier than the photo before it";
        }
        previous = estimate;
    }
}

// Only a run that follows its planning at once, with a recipe that may keep the video stream, has
// its video sources' first pictures decoded while they are probed; sound sources never.
TEST_F(PlanRequests, VideoSourcesAreProvenWhileProbedOnlyForACopyThatRunsAtOnce)
{
    const SourceFile video = sourceOf("media/h264_aac.mp4", QStringLiteral("clip.mp4"));
    const SourceFile sound = sourceOf("media/tone.m4a", QStringLiteral("tone.m4a"));
    ASSERT_EQ(sound.kind, InputKind::audio);
    VideoProfile keeps;
    VideoProfile unnamed;
    unnamed.codec = QString();
    VideoProfile reencodes;
    reencodes.codec = QStringLiteral("hvc1");
    struct Case
    {
        const char *name;
        std::optional<VideoProfile> video;
        bool runsAtOnce;
        bool proven;
    };
    const Case cases[] = {
        {"a copy run at once", keeps, true, true},
        {"an empty codec name", unnamed, true, true},
        {"a copy planned for the window", keeps, false, false},
        {"a re-encode run at once", reencodes, true, false},
        {"no video settings", std::nullopt, true, false},
    };
    for (const Case &c : cases) {
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.video = c.video;
        PlanRequest planned = request({video, sound}, recipe);
        planned.runsAtOnce = c.runsAtOnce;
        EXPECT_EQ(copiedAtOnce({planned}), c.proven ? QSet<QUrl>{video.url} : QSet<QUrl>{}) << c.name;
    }

    // Of a longer batch, the first few in order: no more are held for their copies.
    QList<SourceFile> batch;
    for (int i = 0; i < kProvenSources + 2; ++i)
        batch.append(sourceOf("media/h264_aac.mp4", QStringLiteral("clip%1.mp4").arg(i)));
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.video = keeps;
    PlanRequest planned = request(batch, recipe);
    planned.runsAtOnce = true;
    const QList<SourceFile> first = batch.mid(0, kProvenSources);
    QSet<QUrl> expected;
    for (const SourceFile &source : first)
        expected.insert(source.url);
    EXPECT_EQ(copiedAtOnce({planned}), expected);
}
