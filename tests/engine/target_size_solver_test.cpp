/*
 * Checks the search that fits a picture into a byte budget. For types with a quality, a pass tries
 * the start quality, then the floor, then bisects between them; when even the floor is too large,
 * the next pass uses a smaller long edge, until the passes run out or the picture gets too small.
 * The first tests run this against a fake encoder whose output grows evenly with area and quality,
 * so the steps can be predicted and compared with the recorded attempts. The last ones encode a
 * real photo. In between, the split of one budget over several files is checked by itself.
 */
#include "engine/target_size_solver.h"

#include "recipes/image_formats.h"
#include "support/test_support.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace Tamble;
using TargetSizeSolver::Operations;

namespace {

struct Attempt
{
    std::optional<int> edge;
    double quality;
};

// A stand-in encoder whose output size follows the quality and the area, like a photo's.
struct FakeEncoder
{
    int nativeEdge = 1000;
    double bytesPerPixelAtFull = 0.5;
    std::vector<Attempt> attempts;

    // The returned encode function records into this object through its pointer, so the
    // FakeEncoder has to outlive the Operations and stay where it is.
    Operations operations(std::optional<ResizePlan::ImageProbe> probe = ResizePlan::ImageProbe{1000, 750, {}, 1})
    {
        Operations ops;
        ops.encode = [this](const ImagePipeline::Request &request) -> ImagePipeline::Result<ImagePipeline::Output> {
            attempts.push_back({request.maxPixelSize, request.quality.value_or(-1)});
            const int edge = std::min(request.maxPixelSize.value_or(nativeEdge), nativeEdge);
            const double pixels = double(edge) * edge * 0.75;
            const auto bytes = qint64(pixels * bytesPerPixelAtFull * request.quality.value_or(1));
            // Only the byte count carries the pretended size, since the data is cut to 16 bytes at
            // most. The search has to go by byteCount here.
            return ImagePipeline::Output{bytes, edge, int(edge * 0.75), QByteArray(int(std::min<qint64>(bytes, 16)), 'x')};
        };
        ops.probe = [probe](const QString &) { return probe; };
        return ops;
    }
    // Uses the same factors in the same order as encode, so that both truncate to the same whole
    // number and a budget can match an encode exactly: 1000 at 0.9 gives 337,500 bytes.
    qint64 sizeAt(int edge, double quality) const
    {
        return qint64(double(edge) * edge * 0.75 * bytesPerPixelAtFull * quality);
    }
};

ImagePipeline::Request request(const UTType &outputType, std::optional<int> maxPixelSize = std::nullopt)
{
    ImagePipeline::Request r;
    r.source = QStringLiteral("/in/photo.jpg");
    r.outputType = outputType;
    r.maxPixelSize = maxPixelSize;
    r.quality = 0.5; // never used by the search
    return r;
}

} // namespace

TEST(TargetSizeSolver, AFitAtTheStartQualityCostsOneEncode)
{
    FakeEncoder encoder;
    const qint64 budget = encoder.sizeAt(1000, 0.9);
    const auto outcome = TargetSizeSolver::solve(request(UTType::jpeg()), budget, encoder.operations());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->attempts, 1);
    EXPECT_EQ(outcome->quality, 90);
    EXPECT_TRUE(outcome->reachedTarget) << "an encode of exactly the budget fits";
    EXPECT_EQ(outcome->byteCount, budget);
    EXPECT_EQ(outcome->pixelWidth, 1000);
    EXPECT_EQ(encoder.attempts.front().edge, std::nullopt) << "pass 1 keeps the image's own size";

    FakeEncoder over;
    const auto missed = TargetSizeSolver::solve(request(UTType::jpeg()), over.sizeAt(1000, 0.9) - 1, over.operations());
    ASSERT_TRUE(missed.has_value());
    EXPECT_GT(missed->attempts, 1) << "one byte over the budget does not fit";
}

TEST(TargetSizeSolver, BisectsTheQualityBetweenFloorAndStart)
{
    FakeEncoder encoder;
    // Fits between 0.5 and 0.6, never within 3 % of the budget at the qualities tried.
    const qint64 budget = encoder.sizeAt(1000, 0.55);
    const auto outcome = TargetSizeSolver::solve(request(UTType::jpeg()), budget, encoder.operations());
    ASSERT_TRUE(outcome.has_value());
    ASSERT_GE(encoder.attempts.size(), 3u);
    EXPECT_DOUBLE_EQ(encoder.attempts[0].quality, 0.9);
    EXPECT_DOUBLE_EQ(encoder.attempts[1].quality, 0.35);
    // The budget is 206,250 bytes. 0.9 gives 337,500, too many, and 0.35 gives 131,250, which
    // fits, so the middle 0.625 comes next. Its 234,375 bytes are over again, which moves the
    // upper end down and makes 0.4875 the next middle.
    EXPECT_DOUBLE_EQ(encoder.attempts[2].quality, 0.625);
    EXPECT_DOUBLE_EQ(encoder.attempts[3].quality, 0.4875);
    EXPECT_LE(encoder.attempts.size(), 7u) << "at most seven encodes in a pass";
    EXPECT_TRUE(outcome->reachedTarget);
    EXPECT_LE(outcome->byteCount, budget);
    EXPECT_EQ(outcome->attempts, int(encoder.attempts.size()));
    for (const Attempt &attempt : encoder.attempts)
        EXPECT_EQ(attempt.edge, std::nullopt) << "the edge is not touched while the floor fits";
}

TEST(TargetSizeSolver, StopsAtAnEncodeWithinThreePercentUnderTheBudget)
{
    FakeEncoder encoder;
    // 0.625 gives 98.4 % of this budget.
    const qint64 budget = qint64(encoder.sizeAt(1000, 0.625) / 0.984);
    const auto outcome = TargetSizeSolver::solve(request(UTType::webP()), budget, encoder.operations());
    ASSERT_TRUE(outcome.has_value());
    // The sizes tried are 337,500, 131,250 and 234,375 bytes against a budget of about 238,185.
    // The second fits but fills only 55 % of it, so the search goes on; the third is close enough
    // to end it.
    EXPECT_EQ(outcome->attempts, 3);
    EXPECT_EQ(outcome->quality, 63) << "62.5 rounds away from zero";
    EXPECT_TRUE(outcome->reachedTarget);
}

TEST(TargetSizeSolver, ShrinksTypesWithoutQualityAndNeverBisectsThem)
{
    FakeEncoder encoder;
    const auto outcome = TargetSizeSolver::solve(request(UTType::png(), 1000), 10, encoder.operations());
    ASSERT_TRUE(outcome.has_value());
    std::vector<std::optional<int>> edges;
    for (const Attempt &attempt : encoder.attempts) {
        edges.push_back(attempt.edge);
        EXPECT_TRUE(attempt.quality == 0.9 || attempt.quality == 0.8) << "no floor, no bisection";
    }
    // Each edge is 0.85 of the one before, cut to a whole number and carried on from there: 850 x
    // 0.85 is 722.5, so 722, and 722 x 0.85 is 613.7, so 613. Going on from 722.5 would give 614.
    EXPECT_EQ(edges, (std::vector<std::optional<int>>{1000, 850, 722, 613, 521}));
    EXPECT_EQ(outcome->attempts, 5);
    EXPECT_FALSE(outcome->reachedTarget);
    EXPECT_EQ(outcome->pixelWidth, 521) << "the last pass's encode is returned";
}

TEST(TargetSizeSolver, WithoutALongEdgeLaterPassesStartFromTheProbedSize)
{
    FakeEncoder encoder;
    encoder.nativeEdge = 4000;
    // The request names no edge, so the first pass has none to shrink; the probe supplies the 4000
    // from which the second pass gets 3400.
    const auto outcome = TargetSizeSolver::solve(request(UTType::png()), 10,
                                                 encoder.operations(ResizePlan::ImageProbe{4000, 3000, {}, 1}));
    ASSERT_TRUE(outcome.has_value());
    std::vector<std::optional<int>> edges;
    for (const Attempt &attempt : encoder.attempts)
        edges.push_back(attempt.edge);
    EXPECT_EQ(edges, (std::vector<std::optional<int>>{std::nullopt, 3400, 2890, 2456, 2087}));

    FakeEncoder unprobed;
    const auto first = TargetSizeSolver::solve(request(UTType::jpeg()), 10, unprobed.operations(std::nullopt));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->attempts, 2) << "pass 1 tries the start and the floor, then nothing can be shrunk";
    EXPECT_EQ(first->quality, 35);
    EXPECT_FALSE(first->reachedTarget);
}

// A small picture is shrunk no further than a picture can be: its passes stop before its long
// edge would fall under the least edge, and the search ends with what it has.
TEST(TargetSizeSolver, NoPassShrinksAPictureToAFewPixels)
{
    struct Case
    {
        int edge;
        std::vector<std::optional<int>> tried;
    };
    // For 8 the next edge would be 6, and for 20 it would be 14 after 17; both are under
    // kLeastLongEdge and are not tried. 40 stays above it down to 19 and ends with the fifth pass
    // instead.
    const Case cases[] = {
        {8, {std::nullopt}},
        {20, {std::nullopt, 17}},
        {40, {std::nullopt, 34, 28, 23, 19}},
    };
    for (const Case &c : cases) {
        FakeEncoder encoder;
        encoder.nativeEdge = c.edge;
        const auto outcome = TargetSizeSolver::solve(request(UTType::png()), 1, encoder.operations(ResizePlan::ImageProbe{c.edge, c.edge, {}, 1}));
        ASSERT_TRUE(outcome.has_value()) << c.edge;
        std::vector<std::optional<int>> tried;
        for (const Attempt &attempt : encoder.attempts)
            tried.push_back(attempt.edge);
        EXPECT_EQ(tried, c.tried) << c.edge;
        EXPECT_FALSE(outcome->reachedTarget);
        // The picture of 8 pixels is under the least edge from the start and keeps its own size,
        // hence the smaller of the two.
        EXPECT_GE(outcome->pixelWidth, std::min(c.edge, TargetSizeSolver::kLeastLongEdge)) << c.edge;
    }
}

TEST(TargetSizeSolver, EncoderFailuresAndCancellationEndTheSearch)
{
    Operations failing;
    int calls = 0;
    failing.encode = [&](const ImagePipeline::Request &) -> ImagePipeline::Result<ImagePipeline::Output> {
        ++calls;
        return std::unexpected(ImagePipeline::Failure::encodeFailed);
    };
    const auto failed = TargetSizeSolver::solve(request(UTType::jpeg()), 1000, failing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), ImagePipeline::Failure::encodeFailed);
    EXPECT_EQ(calls, 1);

    FakeEncoder encoder;
    std::stop_source stop;
    Operations ops = encoder.operations();
    auto encode = ops.encode;
    ops.encode = [&](const ImagePipeline::Request &r) {
        auto output = encode(r);
        // The floor's 131,250 bytes would fit the budget of 206,250, yet a stop asked for during
        // that encode drops the result, and the search reports cancelled without a third encode.
        if (encoder.attempts.size() == 2)
            stop.request_stop(); // asked to stop once the floor is encoded
        return output;
    };
    const auto cancelled = TargetSizeSolver::solve(request(UTType::jpeg()), encoder.sizeAt(1000, 0.55), ops, stop.get_token());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), ImagePipeline::Failure::cancelled);
    EXPECT_EQ(encoder.attempts.size(), 2u);
}

TEST(TargetSizeSolver, SplitsABudgetBySizeWithCaps)
{
    struct Case
    {
        const char *what;
        qint64 total;
        QList<qint64> sizes;
        std::optional<QList<bool>> capped;
        QList<qint64> shares;
    };
    // Without a capped list, each file is held to its own size. Small files are served first: 700
    // + 650 + 720 makes 2,070, which leaves 17,930 of 20,000 for the large one. In the floor rows,
    // a third of 1,000 is 333, so the first file gets 333, the second its own 100 and the third
    // the remaining 567. A third of 300,000 is 100,000, above the floor of 65,536, so two files
    // get the floor and 300,000 - 131,072 = 168,928 goes to the last.
    const Case cases[] = {
        {"in proportion", 1'000'000, {100'000, 900'000}, std::nullopt, {100'000, 900'000}},
        {"both capped, nowhere for the excess", 1'000'000, {50'000, 50'000}, std::nullopt, {50'000, 50'000}},
        {"second open takes the excess", 1'000'000, {50'000, 50'000}, QList<bool>{true, false}, {50'000, 950'000}},
        {"all sizes zero", 1'000, {0, 0, 0}, std::nullopt, {333, 333, 333}},
        {"no budget", 0, {10, 20}, std::nullopt, {0, 0}},
        {"no files", 1'000, {}, std::nullopt, {}},
        {"shares truncated", 10, {1, 1, 1}, QList<bool>{false, false, false}, {3, 3, 3}},
        // Small files beside a large one keep their own size instead of a few bytes.
        {"tiny pictures beside a large one", 20'000, {700, 650, 720, 35'000'000}, QList<bool>{false, false, false, false},
         {700, 650, 720, 17'930}},
        {"a small photo beside a large one", 18'874'368, {847, 35'000'000}, QList<bool>{true, true}, {847, 18'873'521}},
        // The floor never takes more than an equal share of the total.
        {"floor held to an equal share", 1'000, {100'000, 100, 50'000'000}, QList<bool>{false, false, false},
         {333, 100, 567}},
        {"a floor above the total's share", 300'000, {1'000'000, 2'000'000, 90'000'000}, std::nullopt,
         {65'536, 65'536, 168'928}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TargetSizeSolver::splitBudget(c.total, c.sizes, c.capped), c.shares) << c.what;
}

TEST(TargetSizeSolver, QualitySearchedTypes)
{
    for (const char *id : {"public.jpeg", "public.heic", "public.avif", "public.heics", "org.webmproject.webp"})
        EXPECT_TRUE(TargetSizeSolver::isQualitySearched(*UTType::fromIdentifier(QString::fromLatin1(id)))) << id;
    for (const UTType &type : {UTType::png(), UTType::tiff(), UTType::gif(), UTType::bmp()})
        EXPECT_FALSE(TargetSizeSolver::isQualitySearched(type)) << type.identifier().toStdString();
}

// Real encodes of a photo-like picture: a reachable budget is met in the first pass, at a quality
// between the floor and the start.
void expectBudgetMet(const UTType &type, qint64 budget)
{
    ImagePipeline::Request r;
    r.source = Testing::fixturePath(QStringLiteral("engine/photo.jpg"));
    r.sourceType = UTType::jpeg();
    r.outputType = type;
    const auto outcome = TargetSizeSolver::solve(r, budget);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->reachedTarget);
    EXPECT_LE(outcome->byteCount, budget);
    EXPECT_EQ(outcome->byteCount, outcome->data.size());
    EXPECT_GE(outcome->quality, 35);
    EXPECT_LE(outcome->quality, 90);
    // Seven encodes are the most one pass makes, and the unchanged 480 x 360 confirms that no
    // later pass shrank the picture.
    EXPECT_LE(outcome->attempts, 7);
    EXPECT_EQ(outcome->pixelWidth, 480);
    EXPECT_EQ(outcome->pixelHeight, 360);
}

TEST(TargetSizeSolver, RealBudgetsForJPEGAndWebP)
{
    expectBudgetMet(UTType::jpeg(), 12'000);
    expectBudgetMet(UTType::webP(), 6'000);
}

TEST(TargetSizeSolver, RealBudgetForHEIC)
{
    // Whether HEIC can be written depends on the codecs installed on the machine, so a missing
    // encoder skips the test instead of failing it.
    if (!writableImageTypeIdentifiers().contains(UTType::heic().identifier()))
        GTEST_SKIP() << "no HEVC encoder on this machine";
    expectBudgetMet(UTType::heic(), 15'000);
}

TEST(TargetSizeSolver, AnUnreachableBudgetReturnsTheLastPassUnmet)
{
    ImagePipeline::Request r;
    r.source = Testing::fixturePath(QStringLiteral("engine/photo.jpg"));
    r.sourceType = UTType::jpeg();
    r.outputType = UTType::jpeg();
    const auto outcome = TargetSizeSolver::solve(r, 300);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->reachedTarget);
    EXPECT_GT(outcome->byteCount, 300);
    EXPECT_EQ(outcome->quality, 35);
    // When even the floor is over the budget there is nothing to bisect, so a pass ends after the
    // start and the floor.
    EXPECT_EQ(outcome->attempts, 10) << "two encodes in each of five passes";
    EXPECT_EQ(std::max(outcome->pixelWidth, outcome->pixelHeight), 249) << "480, 408, 346, 294, 249";
}
