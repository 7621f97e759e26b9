/*
 * Checks how output sizes are predicted, from the cheapest source of numbers to the dearest. A
 * table gives bytes per megapixel, rate arithmetic covers video and sound, and sampling encodes a
 * small decode of the picture and scales the result up to the planned size. Expected values are
 * worked out by hand where the arithmetic is fixed; the sampling tests compare with real encodes
 * instead and allow a margin where an estimate is extrapolated. Samples are kept in the process,
 * so the cache test works on files of its own in a temporary folder.
 */
#include "engine/size_estimator.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/webp_encoder.h"
#include "pipelines/media/video_pipeline.h"
#include "platform/file_ops.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::SizeEstimator;

namespace {

QString bigPhoto()
{
    return Testing::fixturePath(QStringLiteral("planner/photo-4000x3000.jpg"));
}

UTType type(const char *identifier)
{
    return *UTType::fromIdentifier(QString::fromLatin1(identifier));
}

} // namespace

TEST(SizeEstimator, TableGivesBytesPerMegapixelByTypeAndQuality)
{
    struct Case { const char *type; std::optional<double> quality; std::optional<double> expected; };
    // The figures are bytes per megapixel: 124,000 for a JPEG of 12 megapixels means 1,488,000
    // bytes. Between rows the value runs in a straight line, so 0.8 lies halfway from 80,000 at
    // 0.7 to 124,000 at 0.9, which is the 102,000 in the HEIC row. PNG gives the same number with
    // a quality and without one, and types the table does not cover give no value.
    const Case cases[] = {
        {"public.jpeg", std::nullopt, 124000}, // no quality reads the 0.9 row
        {"public.jpeg", 0.2, 34000},           // below the table: first row
        {"public.jpeg", 0.3, 34000},
        {"public.jpeg", 1.0, 124000},          // above the table: last row
        {"public.jpeg", 0.6, 65000},           // midway between 0.5 and 0.7
        {"public.heic", 0.8, 102000 * 0.635},  // JPEG midpoint times the factor midpoint
        {"org.webmproject.webp", 0.5, 50000 * 0.85},
        {"public.avif", 0.9, 124000 * 0.63},
        {"public.png", 0.1, 77000},
        {"public.png", std::nullopt, 77000},
        {"public.tiff", 0.5, 3000000},
        {"com.compuserve.gif", 0.5, std::nullopt},
        {"com.microsoft.bmp", std::nullopt, std::nullopt},
        {"com.adobe.pdf", 0.7, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto value = bytesPerMegapixel(type(c.type), c.quality);
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.type;
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-6) << c.type << " at " << c.quality.value_or(-1);
        }
    }
    // The edges of the interpolation: no rows give 0, and a single row answers for a quality away
    // from its own.
    EXPECT_EQ(interpolated({}, 0.5), 0);
    EXPECT_EQ(interpolated({{0.5, 7}}, 0.9), 7);
}

TEST(SizeEstimator, SamplerHandsOutTwentyFourSlotsAndTheUpperMedian)
{
    Sampler sampler;
    // Without samples the ratio is 1, which leaves an estimate multiplied by it unchanged.
    EXPECT_EQ(sampler.medianRatio(), 1.0);
    int taken = 0;
    while (sampler.takeSlot())
        ++taken;
    // The slots limit how many samples are handed out, not how many are recorded: the samples
    // below are accepted with none left.
    EXPECT_EQ(taken, 24);
    EXPECT_EQ(sampler.left(), 0);
    sampler.recordSample(QStringLiteral("/in/a.jpg"), 50, 100, QString(), std::nullopt);
    sampler.recordSample(QStringLiteral("/in/b.jpg"), 200, 100, QString(), std::nullopt);
    // The ratios are 50 / 100 = 0.5 and 200 / 100 = 2.0. With an even count the upper of the
    // middle two is taken, not their mean of 1.25; with 0.7 added there is a single middle value.
    EXPECT_EQ(sampler.medianRatio(), 2.0);
    sampler.recordSample(QStringLiteral("/in/c.jpg"), 70, 100, QString(), std::nullopt);
    EXPECT_EQ(sampler.medianRatio(), 0.7);
}

TEST(SizeEstimator, ExtrapolatesTwoSamplesWithAClampedExponent)
{
    // 4x the pixels: half the bytes at a quarter of the pixels gives the exponent 0.5.
    EXPECT_EQ(extrapolated(1000, 1e6, 500, 0.25e6, 4e6), 2000);
    EXPECT_EQ(extrapolated(1000, 1e6, 990, 0.25e6, 4e6), 1741) << "exponent raised to 0.4";
    EXPECT_EQ(extrapolated(1000, 1e6, 100, 0.25e6, 4e6), 4594) << "exponent lowered to 1.1";
    EXPECT_FALSE(extrapolated(1000, 1e6, 1000, 0.25e6, 4e6).has_value()) << "the small sample is not smaller";
    EXPECT_FALSE(extrapolated(1000, 1e6, 1200, 0.25e6, 4e6).has_value());
    EXPECT_FALSE(extrapolated(1000, 1e6, 0, 0.25e6, 4e6).has_value());
}

TEST(SizeEstimator, RateEstimatesOfVideoAndAudioPlans)
{
    // Facts whose own data rate caps the balanced tier at exactly 2,000,000 bits per second.
    MediaFacts facts;
    facts.durationSeconds = 10;
    facts.encodedSize = {1920, 1080};
    facts.displaySize = {1920, 1080};
    facts.nominalFrameRate = 30;
    facts.videoDataRate = 2000000;
    facts.videoCodec = QStringLiteral("avc1");
    // The two tracks carry 96,000 and 32,000 bits per second, together 128,000. That is why copied
    // sound and sound re-encoded at 128 come out the same in the table below.
    facts.audioTracks = {MediaFacts::AudioTrack{QStringLiteral("aac "), 2, 48000, 96000, 16, std::nullopt},
                         MediaFacts::AudioTrack{QStringLiteral("aac "), 2, 48000, 32000, 16, std::nullopt}};
    VideoPlan::Video video;
    video.codec = QStringLiteral("avc1");
    video.width = 1920;
    video.height = 1080;
    // The byte counts in the table rest on this rate, so a change in the bitrate rules stops the
    // test here rather than failing row after row.
    ASSERT_EQ(VideoPipeline::estimatedBitrate(VideoProfile::Tier::balanced, video, facts), 2000000);

    using M = VideoPlan::Mode;
    using A = VideoPlan::Audio;
    const auto plan = [](M mode, A audio) { return VideoPlan{std::move(mode), std::move(audio), QStringLiteral("public.mpeg-4"), {}}; };
    struct Case { VideoPlan plan; std::optional<qint64> limit; std::optional<qint64> expected; const char *what; };
    // Every row runs 10 seconds. Video at 2,000,000 bits per second makes 2,500,000 bytes, and 1 %
    // overhead brings 2,525,000. Sound at 128,000 adds 160,000 bytes: 2,660,000 plus 26,600. For
    // sound alone at 256, 1 % of 320,000 would be 3,200, so the minimum of 8,192 counts instead.
    // Rows that expect 5,000,000 answer with the size of the source, and the limit caps the
    // re-encoded video but not the stream copy.
    const Case cases[] = {
        {plan(M::reencode(video), A::drop()), std::nullopt, 2525000, "2.5 MB of stream and 1 % overhead"},
        {plan(M::reencode(video), A::drop()), 1000000, 1000000, "capped by the byte budget"},
        {plan(M::reencode(video), A::reencode(128)), std::nullopt, 2660000 + 26600, "sound re-encoded"},
        {plan(M::reencode(video), A::passthrough()), std::nullopt, 2660000 + 26600, "sound tracks' own rates"},
        {plan(M::passthrough(), A::passthrough()), 1000000, 5000000, "a stream copy is the source, even over the limit"},
        {plan(M::passthrough(), A::drop()), std::nullopt, 5000000, "stream copy without sound"},
        {plan(M::passthrough(), A::reencode(128)), std::nullopt, 2660000 + 26600, "source video rate plus new sound"},
        {plan(M::audioOnly(), A::reencode(256)), std::nullopt, 320000 + 8192, "the overhead is at least 8192"},
        {plan(M::audioOnly(), A::passthrough()), std::nullopt, 160000, "copied sound, no overhead"},
        {plan(M::audioOnly(), A::drop()), std::nullopt, 160000, "as copied sound"},
        {plan(M::animatedGIF({480, 10, 10}), A::drop()), std::nullopt, 5000000, "a GIF says nothing"},
        {plan(M::posterFrame(0.5), A::reencode(64)), std::nullopt, 80000 + 8192, "only the sound rate"},
        {plan(M::audioOnly(), A::reencode(0)), std::nullopt, std::nullopt, "no rate"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(videoBytes(c.plan, facts, 5000000, c.limit), c.expected) << c.what;

    // A stream copy otherwise answers with the source size, yet a duration of zero rules out even
    // that.
    MediaFacts still = facts;
    still.durationSeconds = 0;
    EXPECT_FALSE(videoBytes(plan(M::passthrough(), A::passthrough()), still, 5000000, std::nullopt).has_value())
        << "no duration, no estimate";
}

TEST(SizeEstimator, SamplesAThumbnailAndExtrapolatesToThePlannedSize)
{
    const QString photo = bigPhoto();
    // The sample is the cheap decode at its size (the JPEG shrunk while it is read).
    const auto thumbnail = ImagePipeline::draftThumbnail(photo, 1024);
    ASSERT_TRUE(thumbnail.has_value());
    ASSERT_EQ(std::max(thumbnail->width(), thumbnail->height()), 1024);

    // A planned long edge of exactly 1024 is one sample, and its encoded size is the estimate.
    ImagePipeline::Request request;
    // The settings have to match those the sampler uses, metadata left out included, or the byte
    // counts could not be relied on to be equal. No source is set yet because the picture is
    // passed in decoded; convert() further down needs one.
    request.outputType = UTType::jpeg();
    request.quality = 0.8;
    request.metadata = ConvertRecipe::Metadata::stripAll;
    const auto encoded = ImagePipeline::encodeRetryingInSRGB(*thumbnail, request, ImagePipeline::Sink::memory());
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(sampledBytes(photo, UTType::jpeg(), 0.8, 1024, 768), encoded->byteCount);

    const auto webp = WebPEncoder::encode(*thumbnail, 0.8);
    ASSERT_TRUE(webp.has_value());
    EXPECT_EQ(sampledBytes(photo, UTType::webP(), 0.8, 1024, 768), webp->size());

    // One pixel more takes the two-sample path; the full size comes out near a real encode.
    const auto above = sampledBytes(photo, UTType::jpeg(), 0.8, 1025, 769);
    ASSERT_TRUE(above.has_value());
    EXPECT_NE(*above, encoded->byteCount);
    const auto full = sampledBytes(photo, UTType::jpeg(), 0.8, 4000, 3000);
    ASSERT_TRUE(full.has_value());
    request.source = photo;
    const auto real = ImagePipeline::convert(request, ImagePipeline::Sink::memory());
    ASSERT_TRUE(real.has_value());
    const double ratio = double(*full) / double(real->byteCount);
    EXPECT_GT(ratio, 0.5) << *full << " estimated, " << real->byteCount << " real";
    EXPECT_LT(ratio, 2.0) << *full << " estimated, " << real->byteCount << " real";

    EXPECT_FALSE(sampledBytes(photo, UTType::pdf(), 0.8, 1000, 750).has_value());
    EXPECT_FALSE(sampledBytes(photo, UTType::jpeg(), 0.8, 0, 0).has_value());
}

TEST(SizeEstimator, CachesSamplesByPathTimeTypeQualityAndSize)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.jpg"));
    const QByteArray photo = Testing::readFile(Testing::fixturePath(QStringLiteral("intake/photo.jpg")));
    Testing::writeFile(copy, photo);
    // A fixed time that can be set again after each write; writing moves the modification time,
    // and with it the key.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-7200);
    ASSERT_TRUE(Testing::setModified(copy, stamp));

    const auto first = sampledBytes(copy, UTType::png(), std::nullopt, 40, 30);
    ASSERT_TRUE(first.has_value());
    // The file's bytes change behind the cache's back and its time is put back: a sample the
    // process kept still answers, any other one has to read the file and fails.
    Testing::writeFile(copy, "not a picture");
    ASSERT_TRUE(Testing::setModified(copy, stamp));
    EXPECT_EQ(sampledBytes(copy, UTType::png(), std::nullopt, 40, 30), first) << "answered from the cache";
    EXPECT_FALSE(sampledBytes(copy, UTType::png(), 0.5, 40, 30)) << "another quality is another key";
    EXPECT_FALSE(sampledBytes(copy, UTType::jpeg(), std::nullopt, 40, 30)) << "another type is another key";
    EXPECT_FALSE(sampledBytes(copy, UTType::png(), std::nullopt, 80, 60)) << "another size is another key";
    // A changed file misses: its modification time is part of the key.
    ASSERT_TRUE(Testing::setModified(copy, stamp.addSecs(60)));
    EXPECT_FALSE(sampledBytes(copy, UTType::png(), std::nullopt, 40, 30));

    // Nothing is kept of a failed sample: the picture put there later, at the same time, is read.
    const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
    Testing::writeFile(junk, "not a picture");
    ASSERT_TRUE(Testing::setModified(junk, stamp));
    // The failure must leave no entry, as path, time, type, quality and size are the same in the
    // next call.
    EXPECT_FALSE(sampledBytes(junk, UTType::jpeg(), 0.8, 40, 30).has_value());
    Testing::writeFile(junk, photo);
    ASSERT_TRUE(Testing::setModified(junk, stamp));
    EXPECT_TRUE(sampledBytes(junk, UTType::jpeg(), 0.8, 40, 30).has_value());
}

TEST(SizeEstimator, ADraftSampleLooksLikeTheFullDecodeAtItsSize)
{
    // Decoded at an eighth, a quarter and a half of the photo's size before the last resize.
    for (const int edge : {400, 1000, 1900}) {
        // At 4000 pixels an eighth is 500, a quarter 1000 and a half 2000, the nearest of these
        // sizes not below 400, 1000 and 1900.
        const auto draft = ImagePipeline::draftThumbnail(bigPhoto(), edge);
        const auto full = ImagePipeline::thumbnail(bigPhoto(), edge);
        ASSERT_TRUE(draft.has_value() && full.has_value()) << edge;
        // The loop reads both pictures with the bounds of the first, so their sizes have to be
        // equal.
        ASSERT_EQ(draft->size(), full->size()) << edge;
        const QImage a = draft->convertToFormat(QImage::Format_RGB888);
        const QImage b = full->convertToFormat(QImage::Format_RGB888);
        double difference = 0;
        for (int y = 0; y < a.height(); ++y) {
            // Rows are fetched one by one because QImage pads each to a multiple of four bytes,
            // while RGB888 itself takes three bytes per pixel.
            const uchar *p = a.constScanLine(y);
            const uchar *q = b.constScanLine(y);
            for (int x = 0; x < a.width() * 3; ++x)
                difference += std::abs(int(p[x]) - int(q[x]));
        }
        // The mean runs over channel values from 0 to 255, so 8 allows about 3 %.
        EXPECT_LT(difference / (double(a.width()) * a.height() * 3), 8.0) << "mean difference at " << edge;
    }
}

TEST(SizeEstimator, AHEIFPictureWithoutALargeEnoughThumbnailIsNotDecodedWholeForASample)
{
    // 64 x 48 HEVC with no embedded thumbnail: anything smaller would need the whole picture decoded.
    const QString heic = Testing::fixturePath(QStringLiteral("images/photo.heic"));
    const auto whole = ImagePipeline::draftThumbnail(heic, 64);
    ASSERT_TRUE(whole.has_value()) << "at its own size the draft is the picture";
    EXPECT_EQ(whole->size(), QSize(64, 48));
    const auto smaller = ImagePipeline::draftThumbnail(heic, 32);
    ASSERT_FALSE(smaller.has_value());
    EXPECT_EQ(smaller.error(), ImagePipeline::Failure::undecodable);
    EXPECT_TRUE(ImagePipeline::thumbnail(heic, 32).has_value()) << "outputs still decode it";

    // So it is no sample, and the plan falls back on the table; the same size is one.
    EXPECT_FALSE(sampledBytes(heic, UTType::jpeg(), 0.8, 32, 24).has_value());
    EXPECT_TRUE(sampledBytes(heic, UTType::jpeg(), 0.8, 64, 48).has_value());
}
