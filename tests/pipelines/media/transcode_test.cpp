/*
 * Runs whole conversions on small fixtures and inspects the written files, mostly through ffprobe.
 * A test reads the facts of a fixture, builds a plan from them, joins both in a Request and hands
 * it to the test class, which writes into a temporary folder of its own. What comes back is
 * checked twice: the reported Output or Failure, and the file on disk. Several tests exchange the
 * source or alter the facts after the request is built, to see how the pipeline copes when the two
 * do not match. The FFmpeg census, shared by the process, shows how many inputs and pictures were
 * held.
 */
#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/image/image_test_support.h"
#include "platform/localization.h"
#include "support/ffprobe.h"
#include "support/test_support.h"
#include "support/video_clips.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace Tamble;
using namespace Tamble::VideoPipeline;
using Testing::ProbedFile;
using Testing::ProbedStream;

namespace {

QString mediaPath(const QString &name)
{
    return Testing::fixturePath(QStringLiteral("media/") + name);
}

// A failed probe is recorded as a test failure, but empty facts are returned so that the caller
// can go on without touching a missing value.
MediaFacts factsOf(const QString &fixture)
{
    const auto facts = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(fixture)));
    EXPECT_TRUE(facts.has_value()) << fixture.toStdString();
    return facts.value_or(MediaFacts{});
}

// Without tone mapping the plan takes over the source's transform, so a turned clip stays turned
// by its matrix. With tone mapping it is the identity, and the output must carry no turn. A
// missing cap leaves the frame rate alone.
VideoPlan::Video video(const char *codec, int width, int height, const MediaFacts &facts,
                       std::optional<int> cap = std::nullopt, bool toneMap = false)
{
    return {QString::fromLatin1(codec), width, height, cap, toneMap,
            toneMap ? AffineTransform::identity() : facts.preferredTransform};
}

// The container is a type identifier such as public.mpeg-4. It, and not the name of the output
// file, decides the format; many outputs below have no extension at all.
VideoPlan plan(VideoPlan::Mode mode, VideoPlan::Audio audio, const char *container, QStringList dropped = {})
{
    return {std::move(mode), std::move(audio), QString::fromLatin1(container), std::move(dropped)};
}

// The facts are probed anew on each call. Tests that need facts or a source unlike the fixture's
// change the fields of the returned request.
Request request(const QString &fixture, VideoPlan plan, ConvertRecipe::Metadata metadata = ConvertRecipe::Metadata::keepAll)
{
    Request r;
    r.source = QUrl::fromLocalFile(mediaPath(fixture));
    r.facts = factsOf(fixture);
    r.plan = std::move(plan);
    r.metadata = metadata;
    return r;
}

// Asks the libavcodec in use, since libx265 is an optional part of it.
bool hasEncoder(const char *name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}

// googletest makes a new object for each test, so each test starts with an empty folder that is
// removed together with the object.
class Transcode : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    Result<Output> run(const Request &r, const QString &name, const ProgressCallback &onProgress = {},
                       std::stop_token stop = {})
    {
        // The name is taken relative to the temporary folder. Running twice under one name writes
        // to the same path.
        return transcode(r, Sink::file(path(name)), onProgress, stop);
    }

    QTemporaryDir m_dir;
};

// One muxing-road case: a fixture, a plan made from its facts, and what ffprobe must find.
struct Case
{
    const char *what;
    const char *fixture;
    // A function rather than a finished plan, because the plan's video part needs the transform
    // from the fixture's facts.
    std::function<VideoPlan(const MediaFacts &)> plan;
    const char *videoCodec; // "" for no video stream
    const char *videoTag;
    // Size of the stored picture; 0 by 0 when the output has no video stream, which is also what
    // Output must then report.
    int width;
    int height;
    const char *audioCodec; // "" for no sound
    int soundTracks;
    int channels;
    // True when the plan asked for a copy of the video but the container could not take it, so it
    // was encoded instead.
    bool demoted;
};

} // namespace

TEST_F(Transcode, MuxingRoadWritesWhatThePlanSays)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    // The rows pair each kind of plan with the containers it can meet. Two of them cannot be
    // carried out literally: 24-bit PCM asked to be copied into MP4 becomes AAC, and MPEG-2 video
    // asked to be copied is encoded as H.264. Of these only the video case sets the demoted flag.
    const Case cases[] = {
        {"H.264 re-encoded smaller, sound re-encoded", "h264_aac.mp4",
         [](const MediaFacts &f) { return plan(Mode::reencode(video("avc1", 160, 90, f)), Audio::reencode(64), "public.mpeg-4"); },
         "h264", "avc1", 160, 90, "aac", 1, 2, false},
        {"ProRes into a movie, sound copied", "h264_aac.mp4",
         [](const MediaFacts &f) { return plan(Mode::reencode(video("apcn", 320, 180, f)), Audio::passthrough(), "com.apple.quicktime-movie"); },
         "prores", "apcn", 320, 180, "aac", 1, 2, false},
        {"copied into a movie", "h264_aac.mp4",
         [](const MediaFacts &) { return plan(Mode::passthrough(), Audio::passthrough(), "com.apple.quicktime-movie"); },
         "h264", "avc1", 320, 180, "aac", 1, 2, false},
        {"copied into M4V", "h264_aac.mp4",
         [](const MediaFacts &) { return plan(Mode::passthrough(), Audio::passthrough(), "com.apple.m4v-video"); },
         "h264", "avc1", 320, 180, "aac", 1, 2, false},
        {"24-bit PCM cannot be copied into MP4: AAC instead", "prores.mov",
         [](const MediaFacts &f) { return plan(Mode::reencode(video("avc1", 160, 90, f)), Audio::passthrough(), "public.mpeg-4"); },
         "h264", "avc1", 160, 90, "aac", 1, 1, false},
        {"MPEG-2 cannot be copied into MP4: re-encoded", "mpeg2.mpg",
         [](const MediaFacts &) { return plan(Mode::passthrough(), Audio::drop(), "public.mpeg-4"); },
         "h264", "avc1", 160, 90, "", 0, 0, true},
        {"sound dropped", "h264_aac.mp4",
         [](const MediaFacts &f) { return plan(Mode::reencode(video("avc1", 320, 180, f)), Audio::drop(), "public.mpeg-4"); },
         "h264", "avc1", 320, 180, "", 0, 0, false},
        {"every sound track copied with the video", "two_sound.mp4",
         [](const MediaFacts &) { return plan(Mode::passthrough(), Audio::passthrough(), "com.apple.quicktime-movie"); },
         "h264", "avc1", 160, 90, "aac", 2, 2, false},
        {"only the first sound track re-encoded", "two_sound.mp4",
         [](const MediaFacts &f) { return plan(Mode::reencode(video("avc1", 160, 90, f)), Audio::reencode(64), "public.mpeg-4"); },
         "h264", "avc1", 160, 90, "aac", 1, 2, false},
        {"sound only into M4A, copied", "h264_aac.mp4",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::passthrough(), "com.apple.m4a-audio"); },
         "", "", 0, 0, "aac", 1, 2, false},
        {"sound only into WAV", "h264_aac.mp4",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::reencode(192), "com.microsoft.waveform-audio"); },
         "", "", 0, 0, "pcm_s16le", 1, 2, false},
        {"sound only into AIFF", "audio.m4a",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::reencode(192), "public.aiff-audio"); },
         "", "", 0, 0, "pcm_s16be", 1, 2, false},
        {"24-bit surround into WAV keeps its six channels", "surround.wav",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::reencode(192), "com.microsoft.waveform-audio"); },
         "", "", 0, 0, "pcm_s24le", 1, 6, false},
        {"surround into M4A is mixed down to two channels", "surround.wav",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::reencode(128), "com.apple.m4a-audio"); },
         "", "", 0, 0, "aac", 1, 2, false},
        {"sound only into Core Audio", "prores.mov",
         [](const MediaFacts &) { return plan(Mode::audioOnly(), Audio::reencode(192), "com.apple.coreaudio-format"); },
         "", "", 0, 0, "pcm_s24le", 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Request r = request(QString::fromLatin1(c.fixture), c.plan(factsOf(QString::fromLatin1(c.fixture))));
        // The row's position in the table makes the name unique, so that no row can be checked
        // against another row's file.
        const QString name = QStringLiteral("out-%1").arg(&c - cases);
        const auto output = run(r, name);
        ASSERT_TRUE(output.has_value()) << output.error().value.index();
        const ProbedFile probed = Testing::probeFile(path(name));
        ASSERT_TRUE(probed.readable);

        const QList<ProbedStream> videos = probed.ofType(QStringLiteral("video"));
        const QList<ProbedStream> sounds = probed.ofType(QStringLiteral("audio"));
        // Tests the first character: an empty string starts with the terminating zero and counts
        // as false.
        if (*c.videoCodec) {
            ASSERT_EQ(videos.size(), 1);
            EXPECT_EQ(videos[0].codec, QString::fromLatin1(c.videoCodec));
            EXPECT_EQ(videos[0].tag, QString::fromLatin1(c.videoTag));
            EXPECT_EQ(videos[0].width, c.width);
            EXPECT_EQ(videos[0].height, c.height);
            // Within one frame of the source.
            const double frame = 1.0 / std::max(r.facts.nominalFrameRate, 1.0f);
            // One frame of a 30 fps clip is 0.033 s. A rate below 1, such as the 0 of a file
            // without video, is raised to 1 first, which avoids a division by zero.
            EXPECT_NEAR(probed.durationSeconds, r.facts.durationSeconds, frame + 1e-3);
        } else {
            EXPECT_TRUE(videos.isEmpty());
            // Sound is written in whole packets: 1024 samples of AAC at 48000 Hz last 0.021 s, so
            // the length can be off by a packet or so.
            EXPECT_NEAR(probed.durationSeconds, r.facts.durationSeconds, 0.05);
        }
        EXPECT_EQ(output->width, c.width);
        EXPECT_EQ(output->height, c.height);
        // A copy keeps every sound track, while a re-encode keeps the first: two_sound.mp4 gives 2
        // in one row and 1 in the other.
        EXPECT_EQ(sounds.size(), c.soundTracks);
        if (*c.audioCodec) {
            ASSERT_FALSE(sounds.isEmpty());
            EXPECT_EQ(sounds[0].codec, QString::fromLatin1(c.audioCodec));
            EXPECT_EQ(sounds[0].channels, c.channels);
        }
        EXPECT_EQ(output->demotedFromPassthrough, c.demoted);
        // A bitrate is reported exactly when video was encoded, whether planned or after a
        // demotion. A copied video and a sound file have none.
        EXPECT_EQ(output->settledBitrate.has_value(), *c.videoCodec && (c.demoted || r.plan.mode.reencoded()));
        EXPECT_EQ(output->byteCount, QFileInfo(path(name)).size());
        // Compared for equality, unlike the probed length above: the reported duration is the one
        // from the facts, not one measured in the written file.
        EXPECT_EQ(output->durationSeconds, r.facts.durationSeconds);
        // What the pipeline wrote must decode again.
        if (*c.videoCodec) {
            EXPECT_TRUE(thumbnailFrame(QUrl::fromLocalFile(path(name)), 4096, [](std::optional<double>) { return 0.5; }, {}).has_value());
        }
    }
}

TEST_F(Transcode, HEVCKeepsItsTagAndTenBits)
{
    if (!hasEncoder("libx265"))
        GTEST_SKIP() << "libx265 is not installed";
    using Mode = VideoPlan::Mode;
    // An 8-bit source stays 8-bit; a 10-bit HDR source that is not tone-mapped keeps ten bits and its transfer.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"hevc.mp4", "yuv420p", "bt709"},
        {"hlg.mp4", "yuv420p10le", "arib-std-b67"},
    };
    for (const auto &[fixture, pixels, transfer] : cases) {
        SCOPED_TRACE(fixture);
        const MediaFacts facts = factsOf(QString::fromLatin1(fixture));
        const int width = int(facts.encodedSize.width);
        const int height = int(facts.encodedSize.height);
        // The size is the stored one, so nothing is scaled and the pixel format is what the
        // encoder was given for that source.
        const auto output = run(request(QString::fromLatin1(fixture),
                                        plan(Mode::reencode(video("hvc1", width, height, facts)), VideoPlan::Audio::drop(),
                                             "public.mpeg-4")),
                                QStringLiteral("hevc.mp4"));
        ASSERT_TRUE(output.has_value());
        // value(0) gives an empty stream if there is none, so a missing video shows up as failed
        // comparisons and not as a crash.
        const ProbedStream stream = Testing::probeFile(path(QStringLiteral("hevc.mp4"))).ofType(QStringLiteral("video")).value(0);
        EXPECT_EQ(stream.codec, u"hevc");
        EXPECT_EQ(stream.tag, u"hvc1");
        EXPECT_EQ(stream.pixelFormat, QString::fromLatin1(pixels));
        // The transfer of the SDR row is not compared; the column matters for the HDR row, where
        // losing it would make players show the wrong brightness.
        if (QByteArrayView(transfer) != "bt709") {
            EXPECT_EQ(stream.colorTransfer, QString::fromLatin1(transfer));
        }
        // Two thirds of the H.264 bits per pixel for the same picture.
        EXPECT_EQ(output->settledBitrate, estimatedBitrate(VideoProfile::Tier::balanced, video("hvc1", width, height, facts), facts));
        // Both rounds write under the same name. Removing the file makes sure the next round is
        // judged by its own output.
        QFile::remove(path(QStringLiteral("hevc.mp4")));
    }
}

TEST_F(Transcode, ToneMapsHDRToSDR)
{
    using Mode = VideoPlan::Mode;
    for (const char *fixture : {"hlg.mp4", "pq.mp4"}) {
        SCOPED_TRACE(fixture);
        const MediaFacts facts = factsOf(QString::fromLatin1(fixture));
        // Guards the fixture: with an SDR source the checks below would pass without any tone
        // mapping.
        ASSERT_NE(facts.transferFunction, MediaFacts::TransferFunction::sdr);
        // The last argument of video() asks for tone mapping. The source has ten bits and an HDR
        // transfer; the output must be ordinary 8-bit H.264 marked bt709 in both transfer and
        // primaries.
        const auto output = run(request(QString::fromLatin1(fixture),
                                        plan(Mode::reencode(video("avc1", 160, 90, facts, std::nullopt, true)),
                                             VideoPlan::Audio::drop(), "public.mpeg-4")),
                                QString::fromLatin1(fixture));
        ASSERT_TRUE(output.has_value());
        const ProbedStream stream =
            Testing::probeFile(path(QString::fromLatin1(fixture))).ofType(QStringLiteral("video")).value(0);
        EXPECT_EQ(stream.codec, u"h264");
        EXPECT_EQ(stream.pixelFormat, u"yuv420p");
        EXPECT_EQ(stream.colorTransfer, u"bt709");
        EXPECT_EQ(stream.colorPrimaries, u"bt709");
        // The picture is not the washed-out grey of HDR values shown as SDR.
        const auto image = thumbnailFrame(QUrl::fromLocalFile(path(QString::fromLatin1(fixture))), 4096, [](std::optional<double>) { return 0.2; }, {});
        ASSERT_TRUE(image.has_value());
        // A flat picture would mean that the mapping crushed the values to a single level.
        EXPECT_FALSE(isBlankFrame(*image));
    }
}

TEST_F(Transcode, TurnedVideoKeepsItsTransformOrIsTurnedForToneMapping)
{
    using Mode = VideoPlan::Mode;
    const MediaFacts facts = factsOf(QStringLiteral("phone_portrait.mov"));
    const double sourceRotation =
        Testing::probeFile(mediaPath(QStringLiteral("phone_portrait.mov"))).ofType(QStringLiteral("video")).value(0).rotation;
    // Guards the fixture: with a rotation of 0 the comparisons below would prove nothing.
    ASSERT_NE(sourceRotation, 0);

    // One output copies the pictures and the other encodes them anew. In both, the turn must
    // travel as the track's matrix.
    ASSERT_TRUE(run(request(QStringLiteral("phone_portrait.mov"),
                            plan(Mode::passthrough(), VideoPlan::Audio::passthrough(), "public.mpeg-4")),
                    QStringLiteral("copied.mp4")));
    ASSERT_TRUE(run(request(QStringLiteral("phone_portrait.mov"),
                            plan(Mode::reencode(video("avc1", 320, 180, facts)), VideoPlan::Audio::passthrough(), "public.mpeg-4")),
                    QStringLiteral("reencoded.mp4")));
    for (const char *name : {"copied.mp4", "reencoded.mp4"}) {
        const ProbedStream stream = Testing::probeFile(path(QString::fromLatin1(name))).ofType(QStringLiteral("video")).value(0);
        EXPECT_EQ(stream.rotation, sourceRotation) << name;
        // The stored picture keeps its landscape width. If the pixels had been turned as well as
        // the matrix kept, players would turn the picture twice.
        EXPECT_EQ(stream.width, 320) << name;
    }
    // Shown upright, the picture is taller than wide.
    const auto shown = thumbnailFrame(QUrl::fromLocalFile(path(QStringLiteral("reencoded.mp4"))), 4096, [](std::optional<double>) { return 0.5; }, {});
    ASSERT_TRUE(shown.has_value());
    // 4096 is an upper bound, so the thumbnail is not enlarged: the stored 320x180 comes out as
    // 180x320 once the matrix is applied.
    EXPECT_EQ(shown->size(), QSize(180, 320));
}

TEST_F(Transcode, FrameRateCapThinsPictures)
{
    using Mode = VideoPlan::Mode;
    const MediaFacts facts = factsOf(QStringLiteral("h264_aac.mp4"));
    // The expected count below rests on this rate.
    ASSERT_FLOAT_EQ(facts.nominalFrameRate, 30);
    ASSERT_TRUE(run(request(QStringLiteral("h264_aac.mp4"),
                            plan(Mode::reencode(video("avc1", 160, 90, facts, 15)), VideoPlan::Audio::drop(), "public.mpeg-4")),
                    QStringLiteral("capped.mp4")));
    const ProbedFile probed = Testing::probeFile(path(QStringLiteral("capped.mp4")), true);
    // The clip lasts one second, so 30 pictures capped at 15 per second leave every second one, 15
    // in all.
    EXPECT_EQ(probed.ofType(QStringLiteral("video")).value(0).frames, 15);
    // The length must stay that of the source, within one picture at the new rate (0.067 s).
    // Dropping pictures without keeping their times would halve it.
    EXPECT_NEAR(probed.durationSeconds, facts.durationSeconds, 1.0 / 15);
}

TEST_F(Transcode, AReencodedVideoShorterThanTheClipIsStretchedToItsEnd)
{
    using Mode = VideoPlan::Mode;
    // The container says 3 s; the pictures end after 1 s. The last picture is shown again just
    // before the end; a copied track is left as it is.
    Request reencoded = request(QStringLiteral("h264_aac.mp4"), {});
    // Changes the facts alone; the file itself still ends after one second. The pipeline takes the
    // intended length from the facts.
    reencoded.facts.durationSeconds = 3.0;
    reencoded.plan = plan(Mode::reencode(video("avc1", 160, 90, reencoded.facts)), VideoPlan::Audio::drop(), "public.mpeg-4");
    // Copied from the altered request, so both runs are told 3 s and differ in the plan alone.
    Request copied = reencoded;
    copied.plan = plan(Mode::passthrough(), VideoPlan::Audio::drop(), "public.mpeg-4");
    ASSERT_TRUE(run(reencoded, QStringLiteral("padded.mp4")));
    ASSERT_TRUE(run(copied, QStringLiteral("copied.mp4")));
    const ProbedFile padded = Testing::probeFile(path(QStringLiteral("padded.mp4")), true);
    EXPECT_NEAR(padded.durationSeconds, 3.0, 1.0 / 30 + 1e-3);
    // The 30 pictures of the clip plus the one repeat near the end. Filling the gap at the full
    // rate would give 90.
    EXPECT_EQ(padded.ofType(QStringLiteral("video")).value(0).frames, 31);
    EXPECT_NEAR(Testing::probeFile(path(QStringLiteral("copied.mp4"))).durationSeconds, 1.0, 1.0 / 30 + 1e-3);
}

TEST_F(Transcode, HoldsOnlyAFewPicturesAndLeavesNothingOpen)
{
    using Mode = VideoPlan::Mode;
    const MediaFacts facts = factsOf(QStringLiteral("h264_aac.mp4"));
    // Other tests may have run in the same process, so what is open now is the baseline for the
    // comparisons at the end.
    const FFmpeg::Census before = FFmpeg::census();
    // The peaks then cover both runs below, and the higher of the two has to stay within the
    // bound.
    FFmpeg::resetCensusPeaks();
    ASSERT_TRUE(run(request(QStringLiteral("h264_aac.mp4"),
                            plan(Mode::reencode(video("avc1", 160, 90, facts)), VideoPlan::Audio::reencode(64), "public.mpeg-4")),
                    QStringLiteral("held.mp4")));
    ASSERT_TRUE(run(request(QStringLiteral("h264_aac.mp4"),
                            plan(Mode::animatedGIF({160, 10, 10}), VideoPlan::Audio::drop(), "com.compuserve.gif")),
                    QStringLiteral("held.gif")));
    const FFmpeg::Census after = FFmpeg::census();
    // A transcode holds the decoded picture, the filtered one and the last one kept for the end of
    // the track; the GIF road the picture read, the one before it, and the one handed to its palette.
    EXPECT_LE(after.peakFrames - before.liveFrames, 4);
    // All pictures and inputs taken by the two runs must be given back by the time they return.
    EXPECT_EQ(after.liveFrames, before.liveFrames);
    EXPECT_EQ(after.liveInputs, before.liveInputs);
}

// A source is probed once for a conversion: the transcode takes the opening its facts were read from
// (reading ahead within a bound) unless the file changed since, and checks the length of what it
// wrote by the written file's header alone.
TEST_F(Transcode, ProbesTheSourceOnceWithItsFactsAndChecksTheWrittenFileByItsHeader)
{
    using Mode = VideoPlan::Mode;
    // A full copy, a full encode and a sound-only copy: the count of openings must be the same for
    // all of them.
    const std::pair<const char *, std::function<VideoPlan(const MediaFacts &)>> cases[] = {
        {"copied.mp4", [](const MediaFacts &) { return plan(Mode::passthrough(), VideoPlan::Audio::passthrough(), "public.mpeg-4"); }},
        {"encoded.mp4", [](const MediaFacts &f) { return plan(Mode::reencode(video("avc1", 64, 36, f)), VideoPlan::Audio::reencode(64), "public.mpeg-4"); }},
        {"sound.m4a", [](const MediaFacts &) { return plan(Mode::audioOnly(), VideoPlan::Audio::passthrough(), "com.apple.m4a-audio"); }},
    };
    const QString copy = path(QStringLiteral("source.mov"));
    // Works on a copy, because the second half of the test writes to the source.
    ASSERT_TRUE(QFile::copy(mediaPath(QStringLiteral("clip.mov")), copy));
    // Counted up before each use, so that a rewritten source gets a modification time different
    // from the one its facts were read with.
    qint64 rewritten = 1'000'000'000;
    for (const bool changedSinceProbed : {false, true}) {
        for (const auto &[name, makePlan] : cases) {
            const std::string what = std::string(name) + (changedSinceProbed ? ", source changed" : "");
            // Reset before the probe and not just before the run, since the opening made for the
            // facts is part of the count.
            FFmpeg::resetCensusPeaks();
            Request r;
            r.source = QUrl::fromLocalFile(copy);
            r.facts = MediaFacts::probe(r.source).value_or(MediaFacts{});
            r.plan = makePlan(r.facts);
            if (changedSinceProbed) {
                // Written again with the same bytes: another file all the same.
                QFile file(copy);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                const QByteArray first = file.read(1);
                // Puts the first byte back as it was, leaving the content the same. The
                // modification time is set by hand afterwards, so the change does not depend on
                // how finely the file system measures time.
                ASSERT_TRUE(file.seek(0) && file.write(first) == 1);
                ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(++rewritten), QFileDevice::FileModificationTime));
            }
            ASSERT_TRUE(run(r, QString::fromLatin1(name))) << what;
            const FFmpeg::Census census = FFmpeg::census();
            // The source for its facts (and again once it changed), then the written file.
            EXPECT_EQ(census.openings, changedSinceProbed ? 3 : 2) << what;
            // The written file is opened by its header without probing, so it counts as an opening
            // but not as a probed one: 1 of 2 normally, 2 of 3 when the source has to be opened
            // again.
            EXPECT_EQ(census.probedOpenings, changedSinceProbed ? 2 : 1) << what;
            // The request and its facts are still in scope here, so the opening that came with the
            // facts must have been released by the run itself and not by their destruction.
            EXPECT_EQ(census.liveInputs, 0) << what;
        }
    }
}

TEST_F(Transcode, NotesOnWhatIsLeftBehind)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    // The notes are compared as localized text, looked up by the same kind of key rather than
    // spelled out.
    const QString moreSound = localized("note.track.more_sound");
    const QString chapters = localized("note.track.chapters");
    const QString unreadable = localized("note.track.unreadable_sound");
    const MediaFacts twoSound = factsOf(QStringLiteral("two_sound.mp4"));
    struct NoteCase
    {
        const char *what;
        const char *fixture;
        VideoPlan plan;
        // The notes expected, in their exact order.
        QStringList notes;
        int chapters;
    };
    // Two sources of notes meet here: those the plan brings and those the pipeline adds when it
    // leaves something out. In the row with both, the plan already has the note on further sound
    // tracks, which the re-encode causes too, and the result must show it once.
    const NoteCase cases[] = {
        {"a re-encode keeps only the first sound track", "two_sound.mp4",
         plan(Mode::reencode(video("avc1", 160, 90, twoSound)), Audio::reencode(64), "public.mpeg-4"), {moreSound}, 0},
        {"a copy keeps them all", "two_sound.mp4", plan(Mode::passthrough(), Audio::passthrough(), "public.mpeg-4"), {}, 0},
        {"dropped sound needs no note", "two_sound.mp4",
         plan(Mode::reencode(video("avc1", 160, 90, twoSound)), Audio::drop(), "public.mpeg-4"), {}, 0},
        {"the plan's notes come first, each once", "two_sound.mp4",
         plan(Mode::reencode(video("avc1", 160, 90, twoSound)), Audio::reencode(64), "public.mpeg-4", {unreadable, moreSound}),
         {unreadable, moreSound}, 0},
        {"chapters stay with the sound in M4A", "chapters.m4a", plan(Mode::audioOnly(), Audio::passthrough(), "com.apple.m4a-audio"),
         {}, 2},
        {"chapters stay in a movie", "chapters.m4a", plan(Mode::audioOnly(), Audio::reencode(64), "com.apple.quicktime-movie"), {}, 2},
        {"WAV has no chapters", "chapters.m4a", plan(Mode::audioOnly(), Audio::reencode(64), "com.microsoft.waveform-audio"),
         {chapters}, 0},
        {"sound only: no subtitles and no note on them", "two_sound.mp4",
         plan(Mode::audioOnly(), Audio::passthrough(), "com.apple.m4a-audio"), {moreSound}, 0},
    };
    for (const NoteCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("notes-%1").arg(&c - cases);
        const auto output = run(request(QString::fromLatin1(c.fixture), c.plan), name);
        ASSERT_TRUE(output.has_value());
        // Compares whole lists, so an extra note, a repeated one or another order fails.
        EXPECT_EQ(output->droppedTracks, c.notes);
        const ProbedFile probed = Testing::probeFile(path(name));
        EXPECT_EQ(probed.chapters, c.chapters);
        // The subtitle track goes along wherever there is video.
        if (QByteArrayView(c.fixture) == "two_sound.mp4") {
            // two_sound.mp4 has one subtitle track. It must be there in the outputs with video and
            // absent from the sound-only one.
            EXPECT_EQ(probed.ofType(QStringLiteral("subtitle")).size(), std::holds_alternative<Mode::AudioOnly>(c.plan.mode.value) ? 0 : 1);
        }
    }
}

TEST_F(Transcode, MetadataFollowsThePolicy)
{
    using Policy = ConvertRecipe::Metadata;
    // Each row gives a policy, then whether the title and the location must still be in the
    // output.
    const std::tuple<Policy, bool, bool> cases[] = {
        {Policy::keepAll, true, true},
        {Policy::stripLocation, true, false},
        {Policy::stripAll, false, false},
    };
    for (const auto &[policy, title, location] : cases) {
        SCOPED_TRACE(int(policy));
        const QString name = QStringLiteral("meta-%1.m4a").arg(int(policy));
        ASSERT_TRUE(run(request(QStringLiteral("chapters.m4a"),
                                plan(VideoPlan::Mode::audioOnly(), VideoPlan::Audio::passthrough(), "com.apple.m4a-audio"), policy),
                        name));
        const QJsonObject tags = Testing::probeFile(path(name)).tags;
        EXPECT_EQ(tags.contains(u"title"), title);
        // A location can be stored under several keys depending on the container, so each tag is
        // put to isFreeOfLocation instead of looking for one fixed name.
        bool anyLocation = false;
        for (auto it = tags.begin(); it != tags.end(); ++it)
            anyLocation = anyLocation || !isFreeOfLocation(it.key());
        EXPECT_EQ(anyLocation, location);
    }
    // Cover art is metadata too.
    for (const auto &[policy, kept] : {std::pair{Policy::keepAll, true}, std::pair{Policy::stripAll, false}}) {
        const QString name = QStringLiteral("cover-%1.m4a").arg(int(policy));
        ASSERT_TRUE(run(request(QStringLiteral("audio.m4a"),
                                plan(VideoPlan::Mode::audioOnly(), VideoPlan::Audio::passthrough(), "com.apple.m4a-audio"), policy),
                        name));
        const ProbedFile probed = Testing::probeFile(path(name));
        // A cover is stored as an attached picture, which ofType does not list as video; hence the
        // search through all streams here and the empty video list expected below under both
        // policies.
        EXPECT_EQ(std::any_of(probed.streams.begin(), probed.streams.end(), [](const ProbedStream &s) { return s.attachedPicture; }),
                  kept);
        EXPECT_TRUE(probed.ofType(QStringLiteral("video")).isEmpty());
    }
}

TEST_F(Transcode, FLACKeepsSoundFilesWholeAndMixesMoviesDown)
{
    struct FLACCase
    {
        const char *fixture;
        int channels;
        int sampleRate;
        int bits;
    };
    // A sound file keeps its channels, rate and depth, as surround.wav shows with 6 channels and
    // 24 bits. A movie's sound is held to two channels and 16 bits but is not raised to them: the
    // mono phone clip stays mono.
    const FLACCase cases[] = {
        {"audio.flac", 1, 16000, 16},
        {"audio.aiff", 1, 8000, 16},
        {"surround.wav", 6, 8000, 24},
        // A movie's sound: at most two channels, 16 bits.
        {"h264_aac.mp4", 2, 48000, 16},
        {"phone_portrait.mov", 1, 44100, 16},
    };
    for (const FLACCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString name = QStringLiteral("%1.flac").arg(QString::fromLatin1(c.fixture));
        const Request r = request(QString::fromLatin1(c.fixture),
                                  plan(VideoPlan::Mode::audioOnly(), VideoPlan::Audio::reencode(192), "org.xiph.flac"));
        const auto output = run(r, name);
        ASSERT_TRUE(output.has_value());
        const ProbedFile probed = Testing::probeFile(path(name));
        // A single stream: neither the movie's video nor a cover may come along.
        ASSERT_EQ(probed.streams.size(), 1);
        EXPECT_EQ(probed.streams[0].codec, u"flac");
        EXPECT_EQ(probed.streams[0].channels, c.channels);
        EXPECT_EQ(probed.streams[0].sampleRate, c.sampleRate);
        EXPECT_EQ(probed.streams[0].bitsPerSample, c.bits);
        EXPECT_NEAR(probed.durationSeconds, r.facts.durationSeconds, 0.05);
        EXPECT_NEAR(output->durationSeconds, r.facts.durationSeconds, 0.05);
        EXPECT_EQ(output->width, 0);
        EXPECT_EQ(output->byteCount, QFileInfo(path(name)).size());
    }
    // A sound file without a single sample still makes a FLAC file, of no duration.
    Testing::writeFile(path(QStringLiteral("empty.wav")),
                       QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0", 44));
    Request empty = request(QStringLiteral("audio.flac"), plan(VideoPlan::Mode::audioOnly(), VideoPlan::Audio::reencode(192), "org.xiph.flac"));
    // The request was built with the facts of audio.flac, and just its source is exchanged. The
    // facts therefore describe a different file, and the duration of 0 has to come from the sound
    // that was read.
    empty.source = QUrl::fromLocalFile(path(QStringLiteral("empty.wav")));
    const auto nothing = run(empty, QStringLiteral("empty.flac"));
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->durationSeconds, 0);
    // Even without samples the file has its FLAC header.
    EXPECT_GT(nothing->byteCount, 0);

    // A movie whose facts list no sound is written at two channels and 44100 Hz.
    Request unlisted = request(QStringLiteral("prores.mov"),
                               plan(VideoPlan::Mode::audioOnly(), VideoPlan::Audio::reencode(192), "org.xiph.flac"));
    // The sound itself is still in the file, as a mono track. Two channels and 44100 Hz are thus
    // the values used when the facts are silent, and not those of the source.
    unlisted.facts.audioTracks.clear();
    ASSERT_TRUE(run(unlisted, QStringLiteral("unlisted.flac")));
    const ProbedStream stream = Testing::probeFile(path(QStringLiteral("unlisted.flac"))).streams.value(0);
    EXPECT_EQ(stream.channels, 2);
    EXPECT_EQ(stream.sampleRate, 44100);
}

TEST_F(Transcode, StillFrames)
{
    struct StillCase
    {
        const char *what;
        const char *fixture;
        const char *type;
        // Upper bound for the longer side in pixels; without one the picture keeps its shown size.
        std::optional<int> longEdge;
        QSize size;
        const char *codec;
    };
    // A bound of 100 turns 320x180 into 100x56, since 180 x 100 / 320 = 56.25. A bound of 1000 is
    // above the clip's size and changes nothing. The phone clip is stored as 320x180 and comes out
    // upright.
    const StillCase cases[] = {
        {"JPEG at the clip's own size", "h264_aac.mp4", "public.jpeg", std::nullopt, {320, 180}, "mjpeg"},
        {"bounded long edge", "h264_aac.mp4", "public.jpeg", 100, {100, 56}, "mjpeg"},
        {"a bound above the size does not enlarge", "h264_aac.mp4", "public.png", 1000, {320, 180}, "png"},
        {"turned upright", "phone_portrait.mov", "public.jpeg", std::nullopt, {180, 320}, "mjpeg"},
        {"WebP", "h264_aac.mp4", "org.webmproject.webp", std::nullopt, {320, 180}, "webp"},
        {"tone-mapped HDR", "pq.mp4", "public.png", std::nullopt, {160, 90}, "png"},
    };
    for (const StillCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("still-%1").arg(&c - cases);
        Request r = request(QString::fromLatin1(c.fixture),
                            plan(VideoPlan::Mode::posterFrame(0.5), VideoPlan::Audio::drop(), c.type));
        r.stillLongEdge = c.longEdge;
        const auto output = run(r, name);
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(QSize(output->width, output->height), c.size);
        // A still has no duration, although its source has one.
        EXPECT_EQ(output->durationSeconds, 0);
        EXPECT_EQ(output->byteCount, QFileInfo(path(name)).size());
        // ffprobe reads an image file as a single video stream, so the codec and the size can be
        // checked as for a clip.
        const ProbedStream stream = Testing::probeFile(path(name)).streams.value(0);
        EXPECT_EQ(stream.codec, QString::fromLatin1(c.codec));
        EXPECT_EQ(QSize(stream.width, stream.height), c.size);
    }

    // Quality: a lower quality gives a smaller JPEG.
    Request low = request(QStringLiteral("h264_aac.mp4"), plan(VideoPlan::Mode::posterFrame(0.5), VideoPlan::Audio::drop(), "public.jpeg"));
    low.stillQuality = 0.2;
    // A copy of the other request, so that the quality is the one thing that differs between the
    // two files.
    Request high = low;
    high.stillQuality = std::nullopt;
    ASSERT_TRUE(run(low, QStringLiteral("low.jpg")));
    ASSERT_TRUE(run(high, QStringLiteral("default.jpg")));
    EXPECT_LT(QFileInfo(path(QStringLiteral("low.jpg"))).size(), QFileInfo(path(QStringLiteral("default.jpg"))).size());

    // A clip whose first pictures are flat gives a picture that is not.
    ASSERT_TRUE(run(request(QStringLiteral("late_picture.mp4"),
                            plan(VideoPlan::Mode::posterFrame(0.0), VideoPlan::Audio::drop(), "public.png")),
                    QStringLiteral("late.png")));
    // The picture asked for is at 0.0 s, where this clip is flat, so the pipeline has to move on
    // to a later one.
    EXPECT_FALSE(isBlankFrame(QImage(path(QStringLiteral("late.png")))));
}

TEST_F(Transcode, BlankFrames)
{
    QImage flat(64, 48, QImage::Format_RGB32);
    flat.fill(QColor(20, 20, 20));
    // Dark grey and white both count as blank: what matters is that the picture is uniform, not
    // that it is dark.
    EXPECT_TRUE(isBlankFrame(flat));
    flat.fill(Qt::white);
    EXPECT_TRUE(isBlankFrame(flat));
    // The upper 24 of 48 rows turn black while the rest stay white. Two large flat areas are
    // enough for a picture not to be blank.
    QImage split = flat;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 64; ++x)
            split.setPixel(x, y, qRgb(0, 0, 0));
    EXPECT_FALSE(isBlankFrame(split));
}

TEST_F(Transcode, AnimatedGIFs)
{
    struct GIFCase
    {
        const char *what;
        const char *fixture;
        VideoPlan::GIF gif;
        QSize size;
        int frames;
        // The length in seconds the clip was cut to, or nothing when it fitted within the maximum.
        std::optional<int> shortened;
    };
    // The three numbers of a GIF plan are its width, its frames per second and its longest
    // duration in seconds. The height follows from the shown shape: 160 wide gives 90 for 320x180,
    // and 90 wide gives 160 for the upright phone clip. With a maximum of 1 s at 10 fps the longer
    // clip ends after 10 frames.
    const GIFCase cases[] = {
        {"a one-second clip at 10 fps", "h264_aac.mp4", {160, 10, 10}, {160, 90}, 10, std::nullopt},
        {"5 fps", "h264_aac.mp4", {160, 5, 10}, {160, 90}, 5, std::nullopt},
        {"cut to its maximum length", "late_picture.mp4", {80, 10, 1}, {80, 45}, 10, 1},
        {"turned upright", "phone_portrait.mov", {90, 10, 10}, {90, 160}, 10, std::nullopt},
    };
    for (const GIFCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("gif-%1.gif").arg(&c - cases);
        QList<double> progress;
        const Request r = request(QString::fromLatin1(c.fixture),
                                  plan(VideoPlan::Mode::animatedGIF(c.gif), VideoPlan::Audio::drop(), "com.compuserve.gif"));
        const auto output = run(r, name, [&](double f) { progress.append(f); });
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(QSize(output->width, output->height), c.size);
        EXPECT_EQ(output->shortenedToSeconds, c.shortened);
        // The shorter of the clip's length and the maximum, so the cut clip reports 1 s.
        EXPECT_DOUBLE_EQ(output->durationSeconds, std::min(r.facts.durationSeconds, double(c.gif.maximumSeconds)));
        const ProbedFile probed = Testing::probeFile(path(name), true);
        const ProbedStream stream = probed.streams.value(0);
        EXPECT_EQ(stream.codec, u"gif");
        EXPECT_EQ(QSize(stream.width, stream.height), c.size);
        // GIF counts delays in hundredths of a second: at 10 fps a frame takes 10 of them and 10
        // frames make 1 s. The tolerance below is just over one such unit.
        EXPECT_EQ(stream.frames, c.frames);
        // Each frame shows for 1 / fps.
        EXPECT_NEAR(probed.durationSeconds, double(c.frames) / c.gif.framesPerSecond, 0.011);
        // Progress is reported once for each frame, and the last report must be exactly the end.
        ASSERT_EQ(progress.size(), c.frames);
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    }

    // A clip far wider than tall keeps its shape: 4098x4 at 480 wide is 480x1, never stretched.
    ASSERT_EQ(Testing::makeClips(m_dir.path(),
                                 {{QStringLiteral("wide.mp4"),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=4098x4:rate=10:duration=1")},
                                   {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                    QStringLiteral("yuv420p")}}}),
              QStringList());
    Request wide = request(QStringLiteral("h264_aac.mp4"),
                           plan(VideoPlan::Mode::animatedGIF({480, 10, 10}), VideoPlan::Audio::drop(), "com.compuserve.gif"));
    wide.source = QUrl::fromLocalFile(path(QStringLiteral("wide.mp4")));
    // request() reads facts for fixtures only, so the clip made here is probed separately and its
    // facts put in place of the borrowed ones.
    const auto facts = MediaFacts::probe(wide.source);
    ASSERT_TRUE(facts.has_value());
    wide.facts = *facts;
    const auto output = run(wide, QStringLiteral("wide.gif"));
    ASSERT_TRUE(output.has_value());
    // The true height would be 4 x 480 / 4098 = 0.47, which rounds to 0. It must be held at 1, as
    // a picture without rows cannot be written.
    EXPECT_EQ(QSize(output->width, output->height), QSize(480, 1));
    const ProbedStream stream = Testing::probeFile(path(QStringLiteral("wide.gif"))).streams.value(0);
    EXPECT_EQ(QSize(stream.width, stream.height), QSize(480, 1));
}

TEST_F(Transcode, Failures)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    // Serves the plans of all rows, whatever their fixture; a plan's video part takes nothing but
    // the transform from it.
    const MediaFacts h264 = factsOf(QStringLiteral("h264_aac.mp4"));
    struct FailureCase
    {
        const char *what;
        const char *fixture;
        VideoPlan plan;
        Failure failure;
        // False demands that no file is there after the failure. True just drops that demand: the
        // loop does not check that a file was left.
        bool leavesFile;
    };
    // The rows without a file fail before any output is begun, or on a road that leaves none
    // behind. The others get as far as the muxer, which has opened its file by the time the
    // missing track or the unsuitable codec is found.
    const FailureCase cases[] = {
        {"protected", "protected.mp4", plan(Mode::reencode(video("avc1", 160, 90, h264)), Audio::drop(), "public.mpeg-4"),
         Failure::drmProtected(), false},
        {"sound of a silent file", "hevc.mp4", plan(Mode::audioOnly(), Audio::reencode(128), "com.apple.m4a-audio"),
         Failure::noAudioTrack(), true},
        {"FLAC of a silent file", "hevc.mp4", plan(Mode::audioOnly(), Audio::reencode(128), "org.xiph.flac"),
         Failure::noAudioTrack(), false},
        {"video of a sound file", "sound_only.mp4", plan(Mode::reencode(video("avc1", 160, 90, h264)), Audio::drop(), "public.mpeg-4"),
         Failure::noVideoTrack(), true},
        {"GIF of a sound file", "sound_only.mp4", plan(Mode::animatedGIF({160, 10, 10}), Audio::drop(), "com.compuserve.gif"),
         Failure::noVideoTrack(), false},
        {"still of an undecodable clip", "undecodable.mp4", plan(Mode::posterFrame(0.5), Audio::drop(), "public.jpeg"),
         Failure::undecodable(QStringLiteral("MPEG-4 Part 2")), false},
        {"a container nothing writes", "h264_aac.mp4", plan(Mode::audioOnly(), Audio::reencode(128), "public.mp3"),
         Failure::unwritable(), false},
        {"ProRes cannot go into MP4", "prores.mov", plan(Mode::passthrough(), Audio::drop(), "public.mpeg-4"),
         Failure::unwritable(), true},
        {"an image type nothing writes", "h264_aac.mp4", plan(Mode::posterFrame(0.5), Audio::drop(), "com.example.nothing"),
         Failure::unwritable(), false},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("failed-%1").arg(&c - cases);
        const auto output = run(request(QString::fromLatin1(c.fixture), c.plan), name);
        ASSERT_FALSE(output.has_value());
        // Compares the details too, so an undecodable clip must name its codec in the readable
        // form shown in the table.
        EXPECT_EQ(output.error(), c.failure);
        if (!c.leavesFile) {
            EXPECT_FALSE(QFileInfo::exists(path(name)));
        }
    }
    // Pictures that never decode: the pump finds nothing to encode and names the codec.
    {
        QByteArray bytes = Testing::readFile(mediaPath(QStringLiteral("mjpeg.mov")));
        // ffprobe lists the byte position and the size of each packet. Each is overwritten with as
        // many zero bytes, so the container's offsets and sizes still hold and only the pictures
        // are spoiled.
        const QJsonObject packets = Testing::ffprobe(mediaPath(QStringLiteral("mjpeg.mov")),
                                                     {QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_packets")});
        for (const QJsonValue &packet : packets[u"packets"].toArray())
            bytes.replace(qint64(Testing::jsonNumber(packet[u"pos"])), qint64(Testing::jsonNumber(packet[u"size"])),
                          QByteArray(qint64(Testing::jsonNumber(packet[u"size"])), '\0'));
        Testing::writeFile(path(QStringLiteral("blank.mov")), bytes);
        Request blank = request(QStringLiteral("mjpeg.mov"),
                                plan(Mode::reencode(video("avc1", 160, 90, h264)), Audio::drop(), "public.mpeg-4"));
        // The facts still come from the intact file and call the video decodable. The failure must
        // therefore come from the conversion and not from a check of the facts.
        blank.source = QUrl::fromLocalFile(path(QStringLiteral("blank.mov")));
        EXPECT_EQ(run(blank, QStringLiteral("blank.mp4")).error(), Failure::undecodable(QStringLiteral("Motion JPEG")));
    }
    // A file gone since it was probed.
    Request gone = request(QStringLiteral("h264_aac.mp4"), plan(Mode::passthrough(), Audio::passthrough(), "public.mpeg-4"));
    gone.source = QUrl::fromLocalFile(path(QStringLiteral("gone.mp4")));
    // The facts are valid, so nothing but opening the source can reveal that it is missing.
    EXPECT_EQ(run(gone, QStringLiteral("gone-out.mp4")).error(), Failure::unreadable());
}

// Copied sound is decoded all the same, to find a source whose sound breaks off while its
// container is whole: a copy would carry the broken samples on. Samples that fail before any
// decoded are a decoder finding its feet.
TEST_F(Transcode, CopiedSoundThatStopsDecodingFailsAsDamaged)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    const QString source = mediaPath(QStringLiteral("h264_aac.mp4"));
    const QByteArray whole = Testing::readFile(source);
    const QJsonArray packets = Testing::ffprobe(source, {QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                                                         QStringLiteral("-show_packets")})[u"packets"].toArray();
    // Enough packets that the middle, the last and the first three are clearly apart.
    ASSERT_GE(packets.size(), 40);
    struct Case
    {
        const char *what;
        qsizetype from; // the first garbled sound sample
        qsizetype to;   // one past the last
        bool damaged;
    };
    // One bad sample is enough once sound has been decoded, even if good samples follow or it is
    // the very last. The first three fail before anything has been decoded and are forgiven. The
    // last row changes nothing and shows that the unharmed clip passes.
    const Case cases[] = {
        {"from halfway to the end", packets.size() / 2, packets.size(), true},
        {"the last sample", packets.size() - 1, packets.size(), true},
        {"one sample in the middle", packets.size() / 2, packets.size() / 2 + 1, true},
        {"the first samples", 0, 3, false},
        {"none", 0, 0, false},
    };
    // Both tracks are copied, so any decoding of the sound is done purely as a check.
    const VideoPlan copy = plan(Mode::passthrough(), Audio::passthrough(), "public.mpeg-4");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = whole;
        for (qsizetype i = c.from; i < c.to; ++i) {
            const QJsonValue packet = packets[i];
            const qint64 size = qint64(Testing::jsonNumber(packet[u"size"]));
            // The replacement has the same size, so the container stays intact and no other packet
            // moves.
            bytes.replace(qint64(Testing::jsonNumber(packet[u"pos"])), size, QByteArray(size, '\0'));
        }
        const QString name = QStringLiteral("garbled-%1").arg(&c - cases);
        Testing::writeFile(path(name + QStringLiteral(".mp4")), bytes);
        Request garbled = request(QStringLiteral("h264_aac.mp4"), copy);
        // The request keeps the facts of the unharmed fixture; the damage has to be found while
        // copying.
        garbled.source = QUrl::fromLocalFile(path(name + QStringLiteral(".mp4")));
        const auto output = run(garbled, name + QStringLiteral("-out.mp4"));
        if (c.damaged) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error(), Failure::damaged());
        } else {
            EXPECT_TRUE(output.has_value()) << "failure " << output.error().value.index();
        }
    }
}

TEST_F(Transcode, ProgressRisesToOneAndAStopEndsTheWork)
{
    using Mode = VideoPlan::Mode;
    const MediaFacts facts = factsOf(QStringLiteral("h264_aac.mp4"));
    const Request r = request(QStringLiteral("h264_aac.mp4"),
                              plan(Mode::reencode(video("avc1", 320, 180, facts)), VideoPlan::Audio::passthrough(), "public.mpeg-4"));
    QList<double> progress;
    // The callback runs during the conversion and appends to a local list, which is read once run
    // has returned.
    ASSERT_TRUE(run(r, QStringLiteral("progress.mp4"), [&](double f) { progress.append(f); }));
    ASSERT_GE(progress.size(), 10);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // Reports closer than 0.005 apart are held back, which limits a long clip to about 200 of
    // them. The last step is left out of the loop, because the final 1.0 is sent however near the
    // previous report was.
    for (qsizetype i = 1; i + 1 < progress.size(); ++i)
        EXPECT_GE(progress[i] - progress[i - 1], 0.005);

    for (const VideoPlan &stopped : {r.plan, plan(Mode::animatedGIF({160, 10, 10}), VideoPlan::Audio::drop(), "com.compuserve.gif"),
                                     plan(Mode::audioOnly(), VideoPlan::Audio::reencode(128), "org.xiph.flac")}) {
        // A stop cannot be taken back, so each plan gets a source of its own.
        std::stop_source stop;
        Request again = r;
        again.plan = stopped;
        int calls = 0;
        // The stop is asked for from within the second report, while the work is under way.
        const auto cancelled = run(again, QStringLiteral("stopped"), [&](double) {
            if (++calls == 2)
                stop.request_stop();
        }, stop.get_token());
        if (stopped.container == u"org.xiph.flac") {
            // FLAC reports no progress; a stop asked before it starts ends it at once.
            std::stop_source early;
            early.request_stop();
            EXPECT_EQ(run(again, QStringLiteral("stopped"), {}, early.get_token()).error(), Failure::cancelled());
            continue;
        }
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error(), Failure::cancelled());
        // No further report may arrive after the stop, so the count stays at 2.
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(Transcode, OneFrameClipsToHEVCGetValidTimesAfterOtherEncodes)
{
    if (!hasEncoder("libx265"))
        GTEST_SKIP() << "no HEVC encoder";
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    // The HEVC encoder keeps state between encodes of one process: a one-frame clip after longer
    // clips must still be written with decode times no later than its presentation times.
    for (int round = 0; round < 3; ++round) {
        // Three rounds, each with a longer encode before the one-frame clip, so that the clip
        // meets an encoder that has been used before.
        SCOPED_TRACE(round);
        const QString longer = QStringLiteral("longer%1.mp4").arg(round);
        ASSERT_TRUE(run(request(QStringLiteral("h264_aac.mp4"),
                                plan(Mode::reencode(video("hvc1", 160, 90, factsOf(QStringLiteral("h264_aac.mp4")))),
                                     Audio::drop(), "public.mpeg-4")),
                        longer));
        const QString name = QStringLiteral("one%1.mp4").arg(round);
        const auto output = run(request(QStringLiteral("one_frame.mp4"),
                                        plan(Mode::reencode(video("hvc1", 64, 36, factsOf(QStringLiteral("one_frame.mp4")))),
                                             Audio::drop(), "public.mpeg-4")),
                                name);
        ASSERT_TRUE(output.has_value());
        const QJsonArray packets = Testing::ffprobe(path(name), {QStringLiteral("-show_packets")})[u"packets"].toArray();
        ASSERT_EQ(packets.size(), 1);
        // A single picture has none to be reordered with, so its decode time and its presentation
        // time must be equal.
        EXPECT_EQ(Testing::jsonNumber(packets[0][u"dts"]), Testing::jsonNumber(packets[0][u"pts"]));
        EXPECT_EQ(Testing::probeFile(path(name), true).ofType(QStringLiteral("video")).value(0).frames, 1);
    }
}

TEST_F(Transcode, MetadataPoliciesHoldForEveryContainer)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    using Policy = ConvertRecipe::Metadata;
    struct Output
    {
        const char *name;
        VideoPlan plan;
        bool tracksNamed; // the container carries track names (handlers)
    };
    const MediaFacts facts = factsOf(QStringLiteral("tagged.mov"));
    const Output outputs[] = {
        {"copy.mp4", plan(Mode::passthrough(), Audio::passthrough(), "public.mpeg-4"), true},
        {"small.mov", plan(Mode::reencode(video("avc1", 32, 18, facts)), Audio::reencode(32), "com.apple.quicktime-movie"), true},
        {"sound.m4a", plan(Mode::audioOnly(), Audio::reencode(32), "com.apple.m4a-audio"), true},
        {"sound.flac", plan(Mode::audioOnly(), Audio::reencode(0), "org.xiph.flac"), false},
    };
    // These tags describe the MP4 or QuickTime file type itself and ffprobe lists them beside the
    // real metadata. They are part of the format and may remain when everything is stripped.
    const QStringList structural = {QStringLiteral("major_brand"), QStringLiteral("minor_version"),
                                    QStringLiteral("compatible_brands")};
    const QString make = QStringLiteral("com.apple.quicktime.make");
    const QString location = QStringLiteral("com.apple.quicktime.location.iso6709");
    for (const Policy policy : {Policy::keepAll, Policy::stripLocation, Policy::stripAll}) {
        for (const Output &o : outputs) {
            // The policy's name comes first, as in keepAll-copy.mp4. The exiftool check at the end
            // relies on these names.
            const QString name = Tamble::name(policy) + u'-' + QLatin1StringView(o.name);
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(run(request(QStringLiteral("tagged.mov"), o.plan, policy), name));
            const QJsonObject probed = Testing::ffprobe(path(name), {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
            QHash<QString, QString> tags; // keys in lower case: FLAC's comments are not case-sensitive
            const QJsonObject formatTags = probed[u"format"][u"tags"].toObject();
            for (auto it = formatTags.begin(); it != formatTags.end(); ++it)
                tags.insert(it.key().toLower(), it.value().toString());
            QStringList handlers;
            // The encoder's name can be written for the file or for a single stream, so both
            // places are searched.
            bool encoderTag = tags.contains(QStringLiteral("encoder"));
            for (const QJsonValue &stream : probed[u"streams"].toArray()) {
                handlers.append(stream[u"tags"][u"handler_name"].toString());
                encoderTag = encoderTag || stream[u"tags"].toObject().contains(QStringLiteral("encoder"));
            }
            // With everything stripped, the camera's name for its sound track has to go too, as it
            // is metadata kept in the track and not in the file's tags. The checks after this
            // block are for the policies that keep tags.
            if (policy == Policy::stripAll) {
                for (const QString &key : tags.keys())
                    EXPECT_TRUE(structural.contains(key)) << key.toStdString();
                EXPECT_FALSE(encoderTag);
                EXPECT_FALSE(handlers.contains(QStringLiteral("Camera Sound")));
                continue;
            }
            EXPECT_EQ(tags.value(QStringLiteral("title")), QStringLiteral("Harbour"));
            EXPECT_EQ(tags.value(make), QStringLiteral("Acme"));
            EXPECT_EQ(tags.value(QStringLiteral("com.apple.quicktime.model")), QStringLiteral("Cam 1"));
            EXPECT_EQ(tags.value(QStringLiteral("com.apple.quicktime.creationdate")), QStringLiteral("2024-03-07T10:11:12+0100"));
            // Removing the location must leave the title, make, model and creation date untouched;
            // the checks above run for both remaining policies.
            EXPECT_EQ(tags.contains(location), policy == Policy::keepAll);
            if (o.tracksNamed) {
                EXPECT_TRUE(handlers.contains(QStringLiteral("Camera Sound"))) << handlers.join(u',').toStdString();
            }
        }
    }
    // exiftool reads the camera's keys where a phone's library would.
    const auto read = Testing::Images::exiftool({path(QStringLiteral("keepAll-copy.mp4")), path(QStringLiteral("stripAll-copy.mp4"))});
    // One entry is expected per file. With any other number, the checks by this second reader are
    // passed over.
    if (read.size() == 2) {
        EXPECT_EQ(read[0][u"Keys:Make"].toString(), QStringLiteral("Acme"));
        EXPECT_TRUE(read[0].contains(QStringLiteral("Keys:GPSCoordinates")));
        EXPECT_FALSE(read[1].contains(QStringLiteral("Keys:Make")));
        EXPECT_FALSE(read[1].contains(QStringLiteral("Keys:Encoder")));
    }
}
