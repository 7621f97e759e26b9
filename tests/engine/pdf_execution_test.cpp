// PDF jobs planned and run through the runner with the real executor and PDF pipeline.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "engine/recipe_stamp.h"
#include "engine/replacement_ledger.h"
#include "engine/resize_long_edge.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "planner_test_support.h"
#include "recipes/format_targets.h"
#include "store/persistence_controller.h"
#include "support/engine_jobs.h"

#include <QImage>

#include <sys/stat.h>

using namespace Tamble;
using namespace Tamble::ConversionPlanner;
using namespace Tamble::PlannerTesting;
using namespace Tamble::Testing;

namespace {

// Returns the first PDF target that matches, so tests use recipes the app really offers. ASSERT
// can't be used in a function that returns a value; a miss is recorded as a failure and the
// default recipe lets the test run on to its end.
ConvertRecipe pdfTarget(const std::function<bool(const ConvertRecipe &)> &matches)
{
    for (const FormatTargetSpec &spec : FormatTargets::targets(InputKind::pdf)) {
        if (matches(spec.recipe))
            return spec.recipe;
    }
    ADD_FAILURE() << "no such PDF target";
    return ConvertRecipe::defaultRecipe();
}

// Finds the target by its output type, for example PNG pages.
ConvertRecipe pagesAs(const UTType &type)
{
    return pdfTarget([&](const ConvertRecipe &r) { return r.output.typeIdentifier() == type.identifier(); });
}

// Looks up the profile by its key, then finds the target whose recipe carries that same profile.
// The key has to be one listed in namedProfiles.
ConvertRecipe profile(const char *key)
{
    const auto named = std::find_if(PDFPipeline::namedProfiles.begin(), PDFPipeline::namedProfiles.end(),
                                    [&](const auto &n) { return QLatin1StringView(n.key) == QLatin1StringView(key); });
    return pdfTarget([&](const ConvertRecipe &r) { return r.pdf == named->profile; });
}

// A PDF of two A4 pages, each with a large photo.
void writePhotoPDF(const QString &folder, const QString &path)
{
    QStringList pages;
    for (int i = 0; i < 2; ++i) {
        // The pages are hidden helper files in the same folder as the PDF. They are removed after
        // the merge, so that they don't remain beside the sources under test.
        const QString jpeg = folder + QStringLiteral("/.photo%1.jpg").arg(i);
        writePhotoJPEG(jpeg, 2000, 1500, i + 7);
        pages << jpeg;
    }
    // The merge draws each image at 72 per inch; the pages are large photos either way.
    const auto merged = PDFPipeline::mergeIntoOnePDF({QUrl::fromLocalFile(pages[0]), QUrl::fromLocalFile(pages[1])},
                                                     path, std::nullopt, {});
    ASSERT_TRUE(merged.has_value());
    for (const QString &page : pages)
        QFile::remove(page);
}

// Plans and runs jobs inside one temporary directory. All plans of a test share one set of claims,
// so a later plan sees the names that earlier plans have reserved, even though nothing has been
// written yet.
class PDFExecution : public ::testing::Test
{
protected:
    QString at(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    SourceFile put(const char *fixture, const QString &relative) const
    {
        return source(place(dir.path(), QString::fromLatin1(fixture), relative));
    }
    // Plans one batch of loose files and returns its jobs. Sources the planner refuses are
    // appended to skipped when the caller passes a list and are otherwise dropped without notice,
    // so tests check the number of jobs instead.
    QList<ConversionJob> planned(const QList<SourceFile> &sources, const ConvertRecipe &recipe,
                                 QList<SkippedSource> *skipped = nullptr)
    {
        const PlanRequest request{sources, recipe, QStringLiteral("Target"), JobUnit::files(), QUuid::createUuid()};
        const ConversionPlan plan = planRequest(request, claims, false, {});
        if (skipped)
            *skipped += plan.skipped;
        return plan.jobs;
    }

    QTemporaryDir dir;
    std::shared_ptr<PathClaims> claims = std::make_shared<PathClaims>();
};

} // namespace

TEST(PDFLongEdges, PagesAndImagesFollowTheResize)
{
    using R = ConvertRecipe::Resize;
    // Pages are measured at 150 pixels per inch: 792 points / 72 * 150 = 1650, and 612 points give
    // 1275.
    const QSizeF letter(612, 792); // 1275 x 1650 pixels
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::longEdge(1000)), 1000);
    // A limit above the page's own 1650 pixels gives no value, so a page is never enlarged to
    // reach it.
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::longEdge(2000)), std::nullopt);
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::percent(50)), 825);
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::scale(0.5)), 825); // a page always scales
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::none()), std::nullopt);
    // Turned a quarter, the page is landscape: the width limits it.
    EXPECT_EQ(ResizeLongEdge::forPage(QSizeF(792, 612), R::fit(1000, 2000)), 1000);
    // Upright, the width is again the tighter limit: 1000 / 1275 = 0.784, and 1650 * 0.784 gives a
    // long edge of 1294. The height limit of 2000 plays no part.
    EXPECT_EQ(ResizeLongEdge::forPage(letter, R::fit(1000, 2000)), 1294);

    QTemporaryDir dir;
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString plain = dir.filePath(QStringLiteral("icon.png"));
    const QString retina = dir.filePath(QStringLiteral("icon@2x.png"));
    ASSERT_TRUE(image.save(plain) && image.save(retina));
    // A scale applies to an image only when its name carries one. The "@2x" file goes from 400 to
    // 200 pixels, while the same picture under a plain name is left alone.
    EXPECT_EQ(ResizeLongEdge::forImage(QUrl::fromLocalFile(retina), R::scale(0.5)), 200);
    EXPECT_EQ(ResizeLongEdge::forImage(QUrl::fromLocalFile(plain), R::scale(0.5)), std::nullopt);
    EXPECT_EQ(ResizeLongEdge::forImage(QUrl::fromLocalFile(plain), R::longEdge(100)), 100);
    // An image that can't be read gives no limit instead of an error.
    EXPECT_EQ(ResizeLongEdge::forImage(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))), R::longEdge(100)),
              std::nullopt);
}

TEST_F(PDFExecution, APlannedBatchOfPDFsLandsUnderItsNamesWithNoStagingLeft)
{
    const SourceFile twelve = put("pdf/twelve-pages.pdf", QStringLiteral("Report.pdf"));
    const SourceFile single = put("pdf/plain.pdf", QStringLiteral("single.pdf"));
    const SourceFile structure = put("pdf/structure.pdf", QStringLiteral("structure.pdf"));
    writePhotoPDF(dir.path(), at(QStringLiteral("photos.pdf")));
    const SourceFile photos = source(at(QStringLiteral("photos.pdf")));
    // A folder of the first output's natural name already stands there.
    QDir().mkpath(at(QStringLiteral("Report")));

    // The checks below go by position: 0 is the twelve-page PDF, 1 the single page, 2 the photos,
    // 3 the text document and 4 the merge.
    QList<ConversionJob> jobs;
    ConvertRecipe png = pagesAs(UTType::png());
    // Set before planning, because the stamp checked later is computed from this same recipe.
    png.resize = ConvertRecipe::Resize::longEdge(400);
    jobs += planned({twelve, single}, png);
    ConvertRecipe email = profile("pdf.profile.email");
    // The output is a PDF too, so a folder of its own keeps the results apart from the sources of
    // the same name.
    email.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Small"));
    jobs += planned({photos, structure}, email);
    ConvertRecipe merge = pagesAs(UTType::png());
    // The recipe starts as a page export; the output type and the merge mode are what turn it into
    // a merge.
    merge.output = ConvertRecipe::Output::type(UTType::pdf().identifier());
    merge.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merge.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Merged"));
    jobs += planned({structure, single, twelve}, merge);
    // Two exports, two compressions and a single job for the three merged documents. A source
    // refused by the planner would shift the positions, so the test stops here.
    ASSERT_EQ(jobs.size(), 5);

    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    std::vector<double> fractions;
    // Events may arrive from several worker threads at once, so the list of fractions needs a
    // lock.
    std::mutex lock;
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, [&](const ConversionRunner::FileEvent &event) {
        if (const auto *progress = std::get_if<ConversionRunner::FileEvent::Progressed>(&event.value)) {
            std::lock_guard guard(lock);
            fractions.push_back(progress->fraction);
        }
    });
    ASSERT_EQ(summary.outcomes.size(), 5);
    // Outcomes are read in the order of the jobs passed in. The result is null when a job was
    // skipped, which is why each use below is asserted first.
    const auto resultOf = [&](int i) { return summary.outcomes[i].outcome.result(); };

    // Twelve pages to a folder beside the taken one, numbered with two digits.
    ASSERT_TRUE(resultOf(0));
    // The folder takes the conflict number, but the pages inside keep the source's name: "Report
    // 2/Report-01.png".
    const QString pagesFolder = at(QStringLiteral("Report 2"));
    EXPECT_EQ(resultOf(0)->outputs, QList<QUrl>{QUrl::fromLocalFile(pagesFolder)});
    EXPECT_TRUE(resultOf(0)->renamed);
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("Report-%1.png").arg(i, 2, 10, QLatin1Char('0'));
    // Hidden files are listed as well, so a leftover inside the folder would show. The leading
    // zero also makes the order by name the order of the pages.
    EXPECT_EQ(QDir(pagesFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    const QImage first(pagesFolder + QStringLiteral("/Report-01.png"));
    // Without the cap the width would be 200 / 72 * 150, about 417 pixels, so the long edge limit
    // of 400 does take effect here.
    EXPECT_EQ(first.size(), QSize(400, 200)); // 200 x 100 points at 150 per inch, capped
    // The stamp sits on the folder, not on its pages, and depends on both the recipe and the
    // source path.
    EXPECT_EQ(readRecipeStamp(pagesFolder), recipeStamp(*recipeStampJson(png), twelve.url.toLocalFile()));
    // The folder that was there first must stay empty: pages are not mixed into it.
    EXPECT_TRUE(QDir(at(QStringLiteral("Report"))).isEmpty());

    // One page: one file under the planned name.
    ASSERT_TRUE(resultOf(1));
    EXPECT_EQ(resultOf(1)->outputs, QList<QUrl>{QUrl::fromLocalFile(at(QStringLiteral("single.png")))});
    EXPECT_FALSE(resultOf(1)->renamed);
    EXPECT_EQ(resultOf(1)->outputBytes, QFileInfo(at(QStringLiteral("single.png"))).size());

    // The photos shrink; the text-only document is packed tighter and keeps its pages.
    for (const auto &[index, name, pages, source] :
         {std::tuple{2, QStringLiteral("Small/photos.pdf"), 2, photos}, std::tuple{3, QStringLiteral("Small/structure.pdf"), 3, structure}}) {
        // ASSERT leaves the test before a null result is used. Both outputs must be smaller than
        // their source and still have all their pages.
        ASSERT_TRUE(resultOf(index));
        EXPECT_EQ(resultOf(index)->outputs, QList<QUrl>{QUrl::fromLocalFile(at(name))});
        EXPECT_LT(QFileInfo(at(name)).size(), source.byteSize);
        EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(at(name))), pages);
    }
    // The photos carry far more pixels than the email profile needs, so a mere repacking would not
    // be enough to pass.
    EXPECT_LT(QFileInfo(at(QStringLiteral("Small/photos.pdf"))).size(), photos.byteSize / 2);

    // Everything in one PDF, in order.
    ASSERT_TRUE(resultOf(4));
    // A merge is named after its first source.
    const QString merged = at(QStringLiteral("Merged/structure.pdf"));
    EXPECT_EQ(resultOf(4)->outputs, QList<QUrl>{QUrl::fromLocalFile(merged)});
    // The sum of the three sources, 16 pages, shows that no document was dropped or drawn only in
    // part.
    EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(merged)), 3 + 1 + 12);
    EXPECT_TRUE(resultOf(4)->unusableSources.isEmpty());

    // Outputs are built in staging entries before they are placed; after the run none may remain
    // beside the sources.
    EXPECT_TRUE(stagingEntries(dir.path()).isEmpty()) << stagingEntries(dir.path()).join(u' ').toStdString();
    std::lock_guard guard(lock);
    // One of twelve pages done: progress moves page by page and doesn't jump from start to end.
    EXPECT_TRUE(std::find(fractions.begin(), fractions.end(), 1.0 / 12) != fractions.end());
}

TEST_F(PDFExecution, LockedSignedAndAttachedPDFsAreSkippedAndDamagedOnesFailWithNothingWritten)
{
    // These documents are turned away at intake, before a job exists, and each has its own reason
    // to show the user.
    struct Case { const char *fixture; SkipReason reason; };
    const Case refused[] = {
        {"pdf/locked.pdf", SkipReason::encryptedPDF()},
        {"pdf/signed.pdf", SkipReason::signedPDF()},
        {"pdf/attachment-annotation.pdf", SkipReason::pdfAttachments()},
    };
    for (const Case &c : refused) {
        // Each fixture is placed under the same name, so the reason can only come from the
        // content.
        const QString path = place(dir.path(), QString::fromLatin1(c.fixture), QStringLiteral("in.pdf"));
        const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
        const auto *rejected = std::get_if<IntakeResult::Rejected>(&intake.value);
        ASSERT_TRUE(rejected) << c.fixture;
        EXPECT_EQ(rejected->reason, c.reason) << c.fixture;
    }

    // A file cut short: every kind of PDF job gives up cleanly.
    const QString truncated = place(dir.path(), QStringLiteral("pdf/truncated.pdf"), QStringLiteral("cut.pdf"));
    // Filled in by hand instead of through intake, so that the damaged file reaches the executor
    // whatever intake would say about it.
    const SourceFile cut{QUrl::fromLocalFile(truncated), UTType::pdf(), InputKind::pdf, QFileInfo(truncated).size(),
                         QFileInfo(truncated).lastModified()};
    // Taken after the damaged file is in place and compared after each recipe, so a leftover of
    // any kind shows up and can be tied to one recipe.
    const QStringList before = treeEntries(dir.path());
    ConvertRecipe merge = profile("pdf.profile.screen");
    merge.merge = ConvertRecipe::Merge::allIntoOnePDF;
    const ConvertRecipe recipes[] = {pagesAs(UTType::jpeg()), profile("pdf.profile.screen"), merge};
    for (const ConvertRecipe &recipe : recipes) {
        // Built without the planner, so the output path and type have to be filled in here.
        ConversionJob job;
        job.id = QUuid::createUuid();
        job.sources = {cut};
        // A merge job has the image kind even when its sources are PDFs; the other jobs keep the
        // PDF kind.
        job.kind = recipe.merge == ConvertRecipe::Merge::allIntoOnePDF ? InputKind::image : InputKind::pdf;
        job.recipe = recipe;
        // A recipe that names no output type keeps the source's format, here PDF.
        job.outputType = recipe.output.typeIdentifier() ? *UTType::fromIdentifier(*recipe.output.typeIdentifier())
                                                        : UTType::pdf();
        if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF)
            job.outputType = UTType::pdf();
        job.output.url = QUrl::fromLocalFile(at(job.outputType == UTType::pdf() ? QStringLiteral("out.pdf")
                                                                                : QStringLiteral("out.jpg")));
        const auto outcome = ConversionRunner::performJob(ConversionExecutor(), job, {}, {});
        // Two levels are checked: performJob has to return an outcome at all, and that outcome has
        // to be a skip with a reason.
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->skipReason());
        EXPECT_EQ(*outcome->skipReason(), SkipReason::corruptSource()) << "a damaged document, not a read or write failure";
        // Neither an output nor a staging entry may be left, and the source must still be there.
        EXPECT_EQ(treeEntries(dir.path()), before);
    }
}

// Outputs bound for an archive are noted in the run's ledger before they are placed, whatever their
// shape: a folder of pages, the one file of a one-page PDF, a merge of several documents. A note
// names the output by where it stands and by its file, and the sources as the job's record will: a
// merge's unusable document apart, with its bytes.
TEST_F(PDFExecution, ZipOutputsOfEveryShapeAreNotedBeforeTheyArePlaced)
{
    const QString storeFile = at(QStringLiteral("store/tamble.sqlite"));
    PersistenceController store(false, storeFile);
    // The ledger gets the store's file path, while this test reads the notes through the store's
    // own connection. With a store held in memory the two would not meet.
    ASSERT_FALSE(store.usingInMemoryFallback());
    QSqlDatabase database = store.container().mainContext().database();
    const QUuid batch = QUuid::createUuid();
    ConversionExecutor executor;
    // The ledger has to be set before the first job runs, since notes are made while a job
    // executes.
    executor.notingReplacementsIn(std::make_shared<const ReplacementLedger>(storeFile, batch, QStringLiteral("Run")));

    const SourceFile twelve = put("pdf/twelve-pages.pdf", QStringLiteral("Report.pdf"));
    const SourceFile single = put("pdf/plain.pdf", QStringLiteral("single.pdf"));
    const SourceFile structure = put("pdf/structure.pdf", QStringLiteral("structure.pdf"));
    const QString truncated = place(dir.path(), QStringLiteral("pdf/truncated.pdf"), QStringLiteral("cut.pdf"));
    const SourceFile cut{QUrl::fromLocalFile(truncated), UTType::pdf(), InputKind::pdf, QFileInfo(truncated).size(),
                         QFileInfo(truncated).lastModified()};

    ConvertRecipe pages = pagesAs(UTType::jpeg());
    // Small pages keep the rendering quick; the size doesn't matter for the notes.
    pages.resize = ConvertRecipe::Resize::longEdge(200);
    pages.packaging = ConvertRecipe::Packaging::zip;
    // Copied after the packaging is set, so the merge is bound for the archive as well.
    ConvertRecipe merge = pages;
    merge.output = ConvertRecipe::Output::type(UTType::pdf().identifier());
    merge.merge = ConvertRecipe::Merge::allIntoOnePDF;
    merge.destination = ConvertRecipe::Destination::mirror(QStringLiteral("Merged"));

    // What one job should leave in the ledger: the sources that were used, those that were not
    // along with their size, and whether the output is a folder.
    struct Case
    {
        const char *shape;
        QList<ConversionJob> jobs;
        QStringList sources; // as the record names them
        QList<UnusableSource> unusable;
        bool folder;
    };
    const auto path = [](const SourceFile &file) { return file.url.toLocalFile(); };
    // The jobs are planned while this list is built, before any of them runs; the shared claims
    // keep their names apart. The damaged document is planned into the merge like the others and
    // is found unusable only when the job runs.
    const QList<Case> cases{
        {"a folder of pages", planned({twelve}, pages), {path(twelve)}, {}, true},
        {"a one-page PDF", planned({single}, pages), {path(single)}, {}, false},
        {"a merge of several", planned({structure, cut, single}, merge), {path(structure), path(single)},
         {{truncated, cut.byteSize}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // The merge makes one job from three sources, so each case has exactly one note to look
        // for.
        ASSERT_EQ(c.jobs.size(), 1);
        const ConversionJob &job = c.jobs.first();
        const auto outcome = executor.execute(job, {});
        ASSERT_TRUE(outcome.has_value() && outcome->result());
        const QString output = outcome->result()->outputs.value(0).toLocalFile();
        // A page export gives a folder only for several pages; a single page becomes a plain file.
        EXPECT_EQ(QFileInfo(output).isDir(), c.folder) << output.toStdString();

        const auto notes = ReplacementNotes::entries(database);
        ASSERT_TRUE(notes.has_value());
        // Notes from the earlier cases may still be in the store, so the note is found by its job
        // and not by its position.
        const auto note = std::find_if(notes->cbegin(), notes->cend(), [&](const auto &n) { return n.jobID == job.id; });
        ASSERT_NE(note, notes->cend()) << "not noted";
        EXPECT_EQ(note->batchID, batch);
        EXPECT_EQ(note->outputPath, output);
        struct stat placed {};
        // lstat describes the entry at the path itself and would not follow a link, so the inode
        // compared is that of the placed output. For the page export this is the folder's inode.
        ASSERT_EQ(::lstat(QFile::encodeName(output).constData(), &placed), 0);
        EXPECT_EQ(note->outputInode, qint64(placed.st_ino)) << "the output is known by its file";
        EXPECT_EQ(note->outputBytes, outcome->result()->outputBytes);
        EXPECT_EQ(note->sourcePaths, c.sources);
        EXPECT_EQ(note->unusable, c.unusable);
        // Adds up only the sources the record names as used. In the merge these are structure and
        // single; the bytes of the damaged document are noted with its unusable entry and must not
        // be counted here too.
        qint64 used = 0;
        for (const SourceFile &file : job.sources)
            used += c.sources.contains(path(file)) ? file.byteSize : 0;
        EXPECT_EQ(note->sourceBytes, used);
        EXPECT_TRUE(note->trashedPath.isEmpty()) << "nothing of a zip job goes to the Trash";
    }
}
