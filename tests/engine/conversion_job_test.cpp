#include "engine/conversion_job.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

SourceFile source(const char *name, UTType type, InputKind kind)
{
    return SourceFile{QUrl::fromLocalFile(QStringLiteral("/in/") + QString::fromUtf8(name)), type, kind, 1000, std::nullopt};
}

ConversionJob job(SourceFile file, UTType outputType)
{
    ConversionJob j;
    j.id = QUuid::createUuid();
    j.kind = file.kind;
    j.sources = {std::move(file)};
    j.recipe = ConvertRecipe::defaultRecipe();
    j.outputType = std::move(outputType);
    return j;
}

VideoPlan plan(VideoPlan::Mode mode, const char *container)
{
    return VideoPlan{std::move(mode), VideoPlan::Audio::passthrough(), QString::fromLatin1(container), {}};
}

} // namespace

TEST(ConversionJob, PDFJobsRenderToImagesUnlessMerged)
{
    ConversionJob pages = job(source("a.pdf", UTType::pdf(), InputKind::pdf), UTType::png());
    EXPECT_TRUE(pages.rendersPDFToImages());
    EXPECT_EQ(pages.outputKind(), InputKind::image);
    EXPECT_FALSE(pages.keepsSourceFormat());

    ConversionJob merged = pages;
    merged.recipe.merge = ConvertRecipe::Merge::allIntoOnePDF;
    EXPECT_FALSE(merged.rendersPDFToImages());
    EXPECT_EQ(merged.outputKind(), InputKind::pdf);
    EXPECT_FALSE(merged.keepsSourceFormat());

    ConversionJob compressed = job(source("a.pdf", UTType::pdf(), InputKind::pdf), UTType::pdf());
    EXPECT_EQ(compressed.outputKind(), InputKind::pdf);
    EXPECT_TRUE(compressed.keepsSourceFormat());
}

TEST(ConversionJob, MediaJobsWriteTheKindOfTheirContainer)
{
    ConversionJob movie = job(source("a.mp4", Tamble::Testing::knownType("public.mpeg-4"), InputKind::video), Tamble::Testing::knownType("com.apple.m4a-audio"));
    movie.videoPlan = plan(VideoPlan::Mode::audioOnly(), "com.apple.m4a-audio");
    EXPECT_EQ(movie.outputKind(), InputKind::audio);
    movie.videoPlan = plan(VideoPlan::Mode::animatedGIF({320, 10, 15}), "com.compuserve.gif");
    EXPECT_EQ(movie.outputKind(), InputKind::image);
    movie.videoPlan = plan(VideoPlan::Mode::passthrough(), "com.apple.quicktime-movie");
    EXPECT_EQ(movie.outputKind(), InputKind::video);

    // A passthrough into the source's own container keeps its format...
    movie.videoPlan = plan(VideoPlan::Mode::passthrough(), "public.mpeg-4");
    EXPECT_TRUE(movie.keepsSourceFormat());
    // ...a re-encode into another codec in the same container does not, and without facts it cannot tell.
    MediaFacts facts;
    facts.videoCodec = QStringLiteral("avc1");
    movie.mediaFacts = facts;
    movie.videoPlan = plan(VideoPlan::Mode::reencode({QStringLiteral("hvc1"), 640, 360, {}, false, {}}), "public.mpeg-4");
    EXPECT_FALSE(movie.keepsSourceFormat());
    movie.videoPlan = plan(VideoPlan::Mode::reencode({QStringLiteral("avc1"), 640, 360, {}, false, {}}), "public.mpeg-4");
    EXPECT_TRUE(movie.keepsSourceFormat());
    movie.mediaFacts.reset();
    EXPECT_FALSE(movie.keepsSourceFormat());

    ConversionJob image = job(source("a.png", UTType::png(), InputKind::image), UTType::png());
    EXPECT_TRUE(image.keepsSourceFormat());
    image.outputType = UTType::jpeg();
    EXPECT_FALSE(image.keepsSourceFormat());
}

TEST(ConversionJob, EqualityCoversEveryField)
{
    const ConversionJob a = job(source("a.jpg", UTType::jpeg(), InputKind::image), UTType::jpeg());
    ConversionJob b = a;
    EXPECT_EQ(a, b);
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b) << "two plans of the same source are different jobs";
    b = a;
    b.output.trashesSource = true;
    EXPECT_NE(a, b);

    using S = ConversionResult::ShortOfTarget;
    EXPECT_EQ((S{80, 1920, std::nullopt}), (S{80, 1920, std::nullopt}));
    EXPECT_NE((S{80, 1920, std::nullopt}), (S{80, 1920, 500000}));
    EXPECT_NE(ConversionOutcome::skipped(SkipReason::timedOut()), ConversionOutcome::converted({}));
}
