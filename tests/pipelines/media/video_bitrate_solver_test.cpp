/*
 * Drives the bitrate search with a scripted encoder, so no media is encoded and the solver's
 * choices can be read from the calls it makes. A test builds clip facts and a plan and hands both
 * to the solver with a byte target; the solver calls back with a plan and a bitrate for each
 * attempt. The scripted sizes decide where the search turns next: stop, correct the bitrate,
 * shrink the frame or repeat the smallest result. The recorded calls and the outcome are then
 * compared with figures worked out by hand.
 */
#include "pipelines/media/video_bitrate_solver.h"

#include <QSize>

#include <gtest/gtest.h>

#include <deque>

using namespace Tamble;
using namespace Tamble::VideoBitrateSolver;
using Tier = VideoProfile::Tier;

namespace {

MediaFacts clip(double seconds, double width, double height, float fps, double videoRate = 0)
{
    MediaFacts facts;
    facts.durationSeconds = seconds;
    facts.encodedSize = {width, height};
    facts.displaySize = {width, height};
    facts.nominalFrameRate = fps;
    facts.videoDataRate = videoRate;
    facts.videoCodec = QStringLiteral("avc1");
    return facts;
}

VideoPlan reencode(int width, int height, VideoPlan::Audio audio = VideoPlan::Audio::drop())
{
    return {VideoPlan::Mode::reencode({QStringLiteral("avc1"), width, height, std::nullopt, false, {}}), std::move(audio),
            QStringLiteral("public.mpeg-4"), {}};
}

// An encoder that answers with the next of a list of sizes and remembers what it was asked.
struct FakeEncoder
{
    explicit FakeEncoder(std::initializer_list<qint64> answers = {}) : sizes(answers) {}

    std::deque<qint64> sizes;
    QList<std::pair<VideoPlan, qint64>> calls;

    // The closure keeps a pointer to this object, so the encoder must stay alive and in place
    // until the solver has returned.
    Encode operation()
    {
        return [this](const VideoPlan &plan, qint64 bitrate) -> VideoPipeline::Result<qint64> {
            // Recorded before the list is checked, so an attempt that fails for want of an answer
            // still counts as a call.
            calls.append({plan, bitrate});
            if (sizes.empty())
                return std::unexpected(VideoPipeline::Failure::encodeFailed(QStringLiteral("no more")));
            const qint64 bytes = sizes.front();
            sizes.pop_front();
            return bytes;
        };
    }
    QSize size(qsizetype call) const
    {
        const VideoPlan::Video *video = calls.at(call).first.mode.reencoded();
        return video ? QSize(video->width, video->height) : QSize();
    }
};

} // namespace

TEST(VideoBitrateSolver, ScaledFrames)
{
    const VideoPlan::Video full{QStringLiteral("avc1"), 1920, 1080, 30, false, {}};
    const auto once = scaled(full, 0.8);
    ASSERT_TRUE(once);
    EXPECT_EQ(QSize(once->width, once->height), QSize(1536, 864));
    EXPECT_EQ(once->frameRateCap, 30);
    // The second step starts from the rounded frame: 1536 x 0.8 = 1228.8 gives 1228, and 864 x 0.8
    // = 691.2 goes down to the even 690.
    const auto twice = scaled(*once, 0.8);
    ASSERT_TRUE(twice);
    EXPECT_EQ(QSize(twice->width, twice->height), QSize(1228, 690));
    // 180 x 0.8 = 144 is below the smallest scaled edge.
    EXPECT_FALSE(scaled({QStringLiteral("avc1"), 180, 100, std::nullopt, false, {}}, 0.8));
    // The longer edge decides: 200 x 0.8 = 160 is accepted although the other side falls to 80.
    EXPECT_TRUE(scaled({QStringLiteral("avc1"), 200, 100, std::nullopt, false, {}}, 0.8));
    // A factor that changes nothing.
    EXPECT_FALSE(scaled(full, 1.0));
}

TEST(VideoBitrateSolver, BudgetRateReserveAndFirstEncode)
{
    // 60 s, 10 000 000 bytes, no sound: (10 000 000 - 200 000) x 8 / 60 = 1 306 666 bit/s, below
    // the balanced estimate of 1080p30.
    FakeEncoder encoder{9'000'000};
    const auto outcome = solve(reencode(1920, 1080), clip(60, 1920, 1080, 30), 10'000'000, Tier::balanced, encoder.operation());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(encoder.calls.size(), 1);
    EXPECT_EQ(encoder.calls[0].second, 1'306'666);
    // The outcome lists bytes, whether the target was reached, the bitrate, the long edge and the
    // number of attempts.
    EXPECT_EQ(*outcome, (Outcome{9'000'000, true, 1'306'666, 1920, 1}));

    // A 1 000 000-byte target reserves 65536 bytes: (1 000 000 - 65536) x 8 / 10 = 747 571, minus
    // 128 kbit/s of sound = 619 571.
    FakeEncoder small{900'000};
    // The reserve of 200 000 above is 2 % of its target; here 2 % would be just 20 000, so the
    // larger 65536 applies.
    ASSERT_TRUE(solve(reencode(1280, 720, VideoPlan::Audio::reencode(128)), clip(10, 1280, 720, 30), 1'000'000, Tier::balanced,
                      small.operation()));
    EXPECT_EQ(small.calls[0].second, 619'571);

    // The estimate is lower than the budget: encoded once at the estimate.
    const MediaFacts source = clip(10, 640, 360, 30, 300'000);
    FakeEncoder cheap{300'000};
    const auto fits = solve(reencode(640, 360), source, 5'000'000, Tier::balanced, cheap.operation());
    ASSERT_TRUE(fits);
    EXPECT_EQ(cheap.calls[0].second, 300'000);
    EXPECT_TRUE(fits->reachedTarget);
}

TEST(VideoBitrateSolver, PlansWithoutARencodeEncodeOnce)
{
    MediaFacts facts = clip(20, 1920, 1080, 30, 5'000'000);
    const VideoPlan plans[] = {
        {VideoPlan::Mode::passthrough(), VideoPlan::Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}},
        {VideoPlan::Mode::animatedGIF({480, 10, 10}), VideoPlan::Audio::drop(), QStringLiteral("com.compuserve.gif"), {}},
        {VideoPlan::Mode::posterFrame(0.5), VideoPlan::Audio::drop(), QStringLiteral("public.jpeg"), {}},
        {VideoPlan::Mode::audioOnly(), VideoPlan::Audio::reencode(128), QStringLiteral("com.apple.m4a-audio"), {}},
    };
    for (const VideoPlan &plan : plans) {
        // One answer per plan: a second attempt would turn the outcome into a failure, even though
        // 2 000 000 bytes miss the target.
        FakeEncoder encoder{2'000'000};
        const auto outcome = solve(plan, facts, 1'000'000, Tier::balanced, encoder.operation());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, (Outcome{2'000'000, false, 5'000'000, 1920, 1}));
        ASSERT_EQ(encoder.calls.size(), 1);
        // Bitrate 0 goes to the encoder with the plan unchanged, while the outcome reports the
        // source's 5 000 000 bit/s and 1920 long edge.
        EXPECT_EQ(encoder.calls[0], (std::pair{plan, qint64(0)}));
    }
    // A clip without a duration is not searched either.
    FakeEncoder encoder{500};
    ASSERT_TRUE(solve(reencode(640, 360), clip(0, 640, 360, 30), 1'000'000, Tier::balanced, encoder.operation()));
    EXPECT_EQ(encoder.calls.size(), 1);
    EXPECT_EQ(encoder.calls[0].second, 0);
}

TEST(VideoBitrateSolver, ASmallFrameThatCannotShrinkIsNotEncoded)
{
    // 180 x 100 at 30 fps: floor 100 000 bit/s, far above what 70 000 bytes over 60 s allow.
    FakeEncoder encoder;
    // After the 65536-byte reserve 4464 bytes remain, about 595 bit/s. The encoder has no answers,
    // so any call would give a failure instead of the default outcome.
    const auto outcome = solve(reencode(180, 100), clip(60, 180, 100, 30), 70'000, Tier::balanced, encoder.operation());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Outcome{});
    EXPECT_TRUE(encoder.calls.isEmpty());
}

TEST(VideoBitrateSolver, SearchCorrectsThenShrinksThenKeepsTheSmallest)
{
    // 30 s: a budget rate of (10 000 000 - 200 000) x 8 / 30 = 2 613 333 bit/s.
    const MediaFacts facts = clip(30, 1920, 1080, 30);
    {
        // Every encode over the target: corrected bitrate, then a smaller frame, then the smallest
        // (encode 2) once more.
        FakeEncoder encoder{12'000'000, 10'500'000, 11'000'000, 10'500'000};
        const auto outcome = solve(reencode(1920, 1080), facts, 10'000'000, Tier::balanced, encoder.operation());
        ASSERT_TRUE(outcome);
        // Must stop the test on a mismatch, because the lines below index the calls directly.
        ASSERT_EQ(encoder.calls.size(), 4);
        EXPECT_EQ(encoder.size(0), QSize(1920, 1080));
        EXPECT_EQ(encoder.size(1), QSize(1920, 1080));
        EXPECT_EQ(encoder.calls[0].second, 2'613'333);
        // The rate is scaled by target over size, then cut by a further 5 %: 2 613 333 x 10 / 12 x
        // 0.95 is about 2 068 888 bit/s.
        EXPECT_EQ(encoder.calls[1].second, qint64(2'613'333.0 * 10'000'000 / 12'000'000 * 0.95));
        EXPECT_EQ(encoder.size(2), QSize(1536, 864));
        EXPECT_EQ(encoder.calls[3], encoder.calls[1]);
        // Bitrate and long edge belong to the repeated second encode, yet attempts counts all 4
        // calls.
        EXPECT_EQ(*outcome, (Outcome{10'500'000, false, encoder.calls[1].second, 1920, 4}));
    }
    {
        // The third encode fits.
        FakeEncoder encoder{12'000'000, 11'000'000, 9'000'000};
        const auto outcome = solve(reencode(1920, 1080), facts, 10'000'000, Tier::balanced, encoder.operation());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(encoder.calls.size(), 3);
        EXPECT_TRUE(outcome->reachedTarget);
        EXPECT_EQ(outcome->longEdge, 1536);
        EXPECT_EQ(outcome->attempts, 3);
    }
    {
        // The last encode is the smallest: no fourth.
        FakeEncoder encoder{12'000'000, 11'000'000, 10'200'000};
        const auto outcome = solve(reencode(1920, 1080), facts, 10'000'000, Tier::balanced, encoder.operation());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(encoder.calls.size(), 3);
        EXPECT_EQ(*outcome, (Outcome{10'200'000, false, encoder.calls[2].second, 1536, 3}));
    }
}

TEST(VideoBitrateSolver, AFrameAtItsLastScaleStopsAfterTwo)
{
    // So little budget that planning shrinks twice and takes the floor: 1228 x 690 x 30 x 0.02.
    const MediaFacts facts = clip(600, 1920, 1080, 30);
    // The budget is 9 800 000 x 8 / 600, about 130 666 bit/s, while the floor at 1228 x 690 is 508
    // 392. Correcting for 12 000 000 bytes would give about 402 477, so the floor wins again.
    FakeEncoder encoder{12'000'000, 11'000'000};
    const auto outcome = solve(reencode(1920, 1080), facts, 10'000'000, Tier::balanced, encoder.operation());
    ASSERT_TRUE(outcome);
    ASSERT_EQ(encoder.calls.size(), 2);
    EXPECT_EQ(encoder.size(0), QSize(1228, 690));
    EXPECT_EQ(encoder.calls[0].second, qint64(1228.0 * 690 * 30 * 0.02));
    // The corrected bitrate is held at the floor.
    EXPECT_EQ(encoder.calls[1].second, encoder.calls[0].second);
    // The second encode is the smaller one and also the last, so nothing has to be repeated.
    EXPECT_EQ(*outcome, (Outcome{11'000'000, false, encoder.calls[1].second, 1228, 2}));
}

TEST(VideoBitrateSolver, AnEncodeFailureEndsTheSearch)
{
    // The first size misses the target and forces a second attempt, which finds the list empty.
    // The error replaces the usable first result.
    FakeEncoder encoder{12'000'000};
    const auto outcome = solve(reencode(1920, 1080), clip(60, 1920, 1080, 30), 10'000'000, Tier::balanced, encoder.operation());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), VideoPipeline::Failure::encodeFailed(QStringLiteral("no more")));
    EXPECT_EQ(encoder.calls.size(), 2);
}
