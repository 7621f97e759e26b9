// The window's PDF work done in helper processes: the same answers and outputs as in the process
// itself, with poppler and qpdf never loaded here.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "pipelines/isolated_render.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "planner_test_support.h"
#include "recipes/format_targets.h"
#include "support/engine_jobs.h"

#include <fstream>
#include <string>

using namespace Tamble;
using namespace Tamble::ConversionPlanner;
using namespace Tamble::PlannerTesting;
using namespace Tamble::Testing;

namespace {

// Whether a library whose file name holds `name` is mapped into this process.
bool mapsLibrary(const char *name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

class PDFWorkInHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only a process that has not loaded the PDF libraries already can show that they stay out.
        librariesWereLoaded = mapsLibrary("/libqpdf") || mapsLibrary("/libpoppler");
        IsolatedRender::setPDFWorkInHelpers(true);
    }
    void TearDown() override { IsolatedRender::setPDFWorkInHelpers(false); }

    QString at(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    SourceFile put(const char *fixture, const QString &relative) const
    {
        return source(place(dir.path(), QString::fromLatin1(fixture), relative));
    }
    int helperCalls() const { return IsolatedRender::counters().started + IsolatedRender::counters().reused; }

    bool librariesWereLoaded = false;
    QTemporaryDir dir;
};

ConvertRecipe emailProfile()
{
    for (const FormatTargetSpec &spec : FormatTargets::targets(InputKind::pdf)) {
        if (spec.recipe.pdf == PDFPipeline::namedProfiles[1].profile)
            return spec.recipe;
    }
    ADD_FAILURE() << "no e-mail profile";
    return ConvertRecipe::defaultRecipe();
}

} // namespace

TEST_F(PDFWorkInHelpers, IntakeRewriteAndMergeAnswerAsInTheProcessWithoutLoadingThePDFLibraries)
{
    const int callsBefore = helperCalls();

    // Intake: a locked, a signed and an attached document are refused for what they are; the page
    // counts are read.
    const std::pair<const char *, SkipReason> refused[] = {
        {"pdf/locked.pdf", SkipReason::encryptedPDF()},
        {"pdf/signed.pdf", SkipReason::signedPDF()},
        {"pdf/attachment-annotation.pdf", SkipReason::pdfAttachments()},
    };
    for (const auto &[fixture, reason] : refused) {
        const QString path = place(dir.path(), QString::fromLatin1(fixture), QStringLiteral("in.pdf"));
        const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
        const auto *rejected = std::get_if<IntakeResult::Rejected>(&intake.value);
        ASSERT_TRUE(rejected) << fixture;
        EXPECT_EQ(rejected->reason, reason) << fixture;
    }
    const SourceFile twelve = put("pdf/twelve-pages.pdf", QStringLiteral("twelve.pdf"));
    const SourceFile structure = put("pdf/structure.pdf", QStringLiteral("structure.pdf"));
    EXPECT_EQ(PDFPipeline::pageCount(twelve.url), 12);
    EXPECT_EQ(PDFPipeline::documentAccess(twelve.url), PDFPipeline::DocumentAccess::open);
    EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(at(QStringLiteral("missing.pdf")))), std::nullopt);

    // A merge of a PDF and a photo drawn at the long edge the recipe gives it, then a rewrite of it
    // through a profile, as the run does them.
    const QString photo = at(QStringLiteral("photo.jpg"));
    writePhotoJPEG(photo, 2000, 1500, 3);
    const QString merged = at(QStringLiteral("merged.pdf"));
    const auto mergedResult = PDFPipeline::mergeIntoOnePDF(
        {structure.url, QUrl::fromLocalFile(photo), QUrl::fromLocalFile(at(QStringLiteral("missing.jpg")))}, merged,
        std::nullopt, [](const QUrl &) { return std::optional<int>(500); });
    ASSERT_TRUE(mergedResult.has_value());
    EXPECT_EQ(mergedResult->pages, 3 + 1);
    EXPECT_EQ(mergedResult->bytes, QFileInfo(merged).size());
    EXPECT_EQ(mergedResult->skipped, QList<QUrl>{QUrl::fromLocalFile(at(QStringLiteral("missing.jpg")))});
    EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(merged)), 4);

    const SourceFile mergedSource = source(merged);
    const ConvertRecipe email = emailProfile();
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = {mergedSource};
    job.kind = InputKind::pdf;
    job.recipe = email;
    job.outputType = UTType::pdf();
    job.output.url = QUrl::fromLocalFile(at(QStringLiteral("small.pdf")));
    const auto outcome = ConversionRunner::performJob(ConversionExecutor(), job, {}, {});
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->result());
    EXPECT_EQ(PDFPipeline::pageCount(QUrl::fromLocalFile(at(QStringLiteral("small.pdf")))), 4);
    EXPECT_LT(QFileInfo(at(QStringLiteral("small.pdf"))).size(), mergedSource.byteSize);

    // A damaged document fails the rewrite cleanly.
    const QString cut = place(dir.path(), QStringLiteral("pdf/truncated.pdf"), QStringLiteral("cut.pdf"));
    EXPECT_EQ(PDFPipeline::rewrite(cut, at(QStringLiteral("cut-out.pdf")), std::nullopt,
                                   ConvertRecipe::Metadata::keepAll),
              std::unexpected(PDFPipeline::Failure::unreadable));

    EXPECT_GT(helperCalls(), callsBefore);
    if (!librariesWereLoaded) {
        EXPECT_FALSE(mapsLibrary("/libqpdf"));
        EXPECT_FALSE(mapsLibrary("/libpoppler"));
        EXPECT_FALSE(mapsLibrary("/tamble-pdf.so"));
    }

    // The same rewrite in this process writes the same document.
    IsolatedRender::setPDFWorkInHelpers(false);
    const auto here = PDFPipeline::rewrite(merged, at(QStringLiteral("here.pdf")), PDFPipeline::compressionFilter(*email.pdf),
                                           email.metadata);
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(*here, QFileInfo(at(QStringLiteral("small.pdf"))).size());
}
