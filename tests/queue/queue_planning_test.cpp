// Replanning: the requests a queue makes, how answers land, shared byte budgets and claimed paths.
#include "queue_test_support.h"

#include "recipes/formatting.h"
#include "store/preset_identity.h"

#include <QSignalSpy>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

class QueuePlanning : public QueueFixture
{
protected:
    // A copy of a small JPEG grown to `bytes` (the tail is a hole of zeros after the image).
    QString grownJPEG(const QString &name, qint64 bytes)
    {
        const QString path = place(QStringLiteral("engine/photo.jpg"), name);
        QFile file(path);
        EXPECT_TRUE(file.resize(bytes));
        return path;
    }
};

} // namespace

TEST_F(QueuePlanning, AQueueOfRejectedFilesPlansNothing)
{
    const QString notes = place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt"));
    takeIn({url(notes)});
    EXPECT_FALSE(queue().isPlanning());
    EXPECT_FALSE(queue().replanTask());
    EXPECT_TRUE(queue().planRequests().isEmpty());
    ASSERT_EQ(queue().items().first().outputs.size(), 1);
    EXPECT_TRUE(queue().items().first().outputs.first().preview.skipReason());
}

TEST_F(QueuePlanning, OnlyTheNewestScheduleAppliesItsAnswer)
{
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    takeIn({url(a), url(b)});
    ASSERT_TRUE(settle());
    // Two schedules with no event handled between them: the first cannot have ended.
    QSignalSpy planning(&queue(), &QueueModel::isPlanningChanged);
    queue().scheduleReplan();
    const QueueTaskHandle first = queue().replanTask();
    queue().scheduleReplan();
    EXPECT_TRUE(first->isCancelled());
    ASSERT_TRUE(settle());
    EXPECT_EQ(planning.count(), 2) << "planning began once and ended once";
    EXPECT_TRUE(outputsOf(a).first().preview.plannedJob());
    EXPECT_TRUE(outputsOf(b).first().preview.plannedJob());

    // A schedule without requests cancels planning under way and ends it at once. The planning is
    // begun here, with no event handled before the check: one begun by the drop may have ended.
    takeIn({url(place(QStringLiteral("intake/image.png"), QStringLiteral("c.png")))});
    ASSERT_TRUE(settle());
    queue().scheduleReplan();
    const QueueTaskHandle running = queue().replanTask();
    ASSERT_TRUE(queue().isPlanning());
    QSet<QUuid> all;
    for (const QueueItem &item : queue().items())
        all.insert(item.id);
    queue().removeItems(all);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(queue().isPlanning());
    ASSERT_TRUE(waitUntil([&] { return running->isFinished(); }));
    EXPECT_FALSE(queue().isPlanning());
}

TEST_F(QueuePlanning, SeveralTargetsKeepBothAndNameTheirPreset)
{
    ConvertRecipe replacing = pngRecipe();
    replacing.conflict = ConvertRecipe::Conflict::replaceOriginal;
    Preset *plain = addPreset(QStringLiteral("Plain"), replacing);
    ConvertRecipe formatted = pngRecipe();
    formatted.nameTemplate = QStringLiteral("{name}.{format}");
    formatted.output = ConvertRecipe::Output::type(QStringLiteral("public.tiff"));
    Preset *withFormat = addPreset(QStringLiteral("Formatted"), formatted);
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const auto images = QueueGroup::Key::convertible(JobUnit::files(), InputKind::image);

    takeIn({url(photo)});
    queue().replaceTarget(store().defaultPreset(InputKind::image)->id(), plain->id(), images);
    QList<PlanRequest> requests = queue().planRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].recipe, replacing) << "one target plans with the preset's own recipe";

    queue().addTarget(withFormat->id(), images);
    requests = queue().planRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].targetID, plain->id());
    EXPECT_EQ(requests[0].recipe.conflict, ConvertRecipe::Conflict::keepBoth);
    EXPECT_EQ(requests[0].recipe.nameTemplate, QStringLiteral("{name}-{preset}"));
    EXPECT_EQ(requests[1].recipe.nameTemplate, QStringLiteral("{name}.{format}"));
    EXPECT_EQ(store().preset(plain->id())->recipe(), replacing) << "the stored preset is never changed";

    ASSERT_TRUE(settle());
    const QList<QueueOutput> outputs = outputsOf(photo);
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].targetID, plain->id());
    EXPECT_EQ(outputs[1].targetID, withFormat->id());
    ASSERT_TRUE(outputs[0].preview.plannedJob());
    EXPECT_EQ(lastPathComponent(outputs[0].preview.plannedJob()->output.url), QStringLiteral("photo-Plain.png"));
    EXPECT_FALSE(outputs[0].preview.plannedJob()->output.trashesSource);
}

TEST_F(QueuePlanning, AByteBudgetIsSharedByTheImagesOfAGroupButNotByVideos)
{
    ConvertRecipe budget = ConvertRecipe::defaultRecipe();
    budget.output = ConvertRecipe::Output::type(QStringLiteral("public.jpeg"));
    budget.resize = ConvertRecipe::Resize::none();
    budget.destination = ConvertRecipe::Destination::sameFolder();
    budget.quality = ConvertRecipe::Quality::targetBytes(30'000'000);
    Preset *shared = addPreset(QStringLiteral("Budget"), budget);
    const QString a = grownJPEG(QStringLiteral("a.jpg"), 10'000'000);
    const QString b = grownJPEG(QStringLiteral("b.jpg"), 20'000'000);
    const QString c = grownJPEG(QStringLiteral("c.jpg"), 30'000'000);
    const QString clip1 = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("one.mp4"));
    const QString clip2 = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("two.mp4"));
    const QUuid videoBudget = PresetIdentity::factoryPresetID(9);

    takeIn({url(a), url(b), url(c), url(clip1), url(clip2)});
    queue().replaceTarget(store().defaultPreset(InputKind::image)->id(), shared->id(),
                          QueueGroup::Key::convertible(JobUnit::files(), InputKind::image));
    queue().replaceTarget(store().defaultPreset(InputKind::video)->id(), videoBudget,
                          QueueGroup::Key::convertible(JobUnit::files(), InputKind::video));
    ASSERT_TRUE(settle());
    auto budgetOf = [&](const QString &path) -> std::optional<qint64> {
        const ConversionJob *job = outputsOf(path).first().preview.plannedJob();
        return job ? job->targetBytes : std::nullopt;
    };
    EXPECT_EQ(budgetOf(a), 5'000'000);
    EXPECT_EQ(budgetOf(b), 10'000'000);
    EXPECT_EQ(budgetOf(c), 15'000'000);
    const ConversionJob *first = outputsOf(a).first().preview.plannedJob();
    ASSERT_TRUE(first && first->estimatedBytes);
    EXPECT_LE(*first->estimatedBytes, 5'000'000);

    const qint64 videoTotal = std::get<ConvertRecipe::Quality::TargetBytes>(store().preset(videoBudget)->recipe().quality.value).bytes;
    const ConversionJob *video = outputsOf(clip1).first().preview.plannedJob();
    if (!video)
        GTEST_SKIP() << "this machine plans no video job for the fixture clip";
    EXPECT_EQ(budgetOf(clip1), videoTotal) << "a video group's budget is never split";
    EXPECT_EQ(budgetOf(clip2), videoTotal);

    // A budget larger than the sources never gives a file that keeps its format more than its size.
    budget.quality = ConvertRecipe::Quality::targetBytes(100'000'000);
    shared->setRecipe(budget);
    queue().scheduleReplan();
    ASSERT_TRUE(settle());
    EXPECT_EQ(budgetOf(a), 10'000'000);
    EXPECT_EQ(budgetOf(b), 20'000'000);
    EXPECT_EQ(budgetOf(c), 30'000'000);
}

TEST_F(QueuePlanning, OneMergingTargetOfAFolderMakesOneRequestInQueueOrder)
{
    const QString folder = work(QStringLiteral("Mixed"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Mixed/1 photo.jpg"));
    place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("Mixed/2 doc.pdf"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Mixed/3 image.png"));
    queue().intake({url(folder)});
    ASSERT_TRUE(settle());
    const auto images = QueueGroup::Key::convertible(JobUnit::folder(url(folder)), InputKind::image);
    queue().addTarget(PresetIdentity::factoryPresetID(7), images);

    QList<PlanRequest> merged;
    for (const PlanRequest &request : queue().planRequests()) {
        if (request.targetID == PresetIdentity::factoryPresetID(7))
            merged.append(request);
    }
    ASSERT_EQ(merged.size(), 1);
    QStringList names;
    for (const SourceFile &source : merged[0].sources)
        names.append(lastPathComponent(source.url));
    EXPECT_EQ(names, (QStringList{QStringLiteral("1 photo.jpg"), QStringLiteral("2 doc.pdf"), QStringLiteral("3 image.png")}));
    EXPECT_EQ(merged[0].unit, JobUnit::folder(url(folder)));

    ASSERT_TRUE(settle());
    int jobs = 0;
    int mergedInto = 0;
    for (const QueueItem &item : queue().items()) {
        for (const QueueOutput &output : item.outputs) {
            if (output.targetID != PresetIdentity::factoryPresetID(7))
                continue;
            jobs += output.preview.plannedJob() ? 1 : 0;
            mergedInto += output.preview.mergedInto() ? 1 : 0;
        }
    }
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(mergedInto, 2);
}

TEST_F(QueuePlanning, PathsOfCommittedJobsAreNeverHandedOutAgain)
{
    HeldWork held;
    holdRuns(held);
    const QString jpeg = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("same.jpg"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("same.png"));
    queue().intake({url(jpeg)});
    ASSERT_TRUE(settle());
    const ConversionJob committed = *outputsOf(jpeg).first().preview.plannedJob();
    queue().startRun(QUuid::createUuid());
    EXPECT_EQ(queue().claimedOutputURLs(), QList<QUrl>{committed.output.url});

    queue().intake({url(png)});
    ASSERT_TRUE(settle());
    EXPECT_EQ(*outputsOf(jpeg).first().preview.plannedJob(), committed) << "a committed item keeps its plan";
    const ConversionJob *arrival = outputsOf(png).first().preview.plannedJob();
    ASSERT_NE(arrival, nullptr);
    EXPECT_NE(arrival->output.url, committed.output.url);
    EXPECT_EQ(QFileInfo(arrival->output.url.toLocalFile()).path(), QFileInfo(committed.output.url.toLocalFile()).path());
    held.open();
    ASSERT_TRUE(finishRun());
}

TEST_F(QueuePlanning, ThePlanIsShownBeforeItsSampledSizesWhichSkipJobsAlreadyRunning)
{
    HeldWork held;
    holdRuns(held);
    QList<QUrl> photos;
    for (int i = 1; i <= 3; ++i)
        photos << url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p%1.jpg").arg(i)));
    // What the queue holds as the plan is shown: Convert is offered there and then.
    bool shown = false;
    int sizedWhenShown = -1;
    int jobsWhenShown = 0;
    bool planningEndedWhenShown = true;
    QObject::connect(&queue(), &QueueModel::isPlanningChanged, &queue(), [&] {
        if (queue().isPlanning() || shown)
            return;
        shown = true;
        sizedWhenShown = 0;
        for (const QueueItem &item : queue().items()) {
            for (const QueueOutput &output : item.outputs) {
                if (const ConversionJob *job = output.preview.plannedJob()) {
                    ++jobsWhenShown;
                    sizedWhenShown += job->estimatedBytes ? 1 : 0;
                }
            }
        }
        planningEndedWhenShown = queue().replanTask()->isFinished();
        // The first file runs at once; its size comes from what it makes.
        queue().startRun(QUuid::createUuid());
    });
    queue().intake({photos.first()});
    ASSERT_TRUE(waitUntil([&] { return shown; }));
    EXPECT_EQ(jobsWhenShown, 1);
    EXPECT_EQ(sizedWhenShown, 0) << "the plan waited for its samples";
    EXPECT_FALSE(planningEndedWhenShown) << "planning ends with the sizes";
    ASSERT_TRUE(waitUntil([&] { return queue().replanTask()->isFinished(); }));
    const ConversionJob *running = outputsOf(photos.first().toLocalFile()).first().preview.plannedJob();
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(running->estimatedBytes) << "a job under way keeps the plan it started with";
    held.open();
    ASSERT_TRUE(finishRun());

    // Files not yet under way get their sizes once they are in.
    shown = true;
    queue().clear();
    queue().intake(photos.mid(1));
    ASSERT_TRUE(settle());
    for (const QUrl &photo : photos.mid(1)) {
        const ConversionJob *job = outputsOf(photo.toLocalFile()).first().preview.plannedJob();
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->estimatedBytes) << photo.fileName().toStdString();
    }
}

// The window shows the plan before any size sample is taken: the samples wait until the window
// says the plan is on screen, and follow then; a plan replaced while it waits takes none.
TEST_F(QueuePlanning, SizeSamplesWaitUntilTheWindowHasShownThePlan)
{
    QList<std::function<void()>> waiting;
    queue().setPlanShownWatcher([&](std::function<void()> shown) { waiting.append(std::move(shown)); });
    QList<QUrl> photos;
    for (int i = 1; i <= 3; ++i)
        photos << url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("p%1.jpg").arg(i)));
    const auto sized = [&] { return QueueTesting::sizedOutputs(queue()); };
    queue().intake(photos);
    // The plan is taken in and the window asked to say when it shows; the sizes are not there yet.
    ASSERT_TRUE(waitUntil([&] { return !waiting.isEmpty() || sized() > 0; }));
    ASSERT_EQ(waiting.size(), 1) << "the sizes came before the plan was shown";
    EXPECT_EQ(queue().jobCount(), 3);
    EXPECT_FALSE(queue().isPlanning()) << "Convert is offered while the samples wait";
    EXPECT_FALSE(waitUntil([&] { return sized() > 0 || queue().replanTask()->isFinished(); }, 300))
        << "samples were taken before the plan was shown";

    waiting.takeFirst()();
    ASSERT_TRUE(waitUntil([&] { return queue().replanTask()->isFinished(); }));
    EXPECT_EQ(sized(), 3);

    // A plan that waits and is replaced ends without its samples; the new one waits in its turn.
    queue().scheduleReplan();
    ASSERT_TRUE(waitUntil([&] { return !waiting.isEmpty(); }));
    const QueueTaskHandle waitingPlan = queue().replanTask();
    queue().scheduleReplan();
    ASSERT_TRUE(waitUntil([&] { return waitingPlan->isFinished(); })) << "the replaced plan stopped waiting";
    ASSERT_TRUE(waitUntil([&] { return waiting.size() == 2; }));
    for (auto &shown : std::exchange(waiting, {}))
        shown();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sized(), 3);
}

TEST_F(QueuePlanning, ARequestCanWaitForScansAndPlanningToSettle)
{
    const QString first = work(QStringLiteral("One"));
    const QString second = work(QStringLiteral("Two"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("One/a.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Two/b.png"));
    queue().intake({url(first), url(second)});
    bool settled = false;
    int items = 0;
    bool planned = false;
    // As a file-manager request and the convert action wait before they decide.
    queue().awaitScans([&] {
        queue().awaitPlanning([&] {
            settled = true;
            items = int(queue().items().size());
            planned = !queue().isPlanning() && queue().jobCount() == 2;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    EXPECT_EQ(items, 2) << "both scans had ended";
    EXPECT_TRUE(planned);
}

// What the drawer shows for a target is the sum of the files' own estimates: a damaged picture's
// failed sample adds no figure borrowed from the photo of its size.
TEST_F(QueuePlanning, ADamagedPictureAddsNoBorrowedFigureToTheTargetsEstimate)
{
    const QString photo = work(QStringLiteral("photo.jpg"));
    Testing::writeFile(photo, Testing::jpegPicture(640, 480, 60));
    const QString damaged = work(QStringLiteral("damaged.jpg"));
    Testing::writeFile(damaged, Testing::undecodableJPEG(640, 480));
    queue().intake({url(photo), url(damaged)});
    ASSERT_TRUE(settle());

    const QList<QueueOutput> photoOutputs = outputsOf(photo);
    const QList<QueueOutput> damagedOutputs = outputsOf(damaged);
    const ConversionJob *good = photoOutputs.constFirst().preview.plannedJob();
    const ConversionJob *broken = damagedOutputs.constFirst().preview.plannedJob();
    ASSERT_TRUE(good && broken);
    EXPECT_EQ(broken->pixelWidth, good->pixelWidth);
    ASSERT_TRUE(good->estimatedBytes.has_value());
    EXPECT_FALSE(broken->estimatedBytes.has_value());
    const QueueGroup group = queue().groups().first();
    const QList<OutputFacts> facts = queue().outputFacts(group);
    ASSERT_EQ(facts.size(), 1);
    EXPECT_EQ(facts.first().estimate, QStringLiteral("~") + formatByteCount(*good->estimatedBytes));
}

TEST_F(QueuePlanning, APlanThatRestsLetsTheMediaPartGoAndKeepsWhatItRead)
{
    // Whether a library of the name is mapped into this process now.
    const auto mapped = [](const char *name) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    };
    const QString clip = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clip.mp4"));
    takeIn({url(clip)});
    ASSERT_TRUE(settle());
    const auto plannedFacts = [&]() -> std::optional<MediaFacts> {
        const QList<QueueOutput> outputs = outputsOf(clip);
        const ConversionJob *job = outputs.isEmpty() ? nullptr : outputs.first().preview.plannedJob();
        return job ? job->mediaFacts : std::nullopt;
    };
    const std::optional<MediaFacts> facts = plannedFacts();
    ASSERT_TRUE(facts) << "the clip was planned with what its probe read";
    EXPECT_TRUE(mapped("tamble-media.so")) << "planning probed the clip in this process";

    // The part and then the libraries it brought are unmapped one after another, on another thread.
    EXPECT_TRUE(waitUntil([&] { return !mapped("tamble-media.so") && !mapped("libavformat.so"); }))
        << "the media part or FFmpeg stayed with a plan at rest";
    // The plan is unchanged and its facts, made by the part, read without it.
    EXPECT_EQ(plannedFacts(), facts);
    ASSERT_TRUE(plannedFacts()->videoCodec);
    EXPECT_FALSE(plannedFacts()->videoCodec->isEmpty());
}

// A file planned away as already converted is planned again once those outputs are taken back
// elsewhere (the history screen's undo here), so that its row tells the truth and it converts.
TEST_F(QueuePlanning, AFileAlreadyConvertedIsPlannedAgainWhenItsOutputsAreTakenBack)
{
    noteRuns();
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    takeIn({url(photo)});
    ASSERT_TRUE(settle());
    const QUuid batch = QUuid::createUuid();
    queue().startRun(batch);
    ASSERT_TRUE(finishRun());
    const RunReport converted = *queue().phase().report();
    ASSERT_EQ(converted.outputs.size(), 1);

    const auto alreadyConverted = [this] {
        // A copy: the reason lives in the preview it is read from.
        const QueueOutput output = queue().items().value(0).outputs.value(0);
        const SkipReason *reason = output.preview.skipReason();
        return reason && reason->is(SkipReason::Case::alreadyConverted);
    };
    queue().clear();
    takeIn({url(photo)});
    ASSERT_TRUE(settle());
    ASSERT_TRUE(alreadyConverted());

    // Taken back by the history itself, not through the queue.
    ASSERT_FALSE(history().undo(batch).partial);
    ASSERT_FALSE(QFileInfo::exists(converted.outputs.first().toLocalFile()));
    ASSERT_TRUE(waitUntil([&] { return !alreadyConverted(); })) << "the row still says already converted";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(queue().items().first().outputs.first().preview.plannedJob());
    EXPECT_EQ(queue().runnableItemCount(), 1);
}
