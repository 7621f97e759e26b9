/*
 * Checks the arithmetic and the lookup tables that turn a planned conversion into FFmpeg muxer and
 * encoder settings, then tries the resulting options on real encoders. Small builders make the
 * media facts and the video plan, the functions under test turn these into settings, and the tests
 * compare the settings with literal values worked out by hand. The video and audio settings are
 * then passed to a shared helper, which opens the named encoder with them, so an option that is
 * misspelt or not accepted fails even when the literals agree. The tests share no state and can
 * run in any order.
 */
#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/video_pipeline.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

using namespace Tamble;
using namespace Tamble::VideoPipeline;
using Tier = VideoProfile::Tier;

namespace {

// Encoded and display size are the same here, so no row depends on which of the two is read. A
// size, frame rate or data rate of 0 stands for a fact the source does not give, and several rows
// rely on that.
MediaFacts source(double width, double height, float fps, double videoRate)
{
    MediaFacts facts;
    // A length above zero matters to the power efficiency checks in VideoSettings, where a copy
    // with length and frame rate both zeroed no longer gets the flag.
    facts.durationSeconds = 10;
    facts.encodedSize = {width, height};
    facts.displaySize = {width, height};
    facts.nominalFrameRate = fps;
    facts.videoDataRate = videoRate;
    facts.videoCodec = QStringLiteral("avc1");
    return facts;
}

VideoPlan::Video planned(const char *codec, int width, int height, std::optional<int> cap = std::nullopt,
                         bool toneMap = false)
{
    return {QString::fromLatin1(codec), width, height, cap, toneMap, {}};
}

// Builds a source with exactly one sound track. An empty layout means the track has a channel
// count but does not say which speakers the channels belong to, which is a separate case in the
// audio settings.
MediaFacts withSound(int channels, double sampleRate, int bits = 16, std::optional<QByteArray> layout = std::nullopt)
{
    MediaFacts facts;
    facts.durationSeconds = 5;
    facts.audioTracks = {{QStringLiteral("lpcm"), channels, sampleRate, 0, bits, std::move(layout)}};
    return facts;
}

// Opens the named encoder with the options exactly as the settings give them; every option must
// be taken.
void expectEncoderTakes(const QString &encoderName, const EncoderOptions &options,
                        const std::function<void(AVCodecContext *)> &prepare)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName.toLatin1().constData());
    // A missing encoder is reported and passed over, not failed, because which encoders exist
    // depends on how the local FFmpeg was built. On such a machine only the literal comparisons
    // still guard the settings.
    if (!codec) {
        std::cout << "encoder " << encoderName.toStdString() << " is not installed; not opened\n";
        return;
    }
    AVCodecContext *context = avcodec_alloc_context3(codec);
    // The caller fills in what the options do not carry, such as size, time base and pixel or
    // sample format. This has to happen before the open call, which checks those fields. It also
    // runs only once the encoder has been found, so a callback may look it up again by name
    // without a null check.
    prepare(context);
    AVDictionary *dictionary = nullptr;
    for (const auto &[name, value] : options)
        av_dict_set(&dictionary, name.constData(), value.constData(), 0);
    // Opening removes from the dictionary each option it recognises, and leaves the others in
    // place without reporting an error. The return value alone would therefore miss an unknown
    // name. EXPECT is used and not ASSERT, so the dictionary and the context are still freed after
    // a failure.
    EXPECT_EQ(avcodec_open2(context, codec, &dictionary), 0) << encoderName.toStdString();
    // An empty key with the ignore-suffix flag matches the first entry of whatever name, so a null
    // result means nothing was left over. The entry belongs to the dictionary, so its key must be
    // read before the dictionary is freed.
    const AVDictionaryEntry *left = av_dict_get(dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    EXPECT_EQ(left, nullptr) << encoderName.toStdString() << " did not take " << (left ? left->key : "");
    av_dict_free(&dictionary);
    avcodec_free_context(&context);
}

} // namespace

TEST(WriterSettings, EstimatedBitrate)
{
    // The estimate is pixels x rounded frame rate x a factor for the tier: 0.03 small, 0.055
    // balanced, 0.095 high, 0.15 maximum. For balanced 1080p30 that is 1920 x 1080 x 30 x 0.055 =
    // 3421440, and HEVC takes 0.6 of it, 2052864. A known source rate, scaled down by the share of
    // pixels and frames kept, is an upper limit, and 100000 is the lowest result.
    struct Row { const char *what; Tier tier; VideoPlan::Video video; MediaFacts facts; qint64 expected; };
    // The source's rate is scaled with the exact frame rate, not the rounded one: 8000000 x 30 /
    // 59.94 = 4004004, where 60 would give 4000000. Neither scale goes above 1, so 3840 x 2160
    // from a 1080p source stays at 2000000 and not four times that. At the floor, 160 x 90 x 5 x
    // 0.03 is only 2160 and is raised to 100000.
    const Row rows[] = {
        {"balanced 1080p30 without a source rate", Tier::balanced, planned("avc1", 1920, 1080), source(1920, 1080, 30, 0),
         3421440},
        {"HEVC takes 0.6", Tier::balanced, planned("hvc1", 1920, 1080), source(1920, 1080, 30, 0), 2052864},
        {"hev1 is HEVC", Tier::balanced, planned("hev1", 1920, 1080), source(1920, 1080, 30, 0), 2052864},
        {"so is HEVC with alpha", Tier::balanced, planned("muxa", 1920, 1080), source(1920, 1080, 30, 0), 2052864},
        {"avc3 is not", Tier::balanced, planned("avc3", 1920, 1080), source(1920, 1080, 30, 0), 3421440},
        {"small", Tier::small, planned("avc1", 1280, 720), source(1280, 720, 30, 0), 829440},
        {"balanced", Tier::balanced, planned("avc1", 1280, 720), source(1280, 720, 30, 0), 1520640},
        {"high", Tier::high, planned("avc1", 1280, 720), source(1280, 720, 30, 0), 2626560},
        {"maximum", Tier::maximum, planned("avc1", 1280, 720), source(1280, 720, 30, 0), 4147200},
        {"a leaner source caps the rate", Tier::balanced, planned("avc1", 1920, 1080), source(1920, 1080, 30, 2e6),
         2000000},
        {"scaled to a quarter of the pixels", Tier::balanced, planned("avc1", 960, 540), source(1920, 1080, 30, 2e6),
         500000},
        {"a larger output takes no more than the source", Tier::maximum, planned("avc1", 3840, 2160),
         source(1920, 1080, 30, 2e6), 2000000},
        {"a source without a size scales by 1", Tier::maximum, planned("avc1", 960, 540), source(0, 0, 30, 1e6),
         1000000},
        {"59.94 capped at 30 halves the source's rate", Tier::maximum, planned("avc1", 1920, 1080, 30),
         source(1920, 1080, 59.94f, 8e6), 4004004},
        {"a cap above the source's rate changes nothing", Tier::maximum, planned("avc1", 1920, 1080, 60),
         source(1920, 1080, 30, 8e6), 8000000},
        {"29.97 counts as 30", Tier::balanced, planned("avc1", 1920, 1080), source(1920, 1080, 29.97f, 0), 3421440},
        {"23.5 counts as 24", Tier::balanced, planned("avc1", 1000, 1000), source(1000, 1000, 23.5f, 0), 1320000},
        {"no frame rate counts as 1", Tier::maximum, planned("avc1", 1920, 1080), source(1920, 1080, 0, 0), 311040},
        {"and scales the source by 1", Tier::maximum, planned("avc1", 1920, 1080), source(1920, 1080, 0, 150000),
         150000},
        {"the floor", Tier::small, planned("avc1", 160, 90), source(160, 90, 5, 0), 100000},
        {"the floor under a tiny source rate", Tier::maximum, planned("avc1", 1920, 1080), source(1920, 1080, 30, 5000),
         100000},
    };
    for (const Row &row : rows)
        EXPECT_EQ(estimatedBitrate(row.tier, row.video, row.facts), row.expected) << row.what;
}

TEST(WriterSettings, ContainersAndCodecTypes)
{
    // Identifiers must match exactly: the last row differs from the first by a trailing space and
    // finds nothing. The muxer and the file extension are separate values, as M4V shows with the
    // mp4 muxer, its own extension and a brand. A type without an entry gives an empty result, not
    // a default container.
    const std::pair<const char *, std::optional<ContainerFormat>> containers[] = {
        {"public.mpeg-4", ContainerFormat{QStringLiteral("mp4"), QStringLiteral("mp4"), {}}},
        {"com.apple.quicktime-movie", ContainerFormat{QStringLiteral("mov"), QStringLiteral("mov"), {}}},
        {"com.apple.m4v-video", ContainerFormat{QStringLiteral("mp4"), QStringLiteral("m4v"), "M4V "}},
        {"com.apple.m4a-audio", ContainerFormat{QStringLiteral("ipod"), QStringLiteral("m4a"), {}}},
        {"com.microsoft.waveform-audio", ContainerFormat{QStringLiteral("wav"), QStringLiteral("wav"), {}}},
        {"public.aiff-audio", ContainerFormat{QStringLiteral("aiff"), QStringLiteral("aiff"), {}}},
        {"com.apple.coreaudio-format", ContainerFormat{QStringLiteral("caf"), QStringLiteral("caf"), {}}},
        {"org.xiph.flac", std::nullopt},
        {"public.png", std::nullopt},
        {"public.mpeg-4 ", std::nullopt},
    };
    for (const auto &[identifier, expected] : containers) {
        EXPECT_EQ(fileType(QString::fromLatin1(identifier)), expected) << identifier;
        // Every muxer the table names exists in FFmpeg.
        if (expected) {
            // The muxer name is passed without a file name or MIME type, so FFmpeg can match on
            // the name alone and an extension cannot hide a wrong one.
            EXPECT_NE(av_guess_format(expected->muxer.toLatin1().constData(), nullptr, nullptr), nullptr) << identifier;
        }
    }

    // Unlike the containers, an unknown code falls back to H.264 and does not come back empty. The
    // match is case sensitive, so HVC1 takes the fallback as well. The two 4444 codes share one
    // type, which is why VideoSettings expects the tag ap4h for ap4x.
    const std::pair<const char *, CodecType> codecs[] = {
        {"avc1", CodecType::h264},           {"hvc1", CodecType::hevc},           {"hev1", CodecType::hevc},
        {"muxa", CodecType::hevcWithAlpha},  {"apco", CodecType::proRes422Proxy}, {"apcs", CodecType::proRes422LT},
        {"apcn", CodecType::proRes422},      {"apch", CodecType::proRes422HQ},    {"ap4h", CodecType::proRes4444},
        {"ap4x", CodecType::proRes4444},     {"jpeg", CodecType::jpeg},           {"vp09", CodecType::h264},
        {"HVC1", CodecType::h264},           {"", CodecType::h264},
    };
    for (const auto &[code, type] : codecs)
        EXPECT_EQ(codecType(QString::fromLatin1(code)), type) << code;
}

TEST(WriterSettings, MakesWritersOfTheTable)
{
    // Declared before the writers, so it is destroyed after them and the directory outlives
    // whatever they still hold open in it.
    QTemporaryDir dir;
    const auto writer = makeWriter(dir.filePath(QStringLiteral("out.m4a")), *fileType(QStringLiteral("com.apple.m4a-audio")));
    ASSERT_TRUE(writer.has_value());
    EXPECT_STREQ((*writer)->oformat->name, "ipod");
    // The file exists as soon as the writer is made, before a header or a packet is written. A
    // caller that gives up at this point already has a file on disk.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("out.m4a"))));
    const auto nowhere = makeWriter(dir.filePath(QStringLiteral("missing/out.mp4")), *fileType(QStringLiteral("public.mpeg-4")));
    // The assertion has to stop the test here, since reading the error of a result that holds a
    // writer is not allowed. The parent directory does not exist and is not created, and the
    // failure comes back as a negative FFmpeg code.
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_LT(nowhere.error(), 0);
    EXPECT_FALSE(makeWriter(dir.filePath(QStringLiteral("x.dat")), {QStringLiteral("no-such-muxer"), QString(), {}}).has_value());
}

TEST(WriterSettings, VideoSettings)
{
    const MediaFacts facts = source(1920, 1080, 29.97f, 8e6);
    // The average rate is passed on as it is, but the peak goes through whole bytes per second:
    // 1000003 / 8 is 125000 after rounding down, and 125000 x 8 gives 1000000 for maxrate and
    // bufsize. A rate that is no multiple of 8 is used so that the two can be told apart.
    const EncoderOptions rates = {{"b", "1000003"}, {"maxrate", "1000000"}, {"bufsize", "1000000"}};

    const VideoSettings h264 = videoSettings(planned("avc1", 1280, 720), 1000003, facts, false);
    EXPECT_EQ(h264.codecType, CodecType::h264);
    EXPECT_EQ(h264.encoder, QStringLiteral("libx264"));
    EXPECT_EQ(h264.codecTag, QStringLiteral("avc1"));
    EXPECT_EQ(h264.width, 1280);
    EXPECT_EQ(h264.height, 720);
    EXPECT_EQ(h264.scaling, ScalingMode::resizeAspect);
    EXPECT_EQ(h264.averageBitrate, 1000003);
    EXPECT_EQ(h264.bytesPerSecondLimit, 125000);
    // The source's 29.97 is rounded to a whole number, as in the bitrate estimate.
    EXPECT_EQ(h264.expectedSourceFrameRate, 30);
    EXPECT_FALSE(h264.maximizePowerEfficiency);
    EXPECT_EQ(h264.color, std::nullopt);
    EXPECT_EQ(h264.options, rates);

    const VideoSettings toneMapped = videoSettings(planned("avc1", 1280, 720, std::nullopt, true), 1000003, facts, true);
    EXPECT_EQ(toneMapped.color, (ColorProperties{QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("bt709")}));
    EXPECT_TRUE(toneMapped.maximizePowerEfficiency);
    // The order of the list counts in this comparison: rates first, then the preset that comes
    // with power efficiency, then the three colour entries that come with tone mapping.
    const EncoderOptions toneMappedOptions = rates + EncoderOptions{{"preset", "faster"}, {"color_primaries", "bt709"},
                                                                    {"color_trc", "bt709"}, {"colorspace", "bt709"}};
    EXPECT_EQ(toneMapped.options, toneMappedOptions);

    // Power efficiency is asked for below but not granted for a source without length and frame
    // rate. The expected frame rate is left empty and not set to 0.
    MediaFacts still = facts;
    still.nominalFrameRate = 0;
    still.durationSeconds = 0;
    const VideoSettings noRate = videoSettings(planned("hvc1", 640, 360), 500000, still, true);
    EXPECT_EQ(noRate.expectedSourceFrameRate, std::nullopt);
    EXPECT_FALSE(noRate.maximizePowerEfficiency);
    EXPECT_EQ(noRate.encoder, QStringLiteral("libx265"));
    EXPECT_EQ(noRate.codecTag, QStringLiteral("hvc1"));

    // ProRes is steered by its profile, so the requested 1000003 appears neither in the fields nor
    // in the options, and the wish for power efficiency is dropped too. Tone mapping still adds
    // its colour entries.
    const VideoSettings xq = videoSettings(planned("ap4x", 1280, 720, std::nullopt, true), 1000003, facts, true);
    EXPECT_EQ(xq.codecType, CodecType::proRes4444);
    EXPECT_EQ(xq.encoder, QStringLiteral("prores_ks"));
    EXPECT_EQ(xq.codecTag, QStringLiteral("ap4h"));
    EXPECT_EQ(xq.averageBitrate, std::nullopt);
    EXPECT_EQ(xq.bytesPerSecondLimit, std::nullopt);
    EXPECT_EQ(xq.expectedSourceFrameRate, std::nullopt);
    EXPECT_FALSE(xq.maximizePowerEfficiency);
    EXPECT_TRUE(xq.color.has_value());
    EXPECT_EQ(xq.options, (EncoderOptions{{"profile", "4444"}, {"color_primaries", "bt709"}, {"color_trc", "bt709"},
                                          {"colorspace", "bt709"}}));

    const std::pair<const char *, const char *> proRes[] = {
        {"apco", "proxy"}, {"apcs", "lt"}, {"apcn", "standard"}, {"apch", "hq"}, {"ap4h", "4444"}};
    for (const auto &[code, profile] : proRes)
        EXPECT_EQ(videoSettings(planned(code, 640, 360), 1000000, facts, false).options,
                  (EncoderOptions{{"profile", profile}}))
            << code;
    // Both HEVC codes are written with the tag hvc1, so the tag comes from the codec type and not
    // from the code in the plan.
    EXPECT_EQ(videoSettings(planned("hev1", 640, 360), 1000000, facts, false).codecTag, QStringLiteral("hvc1"));
    EXPECT_EQ(videoSettings(planned("muxa", 640, 360), 1000000, facts, false).encoder, QStringLiteral("libx265"));
    const VideoSettings jpeg = videoSettings(planned("jpeg", 640, 360), 1000000, facts, true);
    EXPECT_EQ(jpeg.encoder, QStringLiteral("mjpeg"));
    // Power efficiency was requested here as well, yet no preset appears. The rate 1000000 divides
    // evenly by 8, so all three values agree.
    EXPECT_EQ(jpeg.options, (EncoderOptions{{"b", "1000000"}, {"maxrate", "1000000"}, {"bufsize", "1000000"}}));

    const VideoSettings uhd = videoSettings(planned("hvc1", 3840, 2160), 20000000, facts, false);
    // The encoders open with these options as they stand.
    for (const VideoSettings &settings : {h264, toneMapped, noRate, xq, jpeg, uhd,
                                          videoSettings(planned("apcn", 640, 360), 1000000, facts, false),
                                          videoSettings(planned("hvc1", 640, 360, std::nullopt, true), 600000, facts, true)}) {
        expectEncoderTakes(settings.encoder, settings.options, [&](AVCodecContext *context) {
            // The callback receives only the context, so the encoder is looked up again to read
            // its list of pixel formats.
            const AVCodec *codec = avcodec_find_encoder_by_name(settings.encoder.toLatin1().constData());
            context->width = 64;
            context->height = 64;
            // Encoders refuse to open without a time base, and it is not among the options, so it
            // is set by hand.
            context->time_base = {1, 30};
            // The 4444 profile is tried with 4:4:4 pixels. The other encoders take the first
            // format they list, which is enough to open them.
            context->pix_fmt = settings.codecType == CodecType::proRes4444 ? AV_PIX_FMT_YUV444P10LE : codec->pix_fmts[0];
        });
    }
}

// The encoders hold far more of a large picture than of a small one: past 2560 x 1440 their
// lookahead and frames in flight are bounded, and so are the threads of the decoder feeding them.
TEST(WriterSettings, LargePicturesAreEncodedWithBoundedLookaheadAndThreads)
{
    // The source is 3840 x 2160 in each case, even where the plan is 1920 x 1080 and no bound is
    // expected. The limits therefore follow the planned output size and not the size of the
    // source.
    const MediaFacts facts = source(3840, 2160, 30, 40000000);
    struct Case
    {
        const char *codec;
        int width, height;
        const char *option; // the encoder's own parameters
        QByteArray value;   // empty: not set
        std::optional<int> decoderThreads;
    };
    // A picture of exactly 2560 x 1440 is still unbounded. The 2160 x 3840 case is narrower than
    // 2560 yet bounded, so comparing the width alone would not do. HEVC gets its log level at
    // either size and the bounds are appended to it, while ProRes gets neither parameters nor a
    // decoder limit.
    const Case cases[] = {
        {"avc1", 3840, 2160, "x264-params", "sliced-threads=1:rc-lookahead=10", 2},
        {"avc1", 4096, 2160, "x264-params", "sliced-threads=1:rc-lookahead=10", 2},
        {"avc1", 2160, 3840, "x264-params", "sliced-threads=1:rc-lookahead=10", 2},
        {"avc1", 2560, 1440, "x264-params", {}, std::nullopt},
        {"avc1", 1920, 1080, "x264-params", {}, std::nullopt},
        {"hvc1", 3840, 2160, "x265-params", "log-level=error:frame-threads=1:rc-lookahead=4:bframes=2", 1},
        {"hvc1", 2560, 1440, "x265-params", "log-level=error", std::nullopt},
        {"apcn", 3840, 2160, "x264-params", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const VideoSettings settings = videoSettings(planned(c.codec, c.width, c.height), 20000000, facts, false);
        // Stays empty when the option is not in the list, which is how the cases with an empty
        // value check that the encoder is given no parameters of its own.
        QByteArray value;
        for (const auto &[name, given] : settings.options) {
            if (name == c.option)
                value = given;
        }
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(settings.decoderThreads, c.decoderThreads);
        expectEncoderTakes(settings.encoder, settings.options, [&](AVCodecContext *context) {
            const AVCodec *codec = avcodec_find_encoder_by_name(settings.encoder.toLatin1().constData());
            // The options, not the size, are what is tried: a small picture opens quickly.
            context->width = 64;
            context->height = 64;
            context->time_base = {1, 30};
            // With a single thread the slicing and frame threading options would have nothing to
            // divide, so the encoder is opened with several.
            context->thread_count = 4;
            context->pix_fmt = codec->pix_fmts[0];
        });
    }
}

TEST(WriterSettings, AudioParameters)
{
    const QString m4a = QStringLiteral("com.apple.m4a-audio");
    const QString wav = QStringLiteral("com.microsoft.waveform-audio");
    const QString aiff = QStringLiteral("public.aiff-audio");
    struct Row { const char *what; MediaFacts facts; QString container; int kbps; AudioParameters expected; };
    // AAC is held to at most 2 channels and to 8 to 48 kHz, while WAV and AIFF keep 96 kHz or up
    // to 8 channels. The AAC bitrate ceiling depends on both channels and rate, and not by one
    // factor: mono gets 23 at 8 kHz and 63 at 22.05 kHz, about 2.9 bits a sample, but stereo at
    // 44.1 kHz gets 476, about 5.4 bits a sample for each channel.
    const Row rows[] = {
        {"no sound: stereo 44.1 kHz", MediaFacts{}, m4a, 128, {2, 128, 44100}},
        {"no sound into WAV", MediaFacts{}, wav, 128, {2, 128, 44100}},
        {"5.1 into AAC: stereo", withSound(6, 48000), m4a, 256, {2, 256, 48000}},
        {"5.1 into WAV keeps 6", withSound(6, 48000), wav, 256, {6, 256, 48000}},
        {"ten channels into WAV: 8", withSound(10, 48000), wav, 256, {8, 256, 48000}},
        {"no channels: 1", withSound(0, 48000), m4a, 128, {1, 128, 48000}},
        {"96 kHz into AAC: 48 kHz", withSound(2, 96000), m4a, 128, {2, 128, 48000}},
        {"96 kHz into AIFF", withSound(2, 96000), aiff, 128, {2, 128, 96000}},
        {"7 kHz into AAC: 8 kHz", withSound(1, 7000), m4a, 64, {1, 23, 8000}},
        {"a rate that is not a number into AAC", withSound(1, std::nan("")), m4a, 64, {1, 23, 8000}},
        {"mono 8 kHz asks at most 23", withSound(1, 8000), m4a, 128, {1, 23, 8000}},
        {"mono 22.05 kHz at most 63", withSound(1, 22050), m4a, 128, {1, 63, 22050}},
        {"stereo 48 kHz keeps 128", withSound(2, 48000), m4a, 128, {2, 128, 48000}},
        {"stereo 44.1 kHz ceiling 476", withSound(2, 44100), m4a, 999, {2, 476, 44100}},
        {"never below 8", withSound(2, 48000), m4a, 3, {2, 8, 48000}},
    };
    // The 7 kHz row shows the order of steps: the rate is raised to 8000 first and the ceiling of
    // 23 is taken from that, where 7000 would give about 20. A rate that is not a number compares
    // false with everything, so the limiting has to be written so that it ends at 8000, or it
    // would pass through.
    for (const Row &row : rows) {
        const AudioParameters got = audioParameters(row.facts, row.container, row.kbps);
        EXPECT_EQ(got.channels, row.expected.channels) << row.what;
        EXPECT_EQ(got.bitrateKbps, row.expected.bitrateKbps) << row.what;
        EXPECT_EQ(got.sampleRate, row.expected.sampleRate) << row.what;
    }
}

TEST(WriterSettings, AudioReaderAndWriter)
{
    const QString m4a = QStringLiteral("com.apple.m4a-audio");
    const QString wav = QStringLiteral("com.microsoft.waveform-audio");
    const QString aiff = QStringLiteral("public.aiff-audio");
    const QString caf = QStringLiteral("com.apple.coreaudio-format");
    // Six channels at 24 bits with a named layout, so that each of the three must either be
    // reduced for AAC or be kept for WAV.
    const MediaFacts surround = withSound(6, 48000, 24, QByteArray("5.1(side)"));

    const AudioSettings toAAC = audioSettings(1, 256, surround, m4a);
    // For AAC the reader already delivers 16 bits and 2 channels, so the reduction from 24 bits
    // and 6 channels is done before the encoder. With two channels no layout is named in the
    // fields, and the options give the count in the form 2c.
    EXPECT_EQ(toAAC.reader, (AudioSettings::Reader{1, QStringLiteral("s16"), 16, 48000, 2, std::nullopt}));
    EXPECT_EQ(toAAC.writer.formatID, QStringLiteral("aac "));
    EXPECT_EQ(toAAC.writer.encoder, QStringLiteral("aac"));
    EXPECT_EQ(toAAC.writer.sampleFormat, QStringLiteral("fltp"));
    EXPECT_EQ(toAAC.writer.channels, 2);
    EXPECT_EQ(toAAC.writer.channelLayout, std::nullopt);
    EXPECT_EQ(toAAC.writer.bitrate, 256000);
    EXPECT_FALSE(toAAC.writer.expectsMediaDataInRealTime);
    EXPECT_EQ(toAAC.writer.options, (EncoderOptions{{"ar", "48000"}, {"ch_layout", "2c"}, {"b", "256000"}}));

    const AudioSettings toWAV = audioSettings(0, 256, surround, wav);
    // FFmpeg has no 24-bit sample format, so 24-bit sound travels in 32-bit samples and the real
    // depth is carried beside it. The PCM encoder then writes 3 bytes a sample.
    EXPECT_EQ(toWAV.reader, (AudioSettings::Reader{0, QStringLiteral("s32"), 24, 48000, 6, QByteArray("5.1(side)")}));
    EXPECT_EQ(toWAV.writer.formatID, QStringLiteral("lpcm"));
    EXPECT_EQ(toWAV.writer.encoder, QStringLiteral("pcm_s24le"));
    EXPECT_EQ(toWAV.writer.bitDepth, 24);
    EXPECT_FALSE(toWAV.writer.bigEndian);
    EXPECT_EQ(toWAV.writer.bitrate, std::nullopt);
    // There is no bitrate entry, since PCM's rate follows from sample rate, channels and depth.
    // The 256 asked for is ignored.
    EXPECT_EQ(toWAV.writer.options, (EncoderOptions{{"ar", "48000"}, {"ch_layout", "5.1(side)"}}));

    const AudioSettings discrete = audioSettings(0, 256, withSound(6, 48000, 16), wav);
    // Without a layout from the source, more than two channels are written as a plain count. In
    // FFmpeg's layout text this means channels without assigned speakers, so no speaker order is
    // invented.
    EXPECT_EQ(discrete.writer.channelLayout, QByteArray("6 channels"));
    EXPECT_EQ(discrete.writer.encoder, QStringLiteral("pcm_s16le"));
    EXPECT_EQ(discrete.reader.sampleFormat, QStringLiteral("s16"));
    // A layout for more channels than are written is not used for fewer.
    const AudioSettings ten = audioSettings(0, 256, withSound(10, 48000, 16, QByteArray("5.1.4")), wav);
    EXPECT_EQ(ten.writer.channels, 8);
    EXPECT_EQ(ten.writer.channelLayout, QByteArray("8 channels"));

    // AIFF stores its samples big-endian, hence the encoder name ending in be, while WAV and CAF
    // get the little-endian encoders here. The stereo layout is dropped from the fields because
    // two channels need no name.
    const AudioSettings toAIFF = audioSettings(0, 128, withSound(2, 96000, 24, QByteArray("stereo")), aiff);
    EXPECT_EQ(toAIFF.writer.sampleRate, 96000);
    EXPECT_TRUE(toAIFF.writer.bigEndian);
    EXPECT_EQ(toAIFF.writer.encoder, QStringLiteral("pcm_s24be"));
    EXPECT_EQ(toAIFF.writer.channelLayout, std::nullopt);
    const AudioSettings toCAF = audioSettings(0, 128, withSound(1, 44100, 16), caf);
    EXPECT_EQ(toCAF.writer.encoder, QStringLiteral("pcm_s16le"));
    EXPECT_EQ(toCAF.writer.options, (EncoderOptions{{"ar", "44100"}, {"ch_layout", "1c"}}));

    for (const AudioSettings &settings : {toAAC, toWAV, discrete, ten, toAIFF, toCAF}) {
        // Sample rate, channel layout and, for AAC, the bitrate reach the encoder through the
        // options. Only the sample format and the time base, one tick for each sample, have to be
        // set on the context.
        expectEncoderTakes(settings.writer.encoder, settings.writer.options, [&](AVCodecContext *context) {
            context->sample_fmt = av_get_sample_fmt(settings.writer.sampleFormat.toLatin1().constData());
            context->time_base = {1, int(settings.writer.sampleRate)};
        });
        // The layout the settings name has as many channels as they write.
        AVChannelLayout layout{};
        // Relies on the layout being the second option, after the sample rate and before a
        // bitrate. Adding an option ahead of it would make this read the wrong text.
        const QByteArray text = settings.writer.options[1].second;
        ASSERT_EQ(av_channel_layout_from_string(&layout, text.constData()), 0) << text.constData();
        EXPECT_EQ(layout.nb_channels, settings.writer.channels) << text.constData();
        // A parsed layout may own allocated memory, for example a custom channel map, so it is
        // released on each pass.
        av_channel_layout_uninit(&layout);
    }
}
