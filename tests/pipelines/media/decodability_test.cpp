#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/video_pipeline.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using VideoPipeline::Failure;

namespace {

QString mediaPath(const QString &name)
{
    return Testing::fixturePath(QStringLiteral("media/") + name);
}

// The first video stream of a file, opened the way the probe opens it.
struct Opened
{
    FFmpeg::Input input;
    int stream = -1;
};

Opened open(const QString &path)
{
    Opened opened{FFmpeg::openInput(path)};
    if (opened.input)
        opened.stream = av_find_best_stream(opened.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return opened;
}

// A copy of a file with every sample of its first video stream blanked.
QString blankedCopy(const QString &source, const QTemporaryDir &dir)
{
    Opened opened = open(source);
    EXPECT_TRUE(opened.input && opened.stream >= 0);
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    FFmpeg::Packet packet = FFmpeg::makePacket();
    int blanked = 0;
    while (av_read_frame(opened.input.get(), packet.get()) >= 0) {
        if (packet->stream_index == opened.stream && packet->pos >= 0) {
            bytes.replace(packet->pos, packet->size, QByteArray(packet->size, '\0'));
            ++blanked;
        }
        av_packet_unref(packet.get());
    }
    EXPECT_GT(blanked, 0);
    const QString target = dir.filePath(QStringLiteral("blank-") + QFileInfo(source).fileName());
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return target;
}

bool trial(const QString &path)
{
    Opened opened = open(path);
    return opened.input && VideoPipeline::canDecodeFrames(opened.input.get(), opened.stream);
}

} // namespace

TEST(Decodability, TrialDecode)
{
    QTemporaryDir dir;
    const std::pair<QString, bool> cases[] = {
        {mediaPath(QStringLiteral("h264_aac.mp4")), true},
        {mediaPath(QStringLiteral("mjpeg.mov")), true},
        {mediaPath(QStringLiteral("prores.mov")), true},
        // Samples 1 to 4 carry no picture, the fifth does.
        {mediaPath(QStringLiteral("late_picture.mp4")), true},
        // Samples 1 to 8 carry none: the ninth is never tried.
        {mediaPath(QStringLiteral("undecodable.mp4")), false},
        // Three samples, none with a picture.
        {blankedCopy(mediaPath(QStringLiteral("mjpeg.mov")), dir), false},
    };
    for (const auto &[path, decodes] : cases)
        EXPECT_EQ(trial(path), decodes) << path.toStdString();

    Opened opened = open(mediaPath(QStringLiteral("h264_aac.mp4")));
    EXPECT_FALSE(VideoPipeline::canDecodeFrames(opened.input.get(), 7));
    EXPECT_FALSE(VideoPipeline::canDecodeFrames(opened.input.get(), -1));
    EXPECT_FALSE(VideoPipeline::canDecodeFrames(nullptr, 0));
}

TEST(Decodability, Requirement)
{
    QTemporaryDir dir;
    const auto url = [](const QString &path) { return QUrl::fromLocalFile(path); };
    MediaFacts mpeg4;
    mpeg4.videoCodec = QStringLiteral("mp4v");
    MediaFacts hevc;
    hevc.videoCodec = QStringLiteral("hvc1");
    MediaFacts none;

    EXPECT_TRUE(VideoPipeline::requireDecodableVideo(url(mediaPath(QStringLiteral("late_picture.mp4"))), mpeg4));
    EXPECT_EQ(VideoPipeline::requireDecodableVideo(url(mediaPath(QStringLiteral("undecodable.mp4"))), mpeg4),
              std::unexpected(Failure::undecodable(QStringLiteral("MPEG-4 Part 2"))));
    EXPECT_EQ(VideoPipeline::requireDecodableVideo(url(blankedCopy(mediaPath(QStringLiteral("hevc.mp4")), dir)), hevc),
              std::unexpected(Failure::undecodable(std::nullopt)));
    EXPECT_EQ(VideoPipeline::requireDecodableVideo(url(mediaPath(QStringLiteral("sound_only.mp4"))), none),
              std::unexpected(Failure::noVideoTrack()));
    // Cover art is no video track.
    EXPECT_EQ(VideoPipeline::requireDecodableVideo(url(mediaPath(QStringLiteral("audio.m4a"))), none),
              std::unexpected(Failure::noVideoTrack()));
    EXPECT_EQ(VideoPipeline::requireDecodableVideo(url(dir.filePath(QStringLiteral("gone.mp4"))), none),
              std::unexpected(Failure::unreadable()));
}

// The check of a written file: it opens with a length, and its shown track decodes into a picture
// (video) or it holds sound (sound only). Each case opens the file once, by its header where that
// describes the file, and holds at most one decoded picture.
TEST(Decodability, WrittenFilesPlayWhenTheyOpenWithALengthAndTheirPictureDecodes)
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie\n");
    text.close();
    struct Case
    {
        QString path;
        bool soundOnly;
        bool playable;
        int probed; // openings that read ahead: files whose header leaves their length unstated
    };
    const Case cases[] = {
        {mediaPath(QStringLiteral("h264_aac.mp4")), false, true, 0},
        {mediaPath(QStringLiteral("hevc.mp4")), false, true, 0},
        {mediaPath(QStringLiteral("prores.mov")), false, true, 0},
        {blankedCopy(mediaPath(QStringLiteral("h264_aac.mp4")), dir), false, false, 0},
        {mediaPath(QStringLiteral("undecodable.mp4")), false, false, 0},
        {mediaPath(QStringLiteral("tone.m4a")), true, true, 0},
        {mediaPath(QStringLiteral("audio.flac")), true, true, 0},
        {mediaPath(QStringLiteral("surround.wav")), true, true, 0},
        {mediaPath(QStringLiteral("sound_only.mp4")), false, false, 0},
        {mediaPath(QStringLiteral("truncated.mp4")), false, false, 0},
        {dir.filePath(QStringLiteral("notes.mp4")), false, false, 0},
        {dir.filePath(QStringLiteral("gone.mp4")), true, false, 0},
    };
    for (const Case &c : cases) {
        FFmpeg::resetCensusPeaks();
        EXPECT_EQ(VideoPipeline::isPlayableOutput(c.path, c.soundOnly), c.playable) << c.path.toStdString();
        const FFmpeg::Census census = FFmpeg::census();
        EXPECT_LE(census.openings, 1) << c.path.toStdString();
        EXPECT_EQ(census.probedOpenings, c.probed) << c.path.toStdString();
        EXPECT_LE(census.peakFrames, 1) << c.path.toStdString();
        EXPECT_EQ(census.liveInputs, 0);
    }
}

// A copied track's first sample is decoded while the file is written; the check of the written file
// takes that picture as proof where the file holds those very bytes, and decodes otherwise.
TEST(Decodability, AWrittenCopyIsProvenByTheSampleDecodedWhileWritingOnlyWhileItHoldsThoseBytes)
{
    QTemporaryDir dir;
    VideoPipeline::Request request;
    request.source = QUrl::fromLocalFile(mediaPath(QStringLiteral("h264_aac.mp4")));
    request.facts = MediaFacts::probe(request.source).value_or(MediaFacts());
    request.plan = {VideoPlan::Mode::passthrough(), VideoPlan::Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}};
    const QString path = dir.filePath(QStringLiteral("copy.mp4"));
    const auto write = [&] {
        QFile::remove(path);
        return VideoPipeline::transcode(request, VideoPipeline::Sink::file(path), {}).has_value();
    };

    ASSERT_TRUE(write());
    FFmpeg::resetCensusPeaks();
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));
    EXPECT_EQ(FFmpeg::census().peakFrames, 0) << "no picture decoded again";
    // The proof is taken by the check it was kept for: a later check decodes.
    FFmpeg::resetCensusPeaks();
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));
    EXPECT_EQ(FFmpeg::census().peakFrames, 1);

    // Samples that are no longer the ones decoded are tried afresh, and fail where they hold no picture.
    ASSERT_TRUE(write());
    const QString blank = blankedCopy(path, dir);
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(blank, path));
    EXPECT_FALSE(VideoPipeline::isPlayableOutput(path, false));

    // A re-encode keeps nothing: its check decodes.
    request.plan = {VideoPlan::Mode::reencode({QStringLiteral("avc1"), 160, 90, std::nullopt, false, {}}),
                    VideoPlan::Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}};
    ASSERT_TRUE(write());
    FFmpeg::resetCensusPeaks();
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));
    EXPECT_EQ(FFmpeg::census().peakFrames, 1);
}

// A source that a copy follows at once has its first picture decoded while it is probed; the copy
// then decodes no picture of its own, nor does its check, unless the copy no longer starts with the
// bytes that were decoded.
TEST(Decodability, ASourceProvenWhileItIsProbedIsCopiedAndCheckedWithoutDecodingWhileItHoldsThoseBytes)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mp4"));
    ASSERT_TRUE(QFile::copy(mediaPath(QStringLiteral("h264_aac.mp4")), source));
    const QUrl url = QUrl::fromLocalFile(source);
    VideoPipeline::Request request;
    request.source = url;
    request.plan = {VideoPlan::Mode::passthrough(), VideoPlan::Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}};
    const QString path = dir.filePath(QStringLiteral("copy.mp4"));
    // The most pictures alive at once while the copy is written.
    const auto copy = [&] {
        QFile::remove(path);
        FFmpeg::resetCensusPeaks();
        EXPECT_TRUE(VideoPipeline::transcode(request, VideoPipeline::Sink::file(path), {}).has_value());
        return FFmpeg::census().peakFrames;
    };

    const QHash<QUrl, MediaFacts> plain = MediaFacts::probeAll({url});
    request.facts = plain.value(url);
    const int unproven = copy();
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));

    const QHash<QUrl, MediaFacts> proven = MediaFacts::probeAll({url}, {url});
    ASSERT_TRUE(proven.contains(url));
    EXPECT_EQ(proven.value(url), plain.value(url)) << "the proof changes no fact";
    EXPECT_EQ(copy(), unproven - 1) << "the copy decodes no picture beside the copying";
    FFmpeg::resetCensusPeaks();
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));
    EXPECT_EQ(FFmpeg::census().peakFrames, 0) << "nor does its check";

    // A source replaced after its probe: the proof is of other bytes and stands for nothing.
    (void)MediaFacts::probeAll({url}, {url});
    ASSERT_TRUE(QFile::remove(source) && QFile::copy(mediaPath(QStringLiteral("ten_seconds.mp4")), source));
    request.facts = MediaFacts::probe(url).value_or(MediaFacts());
    EXPECT_EQ(copy(), unproven);
    EXPECT_TRUE(VideoPipeline::isPlayableOutput(path, false));
}

TEST(Decodability, CodecNamedByAnUndecodableFailure)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("avc1"), std::nullopt},
        {QStringLiteral("avc3"), std::nullopt},
        {QStringLiteral("hvc1"), std::nullopt},
        {QStringLiteral("hev1"), std::nullopt},
        {QStringLiteral("muxa"), QStringLiteral("HEVC with alpha")},
        {QStringLiteral("apch"), QStringLiteral("ProRes 422 HQ")},
        {QStringLiteral(" xvid"), QStringLiteral("XVID")},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(VideoPipeline::undecodableCodecName(code), name) << code.value_or(QStringLiteral("none")).toStdString();
}
