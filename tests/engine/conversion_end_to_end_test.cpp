// Batches through the runner with the real executor and image pipeline, checked on disk.
#include "engine/conversion_runner.h"

#include "engine/output_placement.h"
#include "engine/plan_request.h"
#include "engine/recipe_stamp.h"
#include "platform/file_ops.h"
#include "platform/folder_bookmark.h"
#include "platform/trash.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <thread>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The whole picture decodes: nothing is cut off or damaged.
bool decodesCompletely(const QString &path)
{
    // An error (no value) and a null picture both count as failure, so a caller needs no separate
    // check that the file exists.
    const auto image = ImagePipeline::thumbnail(path, std::nullopt);
    return image.has_value() && !image->isNull();
}

// The Trash keeps a file under files/ and its entry under info/, with the same name plus
// .trashinfo. Just the name is taken from the path given, so this works for the home Trash alone:
// files/a.jpg gives info/a.jpg.trashinfo.
QString trashInfoOf(const QString &trashedPath)
{
    return Trash::homeTrash() + QStringLiteral("/info/") + QFileInfo(trashedPath).fileName() + QStringLiteral(".trashinfo");
}

// The entry holds the old path percent-encoded, with its slashes left as they are. The newlines on
// both sides make the match cover the whole line: an original /x/a.jpg is not found in an entry
// for /x/a.jpg2.
bool infoNames(const QString &trashedPath, const QString &originalPath)
{
    return readFile(trashInfoOf(trashedPath)).contains("\nPath=" + QUrl::toPercentEncoding(originalPath, "/") + "\n");
}

// Gives each test a new folder and an empty home Trash, so that a test can compare whole listings
// and counts. The folder goes with the fixture object; root is its path, and the helpers take
// paths relative to it.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        // The tests count what is in the Trash and search it by content, so entries left by an
        // earlier test would falsify both.
        QDir(Trash::homeTrash()).removeRecursively();
    }

    // Copies a fixture to a path below root, making the folders on the way. QFile::copy does not
    // overwrite, so a second put to the same path would keep the first file, and a failed copy is
    // not reported here: the path is returned all the same.
    QString put(const QString &fixture, const QString &relative)
    {
        const QString path = root + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(fixturePath(fixture), path);
        // The copy takes over the fixture's permissions, which may be read-only; tests go on to
        // change dates and replace these files.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    QString at(const QString &relative) const { return root + u'/' + relative; }

    // Bare names, without their folder. A Trash that does not exist yet gives an empty list.
    QStringList trashed() const { return QDir(Trash::homeTrash() + QStringLiteral("/files")).entryList(QDir::Files); }

    QString root;

private:
    // In the home folder and not the system's temporary one: the tests look for replaced originals
    // in the home Trash, which by the desktop's Trash rules serves the file system the home folder
    // is on.
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/batch-XXXXXX")};
};

} // namespace

// One batch with nine jobs, each with a recipe of its own. The checks find an outcome by the
// position of its job, a at 0 to i at 8, so a job added or moved here shifts the indexes used
// below.
TEST_F(EndToEnd, ABatchOfRecipesLandsVerifiedStampedAndInPlace)
{
    const QString a = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/a.jpg"));
    const QString b = put(QStringLiteral("engine/located.jpg"), QStringLiteral("in/b.jpg"));
    const QString c = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/c.jpg"));
    const QString d = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/d.jpg"));
    const QString e = put(QStringLiteral("engine/located.jpg"), QStringLiteral("in/e.jpg"));
    const QString f = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/f.jpg"));
    const QString g = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/g.jpg"));
    const QString h = put(QStringLiteral("images/alpha.png"), QStringLiteral("in/h.png"));
    const QString i = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/i.jpg"));
    // Read before the run, because d is overwritten and e is moved away by it.
    std::map<QString, QByteArray> originals;
    for (const QString &path : {a, b, c, d, e, f, g, h, i})
        originals[path] = readFile(path);
    // The 900 milliseconds are there on purpose: a date kept to whole seconds only would fail the
    // comparison at the end.
    const QDateTime old(QDate(2003, 4, 5), QTime(6, 7, 8, 900));
    ASSERT_TRUE(Testing::setModified(a, old));

    QList<ConversionJob> jobs;
    // Convert, keeping the source's dates.
    ConvertRecipe convert = imageRecipe(UTType::png());
    convert.preserveFileDates = true;
    jobs.append(imageJob(a, convert, at(QStringLiteral("in/a.png")), UTType::png()));
    // Resize into a mirror folder.
    ConvertRecipe resize = imageRecipe(UTType::jpeg());
    resize.resize = ConvertRecipe::Resize::longEdge(200);
    resize.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Small"));
    // The folder is worked out as planning does it, by resolving the recipe's destination and
    // applying it to the source; for in/b.jpg it is in/Small.
    const auto mirror = outputFolder(b, resolveDestination(resize.destination, JobUnit::files()), JobUnit::files());
    ASSERT_TRUE(mirror);
    jobs.append(imageJob(b, resize, *mirror + QStringLiteral("/b.jpg"), UTType::jpeg()));
    // Keep both, with the natural name taken after planning.
    put(QStringLiteral("images/alpha.png"), QStringLiteral("in/c.png"));
    // The job still names in/c.png, which exists by now, so the runner itself has to find the free
    // name, "c 2.png".
    jobs.append(imageJob(c, imageRecipe(UTType::png()), at(QStringLiteral("in/c.png")), UTType::png()));
    // Replace in place.
    ConvertRecipe inPlace = imageRecipe(UTType::jpeg());
    inPlace.conflict = ConvertRecipe::Conflict::replaceOriginal;
    inPlace.resize = ConvertRecipe::Resize::longEdge(300);
    // Source and output are the same path: the original has to reach the Trash before the new
    // picture can stand under its name.
    jobs.append(imageJob(d, inPlace, d, UTType::jpeg()));
    // Replace with another format.
    ConvertRecipe replace = imageRecipe(UTType::webP());
    replace.conflict = ConvertRecipe::Conflict::replaceOriginal;
    // Here the output has a name of its own, so after the run e.jpg must be gone from the folder,
    // not just changed.
    jobs.append(imageJob(e, replace, at(QStringLiteral("in/e.webp")), UTType::webP()));
    // A fixed output folder named by a bookmark.
    QDir().mkpath(at(QStringLiteral("fixed")));
    const auto bookmark = FolderBookmark().makeBookmark(at(QStringLiteral("fixed")));
    ASSERT_TRUE(bookmark.has_value());
    ConvertRecipe fixed = imageRecipe(UTType::png());
    fixed.destination = ConvertRecipe::Destination::fixed(*bookmark, at(QStringLiteral("fixed")));
    const auto fixedFolder = outputFolder(f, resolveDestination(fixed.destination, JobUnit::files()), JobUnit::files());
    // Has to stop the test on failure, since the next line dereferences the optional.
    ASSERT_EQ(fixedFolder, at(QStringLiteral("fixed")));
    jobs.append(imageJob(f, fixed, *fixedFolder + QStringLiteral("/f.png"), UTType::png()));
    // Byte budgets: one reachable, one that cannot even beat the source, one met only in part.
    ConvertRecipe budget = imageRecipe(UTType::jpeg());
    budget.quality = ConvertRecipe::Quality::targetBytes(12'000);
    // The source already holds the name g.jpg, so the job is given the numbered name that planning
    // would choose.
    ConversionJob budgeted = imageJob(g, budget, at(QStringLiteral("in/g 2.jpg")), UTType::jpeg());
    // Set by hand because no planner made this job. The result must report it as renamed although
    // the runner finds "g 2.jpg" free.
    budgeted.output.conflictSuffixed = true;
    jobs.append(budgeted);
    ConvertRecipe tiny = imageRecipe(UTType::jpeg());
    tiny.quality = ConvertRecipe::Quality::targetBytes(10);
    jobs.append(imageJob(h, tiny, at(QStringLiteral("in/h.jpg")), UTType::jpeg()));
    ConvertRecipe short_ = imageRecipe(UTType::jpeg());
    short_.quality = ConvertRecipe::Quality::targetBytes(300);
    jobs.append(imageJob(i, short_, at(QStringLiteral("in/i-small.jpg")), UTType::jpeg()));

    // The second number is the time limit for a job, large enough here that none of the nine
    // reaches it; the time limit test below sets it to 0.02.
    ConversionRunner runner(ConversionRunner::Budget{3, 60});
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
    // Stops the test on a mismatch, as outcomes are indexed by job from here on.
    ASSERT_EQ(summary.outcomes.size(), jobs.size());
    EXPECT_FALSE(summary.cancelled);

    // Index 7 is left out: its budget of 10 bytes makes it a skipped job, checked separately
    // below.
    const std::vector<std::pair<int, QString>> converted = {
        {0, at(QStringLiteral("in/a.png"))},      {1, at(QStringLiteral("in/Small/b.jpg"))},
        {2, at(QStringLiteral("in/c 2.png"))},    {3, d},
        {4, at(QStringLiteral("in/e.webp"))},     {5, at(QStringLiteral("fixed/f.png"))},
        {6, at(QStringLiteral("in/g 2.jpg"))},    {8, at(QStringLiteral("in/i-small.jpg"))},
    };
    for (const auto &[index, output] : converted) {
        SCOPED_TRACE(output.toStdString());
        const ConversionJob &job = jobs[index];
        // Null when the job was skipped, hence the assertion before it is used.
        const ConversionResult *result = summary.outcomes[index].outcome.result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outputs, QList<QUrl>{QUrl::fromLocalFile(output)});
        // The size reported must be that of the finished file, with the stamp in it.
        EXPECT_EQ(result->outputBytes, QFileInfo(output).size());
        EXPECT_TRUE(decodesCompletely(output));
        // The stamp read back from the output must equal one computed anew from the job's recipe
        // and source path. This is what lets later planning recognise the source as converted.
        EXPECT_EQ(readRecipeStamp(output), recipeStamp(*recipeStampJson(job.recipe), job.sources.front().url.toLocalFile()));
    }
    EXPECT_EQ(QFileInfo(at(QStringLiteral("in/a.png"))).lastModified(), old);
    // A long edge of 200 on a 4:3 picture gives 200 x 150; the 300 of job 3 gives 300 x 225 in the
    // same way.
    EXPECT_EQ(QImageReader(at(QStringLiteral("in/Small/b.jpg"))).size(), QSize(200, 150));
    EXPECT_TRUE(summary.outcomes[2].outcome.result()->renamed);
    // The file that took the natural name must come through untouched.
    EXPECT_EQ(readFile(at(QStringLiteral("in/c.png"))), readFile(fixturePath(QStringLiteral("images/alpha.png"))));
    EXPECT_EQ(QImageReader(d).size(), QSize(300, 225));
    // A WebP file is a RIFF container: four bytes "RIFF", four of size, then "WEBP" at offset 8.
    // The extension alone would not prove the format.
    EXPECT_EQ(readFile(at(QStringLiteral("in/e.webp"))).mid(8, 4), QByteArray("WEBP"));

    const ConversionResult &met = *summary.outcomes[6].outcome.result();
    EXPECT_LE(met.outputBytes, 12'000);
    EXPECT_FALSE(met.shortOfTarget);
    EXPECT_TRUE(met.renamed);
    EXPECT_EQ(summary.outcomes[7].outcome, ConversionOutcome::skipped(SkipReason::targetUnreachable()));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("in/h.jpg"))));
    const ConversionResult &shortfall = *summary.outcomes[8].outcome.result();
    EXPECT_EQ(shortfall.shortOfTarget, (ConversionResult::ShortOfTarget{35, 249, std::nullopt}))
        << "a budget out of reach is reported as a shortfall";
    EXPECT_GT(shortfall.outputBytes, 300);

    // Only the replaced originals went, and they are in the Trash with their entries.
    for (const QString &kept : {a, b, c, f, g, h, i})
        EXPECT_EQ(readFile(kept), originals[kept]) << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(e));
    for (const auto &[index, original] : std::vector<std::pair<int, QString>>{{3, d}, {4, e}}) {
        const ConversionResult &result = *summary.outcomes[index].outcome.result();
        ASSERT_EQ(result.trashed.size(), 1);
        const QString inTrash = result.trashed.front().toLocalFile();
        // Compared by content: for d the old path exists again but holds the resized picture, so
        // the original bytes can be found in the Trash alone.
        EXPECT_EQ(readFile(inTrash), originals[original]);
        EXPECT_TRUE(infoNames(inTrash, original)) << readFile(trashInfoOf(inTrash)).toStdString();
    }
    // Exactly d and e: a third file would mean that a job which keeps its source had trashed
    // something.
    EXPECT_EQ(trashed().size(), 2);
    EXPECT_TRUE(stagingEntries(root).isEmpty()) << stagingEntries(root).join(u' ').toStdString();
}

// Planned by the planner, run by the runner: the outputs land where planning said, and planning the
// same request again finds the sources converted by the stamps at their natural names, or at the
// unique names they got where a natural name was taken.
TEST_F(EndToEnd, PlannedJobsRunAndAreFoundConvertedWhenPlannedAgain)
{
    QList<SourceFile> sources;
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        const QString path = put(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/") + name);
        const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
        // std::get below throws on another alternative, so a refused source has to stop the test
        // here.
        ASSERT_TRUE(std::holds_alternative<IntakeResult::Accepted>(intake.value));
        sources.append(std::get<IntakeResult::Accepted>(intake.value).file);
    }
    put(QStringLiteral("images/alpha.png"), QStringLiteral("in/Converted/b.png")); // an older file in the way
    PlanRequest request;
    request.sources = sources;
    request.recipe = imageRecipe(UTType::png());
    request.recipe.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Converted"));
    request.recipe.resize = ConvertRecipe::Resize::longEdge(240);
    request.presetName = QStringLiteral("PNG");
    request.targetID = QUuid::createUuid();

    // Both plannings get new, empty path claims. With shared ones the second would also see the
    // names claimed by the first, and would not show that the files on disk are enough.
    const ConversionPlan plan = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
    ASSERT_EQ(plan.jobs.size(), 3);
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    const RunSummary summary = runner.run(plan.jobs, plan.skipped, QUuid::createUuid(), {}, {});
    for (const JobOutcome &outcome : summary.outcomes) {
        const ConversionResult *result = outcome.outcome.result();
        ASSERT_TRUE(result);
        // The planner has already seen b.png in the way and chosen "b 2.png", so the runner has no
        // reason to move any of the three.
        EXPECT_EQ(result->outputs.front(), outcome.job.output.url) << "placed where planning said";
        EXPECT_EQ(QImageReader(result->outputs.front().toLocalFile()).size(), QSize(240, 180));
    }
    EXPECT_EQ(summary.outcomes[1].outcome.result()->outputs.front().toLocalFile(), at(QStringLiteral("in/Converted/b 2.png")));
    EXPECT_TRUE(summary.outcomes[1].outcome.result()->renamed);
    EXPECT_TRUE(stagingEntries(root).isEmpty());

    // b's natural name still holds the unstamped file; its output is found under the unique name.
    const ConversionPlan again = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
    EXPECT_TRUE(again.jobs.isEmpty());
    ASSERT_EQ(again.skipped.size(), 3);
    // Skipped sources are expected in the order of the request, the second one included although
    // its output has a number.
    for (qsizetype k = 0; k < 3; ++k)
        EXPECT_EQ(again.skipped[k], (SkippedSource{sources[k], SkipReason::alreadyConverted()}));
}

// Requests the stop when the first job finishes, then holds each of the eight jobs to one of two
// states: converted in full, or skipped with its source unchanged and no output.
TEST_F(EndToEnd, CancellingMidwayLeavesOnlyWholeOutputsAndNothingChangesAfterwards)
{
    QList<ConversionJob> jobs;
    std::map<QString, QByteArray> originals;
    for (int n = 0; n < 8; ++n) {
        const QString source = at(QStringLiteral("in/p%1.jpg").arg(n));
        QDir().mkpath(at(QStringLiteral("in")));
        writePhotoJPEG(source, 1600, 1200, n);
        originals[source] = readFile(source);
        ConvertRecipe recipe = imageRecipe(UTType::png());
        // Odd jobs replace their original and even ones keep it, so the cancellation meets both
        // ways of placing an output.
        recipe.conflict = n % 2 ? ConvertRecipe::Conflict::replaceOriginal : ConvertRecipe::Conflict::keepBoth;
        jobs.append(imageJob(source, recipe, at(QStringLiteral("in/p%1.png").arg(n)), UTType::png()));
    }
    std::stop_source stop;
    // Atomic because events may arrive from several threads; the increment yields 1 for just one
    // of them, so the stop is requested once.
    std::atomic<int> finished{0};
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, [&](const ConversionRunner::FileEvent &event) {
        if (std::holds_alternative<ConversionRunner::FileEvent::Finished>(event.value) && ++finished == 1)
            stop.request_stop();
    }, stop.get_token());
    EXPECT_TRUE(summary.cancelled);
    // Listed before waiting for the remaining work. Taken after the wait, the list would already
    // contain whatever an abandoned job wrote late, and the comparison would prove nothing.
    const QStringList atReturn = treeEntries(root);
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(treeEntries(root), atReturn) << "nothing changes once the run has returned";
    EXPECT_TRUE(stagingEntries(root).isEmpty());

    int convertedCount = 0;
    for (int n = 0; n < 8; ++n) {
        const QString output = jobs[n].output.url.toLocalFile();
        const QString source = jobs[n].sources.front().url.toLocalFile();
        if (const ConversionResult *result = summary.outcomes[n].outcome.result()) {
            ++convertedCount;
            EXPECT_TRUE(decodesCompletely(output)) << output.toStdString();
            if (n % 2)
                EXPECT_EQ(readFile(result->trashed.front().toLocalFile()), originals[source]);
            else
                EXPECT_EQ(readFile(source), originals[source]);
        } else {
            // No other reason is accepted: a job that failed by itself must not pass as cancelled.
            EXPECT_EQ(summary.outcomes[n].outcome, ConversionOutcome::skipped(SkipReason::cancelled()));
            EXPECT_FALSE(QFileInfo::exists(output)) << output.toStdString();
            EXPECT_EQ(readFile(source), originals[source]);
        }
    }
    // The two bounds show that the stop came midway. With none or all eight converted, one of the
    // branches above would never have run.
    EXPECT_GE(convertedCount, 1);
    EXPECT_LT(convertedCount, 8);
}

TEST_F(EndToEnd, AJobOverItsTimeLimitLeavesNoTrace)
{
    const QString source = at(QStringLiteral("in/large.jpg"));
    QDir().mkpath(at(QStringLiteral("in")));
    writePhotoJPEG(source, 3000, 2000, 7);
    const QByteArray original = readFile(source);
    ConvertRecipe recipe = imageRecipe(UTType::png());
    // With this setting a job that went on after its limit would do the most harm: it would add
    // large.png and move the source to the Trash.
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionJob job = imageJob(source, recipe, at(QStringLiteral("in/large.png")), UTType::png());

    ConversionRunner runner(ConversionRunner::Budget{1, 0.02});
    const RunSummary summary = runner.run({job}, {}, QUuid::createUuid(), {}, {});
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    // Work on the picture may outlast the run that gave up on it, so the folder is looked at after
    // that work has ended.
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    // The full listing, so that a staging file or a partial output under any name shows up.
    EXPECT_EQ(treeEntries(root), (QStringList{QStringLiteral("in"), QStringLiteral("in/large.jpg")}));
    EXPECT_EQ(readFile(source), original);
    EXPECT_TRUE(trashed().isEmpty());
}

// A converting process killed outright: originals are all still there (in their place, or in the
// Trash with their entry when an in-place replacement was under way), and every file under a final
// name is whole. Hidden staging files may stay behind for the leftover sweep.
TEST_F(EndToEnd, AKilledConversionLeavesOriginalsIntactAndNoPartialOutput)
{
    for (int killAfter : {1, 3}) {
        SCOPED_TRACE(killAfter);
        // SetUp emptied it for the first round only. Both rounds write their pictures with the
        // same arguments, so an original trashed in the first could be taken for one of the
        // second.
        QDir(Trash::homeTrash()).removeRecursively();
        const QString folder = at(QStringLiteral("kill-%1").arg(killAfter));
        QDir().mkpath(folder);
        std::map<QString, QByteArray> originals;
        for (int n = 0; n < 8; ++n) {
            const QString source = folder + QStringLiteral("/p%1.jpg").arg(n);
            writePhotoJPEG(source, 2400, 1800, n);
            originals[source] = readFile(source);
        }

        QProcess helper;
        helper.start(QStringLiteral(TAMBLE_RUN_BATCH), {folder});
        ASSERT_TRUE(helper.waitForStarted());
        int finishedLines = 0;
        QByteArray pending;
        // Reads the helper's output until enough lines starting with "finished" have come, or the
        // helper has ended. The wait is limited to 200 ms so that its state is looked at again
        // even when it prints nothing.
        while (finishedLines < killAfter && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(200);
            pending += helper.readAllStandardOutput();
            // A read can end in the middle of a line: from "finished x\nfini" one line is counted
            // and "fini" stays in pending for the next read.
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                if (pending.left(end).startsWith("finished"))
                    ++finishedLines;
                pending.remove(0, end + 1);
            }
        }
        ASSERT_EQ(helper.state(), QProcess::Running) << "the batch ended before it could be killed";
        helper.kill(); // SIGKILL
        ASSERT_TRUE(helper.waitForFinished());
        // A process ended by a signal counts as crashed, which confirms that the kill ended it and
        // not a normal exit.
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

        QStringList trashedFiles = trashed();
        for (const auto &[source, bytes] : originals) {
            SCOPED_TRACE(source.toStdString());
            if (readFile(source) == bytes)
                continue;
            // Only an in-place replacement may have moved the original: then it is in the Trash.
            const auto inTrash = std::find_if(trashedFiles.cbegin(), trashedFiles.cend(), [&](const QString &name) {
                // Looked up by content, because the Trash may store a file under another name when
                // its own is taken.
                return readFile(Trash::homeTrash() + QStringLiteral("/files/") + name) == bytes;
            });
            ASSERT_NE(inTrash, trashedFiles.cend()) << "the original is neither in place nor in the Trash";
            EXPECT_TRUE(infoNames(Trash::homeTrash() + QStringLiteral("/files/") + *inTrash, source));
        }
        // Hidden files are not listed without QDir::Hidden, which keeps the staging files out of
        // this check.
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            const QString path = folder + u'/' + name;
            bool isOriginal = false;
            // Path and bytes must both match. An in-place replacement has a source's path but new
            // bytes, so it counts as an output and has to decode.
            for (const auto &[source, bytes] : originals)
                isOriginal = isOriginal || (path == source && readFile(path) == bytes);
            if (!isOriginal) {
                EXPECT_TRUE(decodesCompletely(path)) << "not whole: " << name.toStdString();
            }
        }
    }
}

// Output names are held to the 255 bytes a file name can have: a name planned longer loses the end
// of its base (on a character boundary), keeping its extension and its number; one whose extension
// leaves no room for a number fails, saying the name is too long.
TEST_F(EndToEnd, OutputNamesFitTheFileSystem)
{
    // For the first case: 10 + 5 + 240 = 255 bytes, already the limit. The source holds its own
    // natural name, so the output needs " 2"; the extension and its dot take 245 bytes, the number
    // 2, and 8 are left for the base.
    const QString x240 = QString(240, u'x');
    // For the second case: 97 letters of two bytes, a dot and 60 bytes make 194 + 1 + 60 = 255.
    // The template adds 11 bytes, and the cut back to 194 removes exactly those. The subfolder
    // keeps this name from meeting the source's, so no number is needed.
    const QString webp = QStringLiteral("webp_") + QString(55, u'w'); // an extension of 60 bytes
    // For the third case: 192 + 1 + 61 = 254 bytes fit, but " 2" would make 256. The base may have
    // 255 - 62 - 2 = 191 bytes, which would split a letter, so 95 letters (190 bytes) remain and
    // the name ends up at 254.
    const QString webp61 = webp + u'w';
    struct Case
    {
        const char *what;
        QString source;        // the source's name, a JPEG whatever its extension says
        QString nameTemplate;
        QString subfolder;     // outputs go into this subfolder; beside the source when empty
        QString output;        // the output's name, or empty when the file fails
        // Null marks a case that must succeed; the loop chooses its checks by this field, not by
        // an empty output.
        const char *reason;    // why it fails, as the history stores it
    };
    // In the last case the extension with its dot takes 254 bytes. Even with no base at all, " 2"
    // would bring the name to 256, so shortening cannot help.
    const Case cases[] = {
        {"a number for a name already taken", QString(10, u'p') + QStringLiteral(".jpg_") + x240, QStringLiteral("{name}"), {},
         QString(8, u'p') + QStringLiteral(" 2.jpg_") + x240, nullptr},
        {"a template longer than the extension leaves room for", QString(97, QChar(0xE9)) + u'.' + webp,
         QStringLiteral("{name} (web copy)"), QStringLiteral("Web"), QString(97, QChar(0xE9)) + u'.' + webp, nullptr},
        {"a cut between characters of two bytes", QString(96, QChar(0xE9)) + u'.' + webp61, QStringLiteral("{name}"), {},
         QString(95, QChar(0xE9)) + QStringLiteral(" 2.") + webp61, nullptr},
        {"an extension that leaves no room for a number", QStringLiteral("a.jpg_") + QString(249, u'x'), QStringLiteral("{name}"),
         {}, {}, "nameTooLong"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that one case's files cannot take a name another expects to
        // be free.
        const QString folder = QStringLiteral("long%1").arg(++n);
        // The limit counts UTF-8 bytes, not characters. A longer source name could not be created,
        // and the case would fail before testing anything.
        ASSERT_LE(c.source.toUtf8().size(), 255);
        const QString source = put(QStringLiteral("engine/photo.jpg"), folder + u'/' + c.source);
        ASSERT_TRUE(QFileInfo::exists(source));
        ConvertRecipe recipe = imageRecipe(UTType::jpeg());
        recipe.nameTemplate = c.nameTemplate;
        if (!c.subfolder.isEmpty())
            recipe.destination = ConvertRecipe::Destination::mirror(c.subfolder);
        const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(source));
        const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value);
        ASSERT_TRUE(accepted);
        const PlanRequest request{{accepted->file}, recipe, QStringLiteral("Web"), JobUnit::files(), QUuid::createUuid()};
        const ConversionPlan plan = ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, {});
        // Holds for the last case too: a name that cannot fit is still planned as a job, and the
        // failure appears in the run's outcome.
        ASSERT_EQ(plan.jobs.size(), 1);
        const RunSummary summary = ConversionRunner(ConversionRunner::Budget{1, 60}).run(plan.jobs, {}, QUuid::createUuid(), {}, {});
        ASSERT_EQ(summary.outcomes.size(), 1);
        const ConversionOutcome &outcome = summary.outcomes.front().outcome;
        if (c.reason) {
            ASSERT_TRUE(outcome.skipReason());
            EXPECT_EQ(outcome.skipReason()->stableString(), QString::fromLatin1(c.reason));
        } else {
            // The text after << is evaluated only when the assertion fails, so the skip reason is
            // not dereferenced for a job that succeeded.
            ASSERT_TRUE(outcome.result()) << outcome.skipReason()->stableString().toStdString();
            const QString expected = at(folder + (c.subfolder.isEmpty() ? QString() : u'/' + c.subfolder)) + u'/' + c.output;
            ASSERT_LE(c.output.toUtf8().size(), 255);
            EXPECT_EQ(outcome.result()->outputs, QList<QUrl>{QUrl::fromLocalFile(expected)});
            EXPECT_TRUE(decodesCompletely(expected));
        }
        // Applies to the failing case as well: giving up on a name must leave no staging file in
        // the folder or below it.
        EXPECT_TRUE(stagingEntries(at(folder)).isEmpty()) << stagingEntries(at(folder)).join(u' ').toStdString();
    }
}
