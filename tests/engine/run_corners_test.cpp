// Corners of a run with the real executor and real files: work that finishes after its limit has
// answered, names made of dots, and file dates.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "planner_test_support.h"
#include "recipes/format_targets.h"
#include "support/engine_jobs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

using namespace Tamble;
using namespace Tamble::ConversionPlanner;
using namespace Tamble::PlannerTesting;
using namespace Tamble::Testing;

namespace {

// Searches the PDF targets for the one whose output type is PNG. If none matches, ADD_FAILURE
// marks the test as failed without stopping it, and the default recipe is returned only because
// the function needs a value.
ConvertRecipe pagesAsPNG()
{
    for (const FormatTargetSpec &spec : FormatTargets::targets(InputKind::pdf)) {
        if (spec.recipe.output.typeIdentifier() == UTType::png().identifier())
            return spec.recipe;
    }
    ADD_FAILURE() << "no pages target";
    return ConvertRecipe::defaultRecipe();
}

class RunCorners : public ::testing::Test
{
protected:
    QString at(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    // Plans all the given sources in one request with fresh PathClaims, so sources share claims
    // only when they are passed in the same call. Only the jobs come back; a source the plan set
    // aside shows up as a shorter list, which is why the tests assert the size before they index
    // it.
    QList<ConversionJob> planned(const QList<SourceFile> &sources, const ConvertRecipe &recipe)
    {
        const PlanRequest request{sources, recipe, QStringLiteral("Target"), JobUnit::files(), QUuid::createUuid()};
        return planRequest(request, std::make_shared<PathClaims>(), false, {}).jobs;
    }

    QTemporaryDir dir;
};

// A limit of a tenth of a second for every job.
class ShortLimits : public ConversionRunner
{
public:
    using ConversionRunner::ConversionRunner;
    double timeout(const ConversionJob &) const override { return 0.1; }
};

} // namespace

TEST_F(RunCorners, APagesJobWhoseLimitAnsweredPlacesNothing)
{
    const SourceFile pdf = source(place(dir.path(), QStringLiteral("pdf/twelve-pages.pdf"), QStringLiteral("Report.pdf")));
    const QList<ConversionJob> jobs = planned({pdf}, pagesAsPNG());
    ASSERT_EQ(jobs.size(), 1);
    ASSERT_TRUE(jobs[0].rendersPDFToImages());
    // Work that is past its last look at the stop when the limit answers: it renders every page
    // after the answer was given, and must then leave everything as it was.
    std::atomic<bool> workDone{false};
    ShortLimits runner(ConversionRunner::Budget{1, 60},
                       [&](const ConversionJob &job, const ConversionExecutor::ProgressCallback &progress, std::stop_token,
                           const ConversionExecutor::MayFinish &mayFinish) -> std::optional<ConversionOutcome> {
                           // 400 ms is four times the limit of ShortLimits, so the job has been
                           // answered as timed out before the executor even starts.
                           std::this_thread::sleep_for(std::chrono::milliseconds(400));
                           // The empty stop token never reports a stop, so the executor is not
                           // interrupted and mayFinish is what has to keep it from placing its
                           // files.
                           const auto outcome = ConversionExecutor().execute(job, progress, {}, mayFinish);
                           workDone = true;
                           return outcome ? std::optional<ConversionOutcome>(*outcome) : std::nullopt;
                       });
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 1);
    EXPECT_EQ(summary.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::timedOut()));
    // run() answers at the limit while the work goes on. The work holds workDone by reference and
    // still uses the folder, so it has to end before either is looked at or goes out of scope.
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_TRUE(workDone);
    EXPECT_EQ(treeEntries(dir.path()), QStringList{QStringLiteral("Report.pdf")});
}

TEST_F(RunCorners, NamesOfDotsNeverReachTheFolderOrItsParent)
{
    const QString folder = at(QStringLiteral("Scans"));
    QDir().mkpath(folder);
    // Without the last ".pdf" these two names are ".." and ".". Taken as an output folder, the
    // first would be the parent of Scans and the second Scans itself.
    const SourceFile pages = source(place(dir.path(), QStringLiteral("pdf/twelve-pages.pdf"), QStringLiteral("Scans/...pdf")));
    const SourceFile single = source(place(dir.path(), QStringLiteral("pdf/plain.pdf"), QStringLiteral("Scans/..pdf")));
    const QList<ConversionJob> jobs = planned({pages, single}, pagesAsPNG());
    ASSERT_EQ(jobs.size(), 2);
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 2);
    for (const JobOutcome &outcome : summary.outcomes) {
        const ConversionResult *result = outcome.outcome.result();
        ASSERT_TRUE(result) << outcome.outcome.skipReason()->stableString().toStdString();
        // value(0) gives an empty URL for an empty list, so a result without outputs fails the
        // checks below instead of reading past the end.
        const QString written = result->outputs.value(0).toLocalFile();
        // For the pages job this holds because its first output is the folder Scans/file; a page
        // inside that folder would have Scans/file as its path, not Scans.
        EXPECT_EQ(QFileInfo(written).path(), folder);
        EXPECT_FALSE(QFileInfo(written).fileName().startsWith(u'.')) << written.toStdString();
    }
    // The pages' folder and files are named after the fallback, not after the dots.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Scans/file"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("Scans/file/file-01.png"))));
    // Nothing went beside the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Scans")});
}

TEST_F(RunCorners, OutputsKeepTheSourcesModificationTimeToTheNanosecond)
{
    const QString photo = place(dir.path(), QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    // The access time is left alone. The nine different digits of the nanoseconds would expose a
    // coarser copy: microseconds would give 123456000, milliseconds 123000000.
    const timespec times[2] = {{0, UTIME_OMIT}, {981173106, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0), 0);
    ConvertRecipe recipe = imageRecipe(UTType::png());
    recipe.preserveFileDates = true;
    const QList<ConversionJob> jobs = planned({source(photo)}, recipe);
    ASSERT_EQ(jobs.size(), 1);
    ConversionRunner runner(ConversionRunner::Budget{1, 60});
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 1);
    const ConversionResult *result = summary.outcomes[0].outcome.result();
    ASSERT_TRUE(result);
    // Read with stat() because the file times Qt hands out are QDateTime values, which stop at
    // milliseconds.
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(result->outputs.value(0).toLocalFile()).constData(), &written), 0);
    EXPECT_EQ(written.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(written.st_mtim.tv_nsec, 123456789);
}
