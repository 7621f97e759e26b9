/*
 * Holds the facts that MediaFacts reads from media files against a second reading of the same
 * files by the ffprobe command line, and against values written out here. Small helpers turn
 * ffprobe's JSON into the types the facts use, and a table adds the codec codes and the protection
 * expected of each fixture. Other tests cover the choice among several video tracks, input that
 * yields no facts, probing many files at once, and which demuxer opens a file. The FFmpeg census
 * counts for the whole process, so its peaks are reset right before the run they should measure.
 */
#include "media-part/video/ffmpeg_support.h"
#include "pipelines/media/media_facts.h"
#include "support/ffprobe.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace Tamble;

namespace {

QString mediaPath(const QString &name)
{
    return Testing::fixturePath(QStringLiteral("media/") + name);
}

using Testing::ffprobe;
using Testing::rational;

double number(const QJsonValue &value)
{
    return Testing::jsonNumber(value);
}

// Cover art and timed thumbnails show up in ffprobe as video streams, told apart by their
// disposition flags. A missing flag reads as 0, so a stream without a disposition counts as real
// video.
bool isPicture(const QJsonObject &stream)
{
    const QJsonObject disposition = stream[u"disposition"].toObject();
    return disposition[u"attached_pic"].toInt() || disposition[u"timed_thumbnails"].toInt();
}

// The a, b, c, d, tx, ty of ffprobe's printed display matrix; identity without one.
AffineTransform transformOf(const QJsonObject &stream)
{
    // Side data can hold entries of other kinds; those have no displaymatrix, read as an empty
    // string and are passed over.
    for (const QJsonValue &entry : stream[u"side_data_list"].toArray()) {
        const QString matrix = entry.toObject()[u"displaymatrix"].toString();
        if (matrix.isEmpty())
            continue;
        QList<double> values;
        for (const QString &line : matrix.split(u'\n', Qt::SkipEmptyParts)) {
            // A printed row is an offset, a colon and three numbers. Cutting at the colon keeps
            // the offset from being taken for a value.
            const QStringList fields = line.section(u':', 1).split(u' ', Qt::SkipEmptyParts);
            for (const QString &field : fields)
                values.append(field.toDouble());
        }
        // The nine values run a, b, u, c, d, v, tx, ty, w. The six kept are 16.16 fixed point,
        // hence the division by 65536; indices 2, 5 and 8 are the projective column and are left
        // out. A quarter turn of a 320x180 picture prints 0 65536 0, -65536 0 0, 11796480 0
        // 1073741824 and gives {0, 1, -1, 0, 180, 0}.
        if (values.size() == 9)
            return {values[0] / 65536, values[1] / 65536, values[3] / 65536, values[4] / 65536, values[6] / 65536,
                    values[7] / 65536};
    }
    return {};
}

// Degrees as ffprobe prints them, possibly negative; callers must allow for the sign. Without a
// display matrix there is no rotation entry and the result is 0.
int rotationOf(const QJsonObject &stream)
{
    for (const QJsonValue &entry : stream[u"side_data_list"].toArray()) {
        if (entry.toObject().contains(u"rotation"))
            return entry.toObject()[u"rotation"].toInt();
    }
    return 0;
}

// What a fixture must yield beyond ffprobe's own report. audioCodecs has one code per readable
// sound track in stream order, and an empty videoCodec stands for a file without a video track.
struct Row
{
    const char *file;
    std::optional<QString> videoCodec;
    QStringList audioCodecs;
    bool isProtected = false;
};

class MediaProbe : public ::testing::Test
{
protected:
    // Runs once before the first test. A skip here skips the whole suite, including the tests that
    // do not call ffprobe themselves.
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_SKIP() << "ffprobe is not installed";
    }
};

// Whether the first 8 samples of a stream give ffprobe a decoded picture.
bool ffprobeDecodes(const QString &path, int streamIndex)
{
    // -count_frames makes ffprobe decode what it reads and report the number of pictures in
    // nb_read_frames. The interval %+#8 ends the reading after 8 packets from the start, which
    // keeps the trial short on long files.
    const QJsonObject probe = ffprobe(path, {QStringLiteral("-count_frames"), QStringLiteral("-read_intervals"),
                                             QStringLiteral("%+#8"), QStringLiteral("-select_streams"),
                                             QString::number(streamIndex), QStringLiteral("-show_entries"),
                                             QStringLiteral("stream=nb_read_frames")});
    const QJsonArray streams = probe[u"streams"].toArray();
    // No stream in the answer counts as not decodable, just as a count of 0 does.
    return !streams.isEmpty() && number(streams[0].toObject()[u"nb_read_frames"]) > 0;
}

} // namespace

// Every field of the facts of every fixture, held against what the ffprobe command line reports.
TEST_F(MediaProbe, FactsAgreeWithFFprobe)
{
    // The code has four characters, so the trailing space belongs to it and a comparison without
    // it would fail.
    const QString aac = QStringLiteral("aac ");
    const QString lpcm = QStringLiteral("lpcm");
    // For two_video.mov the code is that of its second track, the one marked as default.
    // unreadable_sound.mp4 lists no sound codes although it has sound tracks, because those are
    // counted apart.
    const Row rows[] = {
        {"h264_aac.mp4", QStringLiteral("avc1"), {aac}},
        {"hevc.mp4", QStringLiteral("hvc1"), {}},
        {"prores.mov", QStringLiteral("apcn"), {lpcm}},
        {"phone_portrait.mov", QStringLiteral("avc1"), {aac}},
        {"hlg.mp4", QStringLiteral("hvc1"), {}},
        {"pq.mp4", QStringLiteral("hvc1"), {}},
        {"two_sound.mp4", QStringLiteral("avc1"), {aac, aac}},
        {"unreadable_sound.mp4", QStringLiteral("avc1"), {}},
        {"two_video.mov", QStringLiteral("jpeg"), {}},
        {"sound_only.mp4", std::nullopt, {aac}},
        {"audio.m4a", std::nullopt, {aac}},
        {"surround.wav", std::nullopt, {lpcm}},
        {"audio.aiff", std::nullopt, {lpcm}},
        {"audio.flac", std::nullopt, {QStringLiteral("flac")}},
        {"mjpeg.mov", QStringLiteral("jpeg"), {}},
        {"late_picture.mp4", QStringLiteral("mp4v"), {}},
        {"undecodable.mp4", QStringLiteral("mp4v"), {}},
        {"protected.mp4", QStringLiteral("mp4v"), {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = mediaPath(QString::fromLatin1(row.file));
        const QJsonObject probe = ffprobe(path, {QStringLiteral("-show_streams"), QStringLiteral("-show_format")});
        ASSERT_FALSE(probe.isEmpty());
        const auto facts = MediaFacts::probe(QUrl::fromLocalFile(path));
        ASSERT_TRUE(facts.has_value());

        const QJsonObject format = probe[u"format"].toObject();
        // ffprobe prints the duration with six decimals, so the two values may differ by rounding.
        EXPECT_NEAR(facts->durationSeconds, number(format[u"duration"]), 5e-6);

        QList<QJsonObject> video;
        QList<QJsonObject> audio;
        int unknownAudio = 0;
        for (const QJsonValue &value : probe[u"streams"].toArray()) {
            const QJsonObject stream = value.toObject();
            const QString type = stream[u"codec_type"].toString();
            if (type == u"video" && !isPicture(stream))
                video.append(stream);
            // A sound stream without a codec_name is one FFmpeg cannot identify. It goes into a
            // count of its own and must not appear in audioTracks.
            if (type == u"audio") {
                if (!stream.contains(u"codec_name"))
                    ++unknownAudio;
                else
                    audio.append(stream);
            }
        }
        EXPECT_EQ(facts->videoTrackCount, video.size());
        EXPECT_EQ(facts->unreadableSoundTracks, unknownAudio);
        EXPECT_EQ(facts->hasProtectedContent, row.isProtected);
        // Needed for the bit rates below: the rate of the whole file may stand in for a stream's
        // rate when that stream is the single one. Cover pictures and unreadable sound are not
        // part of this count.
        const int streamCount = video.size() + audio.size();

        if (video.isEmpty()) {
            // A file without video has zero sizes, no turn and no codec. It still counts as
            // decodable, since there is no picture that could fail.
            EXPECT_EQ(facts->encodedSize, MediaFacts::Size{});
            EXPECT_EQ(facts->displaySize, MediaFacts::Size{});
            EXPECT_EQ(facts->preferredTransform, AffineTransform::identity());
            EXPECT_EQ(facts->nominalFrameRate, 0.f);
            EXPECT_EQ(facts->videoDataRate, 0.);
            EXPECT_EQ(facts->videoCodec, std::nullopt);
            EXPECT_EQ(facts->transferFunction, MediaFacts::TransferFunction::sdr);
            EXPECT_TRUE(facts->isVideoDecodable);
        } else {
            // The main track is the first one flagged as default, or the first video track when
            // none is flagged.
            QJsonObject primary = video.first();
            for (const QJsonObject &stream : video) {
                if (stream[u"disposition"].toObject()[u"default"].toInt()) {
                    primary = stream;
                    break;
                }
            }
            const double width = primary[u"width"].toDouble();
            const double height = primary[u"height"].toDouble();
            EXPECT_EQ(facts->encodedSize, (MediaFacts::Size{width, height}));
            // The sign and the direction of the turn do not matter here: -90, 90 and 270 all leave
            // 90 and swap width and height, while 0 and 180 leave 0 and keep them.
            const bool quarterTurn = std::abs(rotationOf(primary)) % 180 == 90;
            const MediaFacts::Size shown = quarterTurn ? MediaFacts::Size{height, width} : MediaFacts::Size{width, height};
            EXPECT_EQ(facts->displaySize, shown);
            EXPECT_EQ(facts->preferredTransform, transformOf(primary));
            // ffprobe gives the rate as a fraction in text, such as 30/1. The facts hold a float,
            // so the comparison is made in that precision.
            EXPECT_FLOAT_EQ(facts->nominalFrameRate, float(rational(primary[u"avg_frame_rate"].toString())));
            // The stream's own rate wins; next comes the file's rate if this is its single stream;
            // otherwise the rate is unknown and must be 0.
            const double rate = primary.contains(u"bit_rate") ? number(primary[u"bit_rate"])
                                : streamCount == 1                ? number(format[u"bit_rate"])
                                                                  : 0;
            EXPECT_EQ(facts->videoDataRate, rate);
            EXPECT_EQ(facts->videoCodec, row.videoCodec);
            // In MP4 and QuickTime files the code is the sample entry.
            EXPECT_EQ(primary[u"codec_tag_string"].toString(), *row.videoCodec);
            // arib-std-b67 is ffprobe's name for HLG and smpte2084 its name for PQ. Other names,
            // and a missing one, count as SDR.
            const QString transfer = primary[u"color_transfer"].toString();
            const auto expectedTransfer = transfer == u"arib-std-b67" ? MediaFacts::TransferFunction::hlg
                                        : transfer == u"smpte2084"    ? MediaFacts::TransferFunction::pq
                                                                      : MediaFacts::TransferFunction::sdr;
            EXPECT_EQ(facts->transferFunction, expectedTransfer);
            // Protected pictures are taken as decodable without a trial.
            const bool decodes = row.isProtected || ffprobeDecodes(path, primary[u"index"].toInt());
            EXPECT_EQ(facts->isVideoDecodable, decodes);
        }

        // These two must stop the test on a mismatch, because the loop below uses one index for
        // all three lists.
        ASSERT_EQ(facts->audioTracks.size(), audio.size());
        ASSERT_EQ(row.audioCodecs.size(), audio.size());
        for (qsizetype i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(i);
            const MediaFacts::AudioTrack &track = facts->audioTracks[i];
            const QJsonObject &stream = audio[i];
            EXPECT_EQ(track.codec, row.audioCodecs[i]);
            EXPECT_EQ(track.channels, stream[u"channels"].toInt());
            EXPECT_EQ(track.sampleRate, number(stream[u"sample_rate"]));
            const double rate = stream.contains(u"bit_rate") ? number(stream[u"bit_rate"])
                                : streamCount == 1              ? number(format[u"bit_rate"])
                                                                : 0;
            EXPECT_EQ(track.dataRate, rate);
            const QString codecName = stream[u"codec_name"].toString();
            // FLAC and ALAC report their real depth as the raw sample size, PCM as the plain
            // sample size. Lossy codecs such as AAC have no depth of their own, so 16 is expected
            // for them.
            const int bits = codecName == u"flac" || codecName == u"alac" ? int(number(stream[u"bits_per_raw_sample"]))
                           : codecName.startsWith(u"pcm_")                ? stream[u"bits_per_sample"].toInt()
                                                                          : 16;
            EXPECT_EQ(track.bitsPerSample, bits);
            const QString layout = stream[u"channel_layout"].toString();
            // A missing layout and the word unknown both mean that the facts must hold no layout
            // at all, rather than an empty name.
            EXPECT_EQ(track.channelLayout, layout.isEmpty() || layout == u"unknown" ? std::nullopt : std::optional(layout.toUtf8()));
        }
    }
}

// The expected values are written out, so these checks hold even if the ffprobe helpers above
// misread something.
TEST_F(MediaProbe, SpotChecksOfTheFixtures)
{
    const auto portrait = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("phone_portrait.mov"))));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->encodedSize, (MediaFacts::Size{320, 180}));
    EXPECT_EQ(portrait->displaySize, (MediaFacts::Size{180, 320}));
    // This maps a stored point (x, y) to (180 - y, x): the stored corner (320, 0) lands at (180,
    // 320), inside the upright 180x320 picture.
    EXPECT_EQ(portrait->preferredTransform, (AffineTransform{0, 1, -1, 0, 180, 0}));

    const auto hlg = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("hlg.mp4"))));
    const auto pq = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("pq.mp4"))));
    ASSERT_TRUE(hlg && pq);
    EXPECT_EQ(hlg->transferFunction, MediaFacts::TransferFunction::hlg);
    EXPECT_EQ(pq->transferFunction, MediaFacts::TransferFunction::pq);

    const auto surround = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("surround.wav"))));
    ASSERT_TRUE(surround && surround->audioTracks.size() == 1);
    // The data rate is that of plain PCM: 6 channels x 8000 samples x 24 bits = 1152000 bits per
    // second.
    EXPECT_EQ(surround->audioTracks[0], (MediaFacts::AudioTrack{QStringLiteral("lpcm"), 6, 8000, 1152000, 24,
                                                                 QByteArray("5.1(side)")}));
    EXPECT_EQ(surround->unreadableSoundTracks, 0);

    const auto unreadable = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("unreadable_sound.mp4"))));
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->audioTracks.isEmpty());
    EXPECT_EQ(unreadable->unreadableSoundTracks, 2);

    const auto prores = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("prores.mov"))));
    ASSERT_TRUE(prores && prores->audioTracks.size() == 1);
    EXPECT_EQ(prores->audioTracks[0].bitsPerSample, 24);
    EXPECT_EQ(prores->videoCodec, QStringLiteral("apcn"));
}

// Only the second of two video tracks is enabled: its facts are taken. With neither enabled, the first.
TEST_F(MediaProbe, PrimaryVideoTrack)
{
    const auto enabledSecond = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(QStringLiteral("two_video.mov"))));
    ASSERT_TRUE(enabledSecond);
    EXPECT_EQ(enabledSecond->encodedSize, (MediaFacts::Size{192, 108}));
    EXPECT_EQ(enabledSecond->videoCodec, QStringLiteral("jpeg"));
    EXPECT_EQ(enabledSecond->videoTrackCount, 2);

    QFile source(mediaPath(QStringLiteral("two_video.mov")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // In a tkhd box the four letters are followed by one version byte and three flag bytes, so the
    // lowest flag byte, with the enabled bit, lies 7 bytes after the first letter. Changing it in
    // place keeps the file's length, and the offsets stored in it stay valid.
    QByteArray bytes = source.readAll();
    // Clear the enabled bit of every track header.
    for (qsizetype at = bytes.indexOf("tkhd"); at >= 0; at = bytes.indexOf("tkhd", at + 4))
        bytes[at + 7] = char(bytes[at + 7] & ~1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none enabled.mov"));
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    // Closed before the probe, so that buffered bytes have reached the file.
    copy.close();
    const auto noneEnabled = MediaFacts::probe(QUrl::fromLocalFile(path));
    ASSERT_TRUE(noneEnabled);
    EXPECT_EQ(noneEnabled->encodedSize, (MediaFacts::Size{160, 90}));
    EXPECT_EQ(noneEnabled->videoCodec, QStringLiteral("avc1"));
    EXPECT_EQ(noneEnabled->videoTrackCount, 2);
}

TEST_F(MediaProbe, FilesThatCannotBeProbedHaveNoFacts)
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words, no movie\n");
    text.close();
    // A playlist that would pull in another file is refused: only media containers are opened.
    QFile playlist(dir.filePath(QStringLiteral("list.mp4")));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    // The playlist names a fixture that opens well by itself, so an empty result comes from
    // refusing the playlist and not from a bad target.
    playlist.write("ffconcat version 1.0\nfile '" + QFile::encodeName(mediaPath(QStringLiteral("h264_aac.mp4"))) + "'\n");
    playlist.close();
    // A movie cut short, plain text, a playlist, a name with no file behind it and a directory:
    // five ways to fail, one common answer.
    const QString names[] = {mediaPath(QStringLiteral("truncated.mp4")), text.fileName(), playlist.fileName(),
                             dir.filePath(QStringLiteral("missing.mov")), dir.path()};
    for (const QString &name : names)
        EXPECT_EQ(MediaFacts::probe(QUrl::fromLocalFile(name)), std::nullopt) << name.toStdString();
    // ffprobe gets nothing out of the cut file either, which confirms that the fixture really is
    // unreadable.
    EXPECT_TRUE(ffprobe(mediaPath(QStringLiteral("truncated.mp4")), {QStringLiteral("-show_format")}).isEmpty());
    EXPECT_EQ(MediaFacts::probe(QUrl(QStringLiteral("https://example.com/a.mp4"))), std::nullopt);
}

TEST_F(MediaProbe, AFailedProbeIsLoggedForDebugging)
{
    // A message handler is a plain function pointer, so the lambda cannot capture a local list and
    // needs a static one. That list outlives the test, hence the clearing in case the test is
    // repeated in one process.
    static QStringList messages;
    messages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("com.larkmoor.tamble.convert.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type == QtDebugMsg && QByteArrayView(context.category) == "com.larkmoor.tamble.convert")
                messages.append(message);
        });
    QTemporaryDir dir;
    EXPECT_EQ(MediaFacts::probe(QUrl::fromLocalFile(dir.filePath(QStringLiteral("holiday clip.mov")))), std::nullopt);
    // The handler and the filter rules belong to the whole process. The check above is an EXPECT,
    // which does not leave the test on failure, so both are put back in either case.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // The list is searched for the whole message: it names the file alone, without its folder.
    EXPECT_TRUE(messages.contains(QStringLiteral("Probe failed for holiday clip.mov"))) << messages.join(u'|').toStdString();
}

// Two hundred files, four at a time: never more than four open inputs nor more than four decoded
// pictures (one per probe) at once, and every file answered under its own URL.
TEST_F(MediaProbe, ProbesManyFilesFourAtATime)
{
    EXPECT_TRUE(MediaFacts::probeAll({}).isEmpty());

    const QStringList sources = {QStringLiteral("mjpeg.mov"), QStringLiteral("late_picture.mp4"),
                                 QStringLiteral("undecodable.mp4"), QStringLiteral("h264_aac.mp4"),
                                 QStringLiteral("truncated.mp4")};
    // Single probes supply the reference for probeAll. Four of the five sources have facts;
    // truncated.mp4 has none and stays out of the map.
    QHash<QString, MediaFacts> expected;
    for (const QString &source : sources) {
        const auto facts = MediaFacts::probe(QUrl::fromLocalFile(mediaPath(source)));
        if (facts)
            expected.insert(source, *facts);
    }
    ASSERT_EQ(expected.size(), 4);

    QTemporaryDir dir;
    QList<QUrl> urls;
    QHash<QUrl, QString> origin;
    // Each of the five sources is linked 40 times. The links have different names and so different
    // URLs, and each name ends in the source's name, which keeps its extension.
    for (int i = 0; i < 200; ++i) {
        const QString source = sources[i % sources.size()];
        const QString link = dir.filePath(QStringLiteral("%1-%2").arg(i).arg(source));
        ASSERT_TRUE(QFile::link(mediaPath(source), link));
        urls.append(QUrl::fromLocalFile(link));
        origin.insert(urls.last(), source);
    }

    // The single probes above also moved the peaks, so the reset must come after them and right
    // before the run.
    FFmpeg::resetCensusPeaks();
    const QHash<QUrl, MediaFacts> result = MediaFacts::probeAll(urls);
    const FFmpeg::Census census = FFmpeg::census();
    EXPECT_LE(census.peakInputs, 4);
    // Together with the upper bound this shows that the census counted at all; a peak of 0 would
    // pass the bound alone.
    EXPECT_GE(census.peakInputs, 1);
    EXPECT_LE(census.peakFrames, 4);
    EXPECT_GE(census.peakFrames, 1); // the trial decodes did run
    EXPECT_EQ(census.liveInputs, 0);
    EXPECT_EQ(census.liveFrames, 0);

    // 4 readable sources x 40 links = 160. The 40 links to the truncated file have no entry in the
    // result, as opposed to an entry with empty facts.
    EXPECT_EQ(result.size(), 160);
    for (const QUrl &url : urls) {
        const QString source = origin.value(url);
        if (expected.contains(source)) {
            EXPECT_EQ(result.value(url), expected.value(source)) << url.toString().toStdString();
        } else {
            EXPECT_FALSE(result.contains(url));
        }
    }
}

TEST_F(MediaProbe, AFileThatNamesItsDemuxerOpensWithTheOneFFmpegsProbingPicks)
{
    int named = 0;
    const QStringList files = QDir(Testing::fixturePath(QStringLiteral("media"))).entryList(QDir::Files);
    for (const QString &name : files) {
        // The folder also holds Python scripts, which are no media.
        if (name.endsWith(u".py"))
            continue;
        const QString path = mediaPath(name);
        AVFormatContext *probed = nullptr;
        const QByteArray encoded = QFile::encodeName(path);
        // With no format given, FFmpeg picks the demuxer by its own probing, which is the
        // reference here. On failure avformat_open_input frees the context itself, so the early
        // continue has nothing to close.
        const bool opens = avformat_open_input(&probed, encoded.constData(), nullptr, nullptr) >= 0;
        if (!opens)
            continue; // a damaged file: whichever demuxer is tried first, it opens with none
        // Taken before the close, which frees the context and sets the pointer to null.
        const QString probedName = QString::fromUtf8(probed->iformat->name);
        avformat_close_input(&probed);
        // A null answer is allowed here and means that the file does not name its demuxer.
        // openInput must still arrive at the same demuxer as the probing.
        if (const AVInputFormat *evident = FFmpeg::evidentDemuxer(path)) {
            ++named;
            EXPECT_EQ(QString::fromUtf8(evident->name), probedName) << name.toStdString();
        }
        const FFmpeg::Input input = FFmpeg::openInput(path, FFmpeg::Probing::header);
        ASSERT_TRUE(input) << name.toStdString();
        EXPECT_EQ(QString::fromUtf8(input->iformat->name), probedName) << name.toStdString();
    }
    // Every MP4, QuickTime, M4A, WAV, AIFF and FLAC fixture that opens.
    EXPECT_GE(named, 25);
    EXPECT_EQ(FFmpeg::evidentDemuxer(mediaPath(QStringLiteral("mpeg2.mpg"))), nullptr);
    EXPECT_EQ(FFmpeg::evidentDemuxer(mediaPath(QStringLiteral("missing.mp4"))), nullptr);
}

TEST_F(MediaProbe, OpeningAVideoRunsNoModuleMusicProbe)
{
    // FFmpeg's probing hands a file's first bytes to every demuxer it has, the module-music one
    // among them, whose library (never unloaded, like every library with unique symbols) then keeps
    // its probing code, about 1 MB, in the program. A child process starts with none of that code
    // resident (pages a mapping only reads are not copied on fork), so what the opening runs of it
    // shows there.
    ASSERT_GT(Testing::residentKilobytesOf("/libavformat"), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Measured inside the child, so that pages the parent already had do not count as growth.
        const qint64 before = Testing::residentKilobytesOf("/libopenmpt");
        for (const char *name : {"h264_aac.mp4", "clip.mov", "audio.m4a", "surround.wav"})
            (void)FFmpeg::openInput(mediaPath(QString::fromLatin1(name)));
        // An exit status carries just 8 bits, so the growth is passed in steps of 4 kB and held to
        // 0 to 100: 40 kB gives 10, and 1000 kB gives 100, reported as at least 400 kB. _exit ends
        // the child without running the exit handlers it inherited from the test program.
        const qint64 grown = Testing::residentKilobytesOf("/libopenmpt") - before;
        ::_exit(int(std::clamp<qint64>(grown / 4, 0, 100)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so that case must fail here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "module-music code run: at least " << WEXITSTATUS(status) * 4 << " kB";
}
