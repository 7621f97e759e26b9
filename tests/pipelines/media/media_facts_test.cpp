/*
 * Checks how media files are described: the code and name tables, the equality of facts, the walk
 * over MP4 boxes that counts tracks, and the translation of FFmpeg stream parameters into codes,
 * bit depths and transfer functions. Small builders nest byte arrays into synthetic movies, which
 * the TrackFiles fixture writes to a temporary directory so that the counter reads them as
 * ordinary files. Expectations are mostly tables of rows walked by one loop, so a new case is a
 * new row. The encoder test depends on the FFmpeg build it runs with, and the tests of real files
 * depend on the media fixtures.
 */
#include "media-part/video/ffmpeg_codes.h"
#include "pipelines/media/media_facts.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

using namespace Tamble;
using Counts = MediaFacts::TrackCounts;

namespace {

// MP4 box headers store their numbers big-endian, whatever the byte order of the host: 512 becomes
// the bytes 00 00 02 00.
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The eight-byte form serves the extended size that follows the type in a 64-bit box header.
QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size field counts its own header: four bytes of size and four of type, so a 100-byte payload
// gives a size of 108. Exactly four bytes are read from type, which therefore needs at least that
// many.
QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A 32-bit size of 1 announces that the real size follows the type as 64 bits. The header is then
// 4 + 4 + 8 = 16 bytes long, and the size counts all of them.
QByteArray box64(const char *type, const QByteArray &payload)
{
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + payload.size())) + payload;
}

// The payload is 8 + 4 + 13 = 25 bytes, so the box takes 33. The handler word, which tells video
// from sound, sits 8 bytes into the payload. The last 13 zeros are the twelve reserved bytes and
// the terminator of the empty name.
QByteArray hdlr(const char *handler)
{
    // version and flags, pre-defined, handler type, three reserved words, an empty name
    return box("hdlr", QByteArray(8, '\0') + QByteArray(handler, 4) + QByteArray(13, '\0'));
}

// The smallest track the tests count: the handler has to lie in trak, then mdia, then hdlr. With
// its zeroed tkhd (92 bytes) and mdhd (32 bytes) it comes to 8 + 92 + (8 + 32 + 33) = 173 bytes,
// and those zeros show that the kind of a track rests on hdlr alone.
QByteArray trak(const char *handler)
{
    return box("trak", box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", QByteArray(24, '\0')) + hdlr(handler)));
}

// 24 bytes in all: an 8-byte header, the major brand, the minor version 512 and two compatible
// brands. Box offsets in the tests below start from this length.
QByteArray ftyp()
{
    return box("ftyp", QByteArray("isom") + be32(512) + QByteArray("isomiso2"));
}

// Gives each test its own directory, which QTemporaryDir deletes together with the files in it
// when the test ends. URLs from write() are of use only until then.
class TrackFiles : public ::testing::Test
{
protected:
    // The counter gives each call a fresh name, f1.mp4, f2.mp4 and so on, so no case reads what
    // another wrote. The local QFile flushes and closes as the function returns, before a caller
    // can open the path. EXPECT is used since ASSERT needs a function that returns void.
    QUrl write(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.mp4").arg(++counter));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // Goes through a real file because the counter takes a URL, not bytes. An empty result means
    // that no track list could be read, which differs from Counts{0, 0}, a list without video or
    // sound.
    std::optional<Counts> count(const QByteArray &bytes) { return MediaFacts::countContainerTracks(write(bytes)); }

    QTemporaryDir dir;
    int counter = 0;
};

QUrl fixture(const char *name)
{
    return QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("media/") + QLatin1StringView(name)));
}

} // namespace

// Both sides have to match exactly: "AVC1" is refused where "avc1" is taken, and a container name
// with one trailing blank accepts nothing. MP4 turns down the ProRes, JPEG and alpha codes that
// QuickTime takes.
TEST(MediaFactsTables, ContainersAcceptTheirCodes)
{
    const QString mp4 = QStringLiteral("public.mpeg-4");
    const QString m4v = QStringLiteral("com.apple.m4v-video");
    const QString mov = QStringLiteral("com.apple.quicktime-movie");
    struct Case { QString container; const char *code; bool accepted; };
    const Case cases[] = {
        {mp4, "avc1", true}, {mp4, "avc3", true}, {mp4, "hvc1", true}, {mp4, "hev1", true}, {mp4, "mp4v", true},
        {mp4, "apcn", false}, {mp4, "muxa", false}, {mp4, "jpeg", false}, {mp4, "AVC1", false},
        {m4v, "hev1", true}, {m4v, "ap4h", false},
        {mov, "apcn", true}, {mov, "apco", true}, {mov, "apcs", true}, {mov, "apch", true}, {mov, "ap4h", true},
        {mov, "ap4x", true}, {mov, "muxa", true}, {mov, "jpeg", true}, {mov, "avc1", true}, {mov, "vp09", false},
        {QStringLiteral("com.apple.m4a-audio"), "avc1", false}, {QStringLiteral("org.matroska.mkv"), "avc1", false},
        {QStringLiteral("public.mpeg-4 "), "avc1", false}, {QString(), "avc1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaFacts::containerAccepts(c.container, QString::fromLatin1(c.code)), c.accepted)
            << c.container.toStdString() << " " << c.code;
}

TEST(MediaFactsTables, DecodableSetAndCodecNames)
{
    QSet<QString> expected;
    for (const char *code : {"avc1", "avc3", "hvc1", "hev1", "muxa", "apco", "apcs", "apcn", "apch", "ap4h", "ap4x"})
        expected.insert(QString::fromLatin1(code));
    // Compares the whole set, so a code added to it or dropped from it fails here until the list
    // above follows.
    EXPECT_EQ(MediaFacts::knownDecodableCodecs(), expected);

    const std::pair<QString, const char *> names[] = {
        {QStringLiteral("avc1"), "H.264"}, {QStringLiteral("avc3"), "H.264"}, {QStringLiteral("hev1"), "HEVC"},
        {QStringLiteral("muxa"), "HEVC with alpha"}, {QStringLiteral("apco"), "ProRes 422 Proxy"},
        {QStringLiteral("apcs"), "ProRes 422 LT"}, {QStringLiteral("apcn"), "ProRes 422"},
        {QStringLiteral("apch"), "ProRes 422 HQ"}, {QStringLiteral("ap4h"), "ProRes 4444"},
        {QStringLiteral("ap4x"), "ProRes 4444 XQ"}, {QStringLiteral("mjpb"), "Motion JPEG"},
        {QStringLiteral("dmb1"), "Motion JPEG"}, {QStringLiteral("AVdh"), "DNxHD"},
        {QStringLiteral("rle "), "QuickTime Animation"}, {QStringLiteral("mp4v"), "MPEG-4 Part 2"},
        {QStringLiteral("mp1v"), "MPEG-2"}, {QStringLiteral("av01"), "AV1"}, {QStringLiteral("vp09"), "VP9"},
        // Unknown codes are trimmed of blanks and tabs only, then upper-cased; known ones match exactly.
        {QStringLiteral(" \txvid\t "), "XVID"}, {QStringLiteral("AVC1"), "AVC1"}, {QStringLiteral("rle"), "RLE"},
        {QStringLiteral("a\nb "), "A\nB"}, {QStringLiteral("\nab"), "\nAB"}, {QString(), ""},
    };
    // The null QString row expects an empty name; Qt compares null and empty strings as equal, so
    // either result passes.
    for (const auto &[code, name] : names)
        EXPECT_EQ(MediaFacts::videoCodecName(code), QString::fromLatin1(name)) << code.toStdString();
}

// The depth comes from a different field for each format. For "alac" and "flac" the flags decide
// and the bits are ignored: flags 4 with 99 bits gives 32, and a flag outside the known ones, such
// as 5 or 7, gives 16. For "lpcm" the bits count as they stand, and the other formats here give 16
// whatever they carry.
TEST(MediaFactsTables, AudioBitDepth)
{
    // Packs the four characters into one number with the first in the highest byte, so "alac"
    // becomes 0x616c6163. Codes of three letters need their trailing blank, as in "aac ", to fill
    // the four bytes.
    const auto id = [](const char *code) { return qFromBigEndian<quint32>(code); };
    struct Case { const char *format; quint32 flags; quint32 bits; int expected; };
    const Case cases[] = {
        {"alac", 1, 0, 16}, {"alac", 2, 0, 20}, {"alac", 3, 0, 24}, {"alac", 4, 99, 32}, {"alac", 0, 24, 16},
        {"alac", 5, 24, 16}, {"flac", 3, 0, 24}, {"flac", 2, 0, 20}, {"flac", 7, 24, 16},
        {"lpcm", 9 /* float, packed */, 32, 32}, {"lpcm", 0, 24, 24}, {"lpcm", 0, 8, 8},
        {"aac ", 3, 24, 16}, {".mp3", 0, 0, 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MediaFacts::audioBitsPerSample({id(c.format), c.flags, c.bits}), c.expected) << c.format << c.flags;
}

// Every code the set lists must name an encoder that really opens with the profile that code needs.
TEST(MediaFactsTables, InstalledEncodersOpen)
{
    const QSet<QString> installed = MediaFacts::installedVideoEncoders();
    // An FFmpeg build may lack this encoder, so its code is demanded only where the library itself
    // finds it.
    if (avcodec_find_encoder_by_name("libx264")) {
        EXPECT_TRUE(installed.contains(QStringLiteral("avc1")));
    }
    if (avcodec_find_encoder_by_name("prores_ks")) {
        for (const char *code : {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"}) {
            EXPECT_TRUE(installed.contains(QString::fromLatin1(code))) << code;
        }
    }
    // Runs over what this machine reports, so the codes tried differ between builds. The
    // assertions that end the test early stand before the context is allocated and so leak
    // nothing.
    for (const QString &code : installed) {
        const auto encoder = FFmpegCodes::encoderFor(code);
        ASSERT_TRUE(encoder.has_value()) << code.toStdString();
        const AVCodec *codec = avcodec_find_encoder_by_name(encoder->name);
        ASSERT_NE(codec, nullptr);
        AVCodecContext *context = avcodec_alloc_context3(codec);
        // An encoder refuses to open without a picture size, a time base and a pixel format; the
        // small frame keeps the opening cheap.
        context->width = 64;
        context->height = 64;
        context->time_base = {1, 25};
        // The first format an encoder lists is one it supports. The list may be null, and then
        // plain 4:2:0 is tried.
        context->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        AVDictionary *options = nullptr;
        if (encoder->profile)
            av_dict_set(&options, "profile", encoder->profile, 0);
        // Quiets x265. Other encoders do not know the option, which does no harm: avcodec_open2
        // leaves unknown entries in the dictionary instead of failing.
        av_dict_set(&options, "x265-params", "log-level=error", 0);
        EXPECT_EQ(avcodec_open2(context, codec, &options), 0) << code.toStdString();
        if (encoder->profile) {
            // avcodec_open2 removes the options it consumed and hands back the rest. A "profile"
            // entry still present means the encoder ignored it, although the opening itself
            // succeeded.
            EXPECT_EQ(av_dict_get(options, "profile", nullptr, 0), nullptr) << "profile not taken by " << encoder->name;
        }
        av_dict_free(&options);
        avcodec_free_context(&context);
    }
}

// One change per field, each applied alone to a fresh copy, so a field missing from the comparison
// fails by itself. A new field of MediaFacts or of its audio tracks needs a line in the list, or
// nothing here notices that it is not compared.
TEST(MediaFactsTables, EqualityComparesEveryField)
{
    // Fields that a change below resets or zeroes get a value here, such as the codec, the shift
    // of 1080 and the channel layout; otherwise the change would leave the copy equal. Fields not
    // set here rely on defaults that differ from the changed values.
    MediaFacts base;
    base.durationSeconds = 2.5;
    base.displaySize = {1080, 1920};
    base.encodedSize = {1920, 1080};
    base.preferredTransform = {0, 1, -1, 0, 1080, 0};
    base.nominalFrameRate = 29.97f;
    base.videoDataRate = 8e6;
    base.videoCodec = QStringLiteral("avc1");
    base.audioTracks = {{QStringLiteral("aac "), 2, 48000, 128000, 16, QByteArray("stereo")}};
    EXPECT_EQ(base, base);

    // Numbers are compared without tolerance: 2.5 against 2.50001 seconds already counts as
    // different. The layout is tried both absent and present but empty, and neither may equal
    // "stereo".
    const std::function<void(MediaFacts &)> changes[] = {
        [](MediaFacts &f) { f.durationSeconds = 2.50001; },
        [](MediaFacts &f) { f.displaySize.height = 1921; },
        [](MediaFacts &f) { f.encodedSize.width = 1918; },
        [](MediaFacts &f) { f.preferredTransform.tx = 0; },
        [](MediaFacts &f) { f.nominalFrameRate = 30; },
        [](MediaFacts &f) { f.videoDataRate = 8e6 + 1; },
        [](MediaFacts &f) { f.videoCodec.reset(); },
        [](MediaFacts &f) { f.transferFunction = MediaFacts::TransferFunction::hlg; },
        [](MediaFacts &f) { f.audioTracks.append(f.audioTracks.first()); },
        [](MediaFacts &f) { f.hasProtectedContent = true; },
        [](MediaFacts &f) { f.videoTrackCount = 2; },
        [](MediaFacts &f) { f.isVideoDecodable = false; },
        [](MediaFacts &f) { f.unreadableSoundTracks = 1; },
        [](MediaFacts &f) { f.audioTracks[0].codec = QStringLiteral("aac"); },
        [](MediaFacts &f) { f.audioTracks[0].channels = 6; },
        [](MediaFacts &f) { f.audioTracks[0].sampleRate = 44100; },
        [](MediaFacts &f) { f.audioTracks[0].dataRate = 96000; },
        [](MediaFacts &f) { f.audioTracks[0].bitsPerSample = 24; },
        [](MediaFacts &f) { f.audioTracks[0].channelLayout.reset(); },
        [](MediaFacts &f) { f.audioTracks[0].channelLayout = QByteArray(); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        MediaFacts changed = base;
        changes[i](changed);
        // The index printed on failure is the position in the list above, counted from 0.
        EXPECT_NE(changed, base) << "change " << i;
    }
}

// Names are lower case and read back case-sensitively, so "HLG" yields no value instead of hlg.
TEST(MediaFactsTables, TransferFunctionNames)
{
    EXPECT_EQ(name(MediaFacts::TransferFunction::hlg), QStringLiteral("hlg"));
    EXPECT_EQ(fromName<MediaFacts::TransferFunction>(u"pq"), MediaFacts::TransferFunction::pq);
    EXPECT_EQ(fromName<MediaFacts::TransferFunction>(u"HLG"), std::nullopt);
    EXPECT_NE(qHash(MediaFacts::TransferFunction::sdr), qHash(MediaFacts::TransferFunction::pq));
}

// A found range runs from the first byte after the header to the end of the box, exclusive. Here
// ftyp fills bytes 0 to 23, the 64-bit moov header bytes 24 to 39 and its one track the 173 bytes
// up to 213, so moov is {40, 213} and ftyp {8, 24}.
TEST(BoxWalker, FindsBoxesByTheirHeaders)
{
    const QByteArray moovPayload = trak("vide");
    QByteArray bytes = ftyp() + box64("moov", moovPayload);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const qint64 moovAt = ftyp().size();
    // The parentheses around the expected value are needed: the preprocessor would take the comma
    // inside the braces as a separator of macro arguments.
    EXPECT_EQ(MediaFacts::findBox("moov", buffer, 0, bytes.size()),
              (MediaFacts::BoxRange{moovAt + 16, bytes.size()}));
    EXPECT_EQ(MediaFacts::findBox("ftyp", buffer, 0, bytes.size()), (MediaFacts::BoxRange{8, moovAt}));
    EXPECT_EQ(MediaFacts::findBox("trak", buffer, 0, bytes.size()), std::nullopt); // not at the top level
    // From offset 1 the size reads as 00 00 18 66, or 6246, far past the 213 bytes, so the walk
    // has no later box to reach.
    EXPECT_EQ(MediaFacts::findBox("moov", buffer, 1, bytes.size()), std::nullopt); // starts mid-header
    // Only 7 of the 8 bytes of a plain header are left within the range.
    EXPECT_EQ(MediaFacts::findBox("moov", buffer, 0, moovAt + 7), std::nullopt);   // range ends mid-header

    // A box that claims more than its range holds is cut at the range's end.
    QByteArray overlong = be32(4000) + QByteArray("moov") + QByteArray(20, '\0');
    QBuffer overlongBuffer(&overlong);
    ASSERT_TRUE(overlongBuffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(MediaFacts::findBox("moov", overlongBuffer, 0, overlong.size()), (MediaFacts::BoxRange{8, 28}));
}

// Separates a moov that holds no video or sound, which counts as {0, 0}, from a file whose boxes
// lead to no readable moov, which gives no value. Counts lists video first, then sound.
TEST_F(TrackFiles, CountsHandlersOfSyntheticFiles)
{
    struct Case { const char *what; QByteArray bytes; std::optional<Counts> expected; };
    const QByteArray twoTracks = trak("vide") + trak("soun");
    // A size of 0 stretches a box to the end of the file, so the sound track appended after
    // twoTracks belongs to that moov and makes {1, 2}. Sizes smaller than their own header, 4 in
    // the short form or 15 in the long one, end the walk although a good moov follows. The size ~0
    // - 3 would be -4 as a signed number and must not send the walk backwards. A hdlr placed
    // directly in a trak, without mdia, counts for nothing.
    const Case cases[] = {
        {"64-bit moov", ftyp() + box64("moov", twoTracks), Counts{1, 1}},
        {"moov to the end of the file", ftyp() + be32(0) + QByteArray("moov") + twoTracks + trak("soun"), Counts{1, 2}},
        {"moov after media data", ftyp() + box("mdat", QByteArray(5000, 'x')) + box("moov", twoTracks), Counts{1, 1}},
        {"moov without tracks", ftyp() + box("moov", box("mvhd", QByteArray(100, '\0'))), Counts{0, 0}},
        {"other handlers", ftyp() + box("moov", trak("text") + trak("sbtl") + trak("tmcd") + trak("subt") + trak("meta")),
         Counts{0, 0}},
        {"track without mdia", ftyp() + box("moov", box("trak", hdlr("vide")) + trak("soun")), Counts{0, 1}},
        {"first box of size 4", be32(4) + QByteArray("ftyp") + box("moov", twoTracks), std::nullopt},
        {"no moov", ftyp() + box("mdat", QByteArray(64, 'x')), std::nullopt},
        {"empty file", QByteArray(), std::nullopt},
        {"text file", QByteArray("hello, this is not a movie at all\n"), std::nullopt},
        {"64-bit size below 16", ftyp() + be32(1) + QByteArray("free") + be64(15) + box("moov", twoTracks), std::nullopt},
        {"64-bit size past any file", ftyp() + be32(1) + QByteArray("free") + be64(~quint64(0) - 3) + box("moov", twoTracks),
         std::nullopt},
        {"64-bit size cut short", ftyp() + be32(1) + QByteArray("moov") + QByteArray(4, '\0'), std::nullopt},
        {"non-ASCII box type", ftyp() + be32(8 + quint32(twoTracks.size())) + QByteArray("mo\xefv", 4) + twoTracks,
         std::nullopt},
        // The handler word lies past the end of a short hdlr box: the bytes after it are not read.
        {"hdlr too short for a handler",
         ftyp() + box("moov", box("trak", box("mdia", box("hdlr", QByteArray(8, '\0')) + QByteArray("vide")))),
         Counts{0, 0}},
        // A trak whose size runs past its moov is read only up to the moov's end.
        {"trak longer than moov", ftyp() + box("moov", be32(5000) + QByteArray("trak") + trak("vide").mid(8)),
         Counts{1, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(count(c.bytes), c.expected) << c.what;
}

// Files that are not built of MP4 boxes, such as WAV and FLAC, give no value, just like a missing
// or truncated one.
TEST_F(TrackFiles, CountsTracksOfRealFiles)
{
    const std::pair<const char *, std::optional<Counts>> cases[] = {
        {"h264_aac.mp4", Counts{1, 1}},
        {"hevc.mp4", Counts{1, 0}},
        {"two_sound.mp4", Counts{1, 2}}, // its subtitle track counts as neither
        {"unreadable_sound.mp4", Counts{1, 2}},
        {"prores.mov", Counts{1, 1}}, // with a timecode track
        {"two_video.mov", Counts{2, 0}},
        {"sound_only.mp4", Counts{0, 1}},
        {"audio.m4a", Counts{0, 1}}, // cover art is no track
        {"surround.wav", std::nullopt},
        {"audio.flac", std::nullopt},
        {"truncated.mp4", std::nullopt},
        {"no such file.mp4", std::nullopt},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(MediaFacts::countContainerTracks(fixture(name)), expected) << name;
    // Only local files are walked; a remote address and, below, a directory give no value.
    EXPECT_EQ(MediaFacts::countContainerTracks(QUrl(QStringLiteral("https://example.com/a.mp4"))), std::nullopt);
    EXPECT_EQ(MediaFacts::countContainerTracks(QUrl::fromLocalFile(dir.path())), std::nullopt);
}

// Cutting a real file anywhere never makes the walk read out of bounds or count tracks the cut
// file no longer describes in full.
TEST_F(TrackFiles, DamagedCopiesOfRealFiles)
{
    QFile source(Testing::fixturePath(QStringLiteral("media/two_sound.mp4")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The type follows the four bytes of size, so the box starts 4 before its name. Were the name
    // absent, indexOf would give -1 and the next check would stop the test at -5.
    const qsizetype moovAt = bytes.indexOf("moov") - 4;
    ASSERT_GT(moovAt, 0);
    // Steps of 7 bytes cover the front of the file and the first 1200 bytes of the moov closely;
    // steps of 211 keep the rest quick, since each cut writes and reads a file. The uncut file is
    // checked after the loop.
    for (qsizetype cut = 0; cut < bytes.size(); cut += (cut < moovAt + 1200 ? 7 : 211)) {
        const auto counts = count(bytes.left(cut));
        // Before this point the moov header itself is incomplete, so there is nothing to count.
        // From here on the moov is found and clipped to the end of the file, so a value is
        // required, with no more tracks than the whole file has.
        if (cut < moovAt + 8) {
            EXPECT_EQ(counts, std::nullopt) << cut;
        } else {
            ASSERT_TRUE(counts.has_value()) << cut;
            EXPECT_LE(counts->video, 1) << cut;
            EXPECT_LE(counts->sound, 2) << cut;
        }
    }
    EXPECT_EQ(count(bytes), (Counts{1, 2}));

    // Sizes turned into garbage: every box header of the moov overwritten in turn.
    for (qsizetype at = moovAt; at + 8 < bytes.size(); at += 37) {
        // Writing through operator[] detaches this copy, so bytes stays intact for the next round.
        // Eight bytes are overwritten at steps of 37, and the loop condition keeps them inside the
        // array.
        QByteArray damaged = bytes;
        for (int i = 0; i < 8; ++i)
            damaged[at + i] = char(0xff);
        const auto counts = count(damaged);
        // Either outcome is right here: the damage may hide the moov or only some of its tracks.
        // It must not add any.
        if (counts) {
            EXPECT_LE(counts->video, 1) << at;
            EXPECT_LE(counts->sound, 2) << at;
        }
    }
}

// The codes of FFmpeg's codec descriptions, in and out of MP4 and QuickTime files.
TEST(FFmpegCodes, CodesOfStreams)
{
    struct Row
    {
        // The inputs come first and the expected code last. A null tag stands for a stream without
        // one, and sampleEntryIsCode says whether the tag was taken from a sample entry and may be
        // used as the code.
        AVMediaType type;
        AVCodecID id;
        const char *tag;
        int profile;
        bool sampleEntryIsCode;
        const char *code;
    };
    // A tag from a sample entry separates avc1 from avc3, but "encv" gives way to the code of the
    // codec, mp4v. Without a usable tag the codec decides, with the profile choosing among ProRes
    // and AAC variants: ProRes 3 gives apch, an unknown profile apcn. Codecs without a
    // four-character code here fall back to their tag, as WMV3 does, or to a name such as
    // "theora". With neither codec nor tag the code is empty.
    const Row rows[] = {
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, "avc1", FF_PROFILE_UNKNOWN, true, "avc1"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, "avc3", FF_PROFILE_UNKNOWN, true, "avc3"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, "H264", FF_PROFILE_UNKNOWN, false, "avc1"}, // AVI's tag is no code
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, nullptr, FF_PROFILE_UNKNOWN, false, "avc1"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC, "hev1", FF_PROFILE_UNKNOWN, true, "hev1"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC, nullptr, FF_PROFILE_UNKNOWN, false, "hvc1"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, "encv", FF_PROFILE_UNKNOWN, true, "mp4v"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, nullptr, 3, false, "apch"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, nullptr, 5, false, "ap4x"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, nullptr, FF_PROFILE_UNKNOWN, false, "apcn"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_QTRLE, nullptr, FF_PROFILE_UNKNOWN, false, "rle "},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VP9, nullptr, FF_PROFILE_UNKNOWN, false, "vp09"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_WMV3, "WMV3", FF_PROFILE_UNKNOWN, false, "WMV3"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_THEORA, nullptr, FF_PROFILE_UNKNOWN, false, "theora"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, "xyzw", FF_PROFILE_UNKNOWN, true, "xyzw"},
        {AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, nullptr, FF_PROFILE_UNKNOWN, true, ""},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "mp4a", FF_PROFILE_AAC_LOW, true, "aac "},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "mp4a", FF_PROFILE_AAC_HE, true, "aach"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, nullptr, FF_PROFILE_AAC_HE_V2, false, "aacp"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, "mp4a", FF_PROFILE_UNKNOWN, true, ".mp3"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S24LE, "in24", FF_PROFILE_UNKNOWN, true, "lpcm"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_F32BE, nullptr, FF_PROFILE_UNKNOWN, false, "lpcm"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_MULAW, nullptr, FF_PROFILE_UNKNOWN, false, "ulaw"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_ALAC, "alac", FF_PROFILE_UNKNOWN, true, "alac"},
        {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3, "ec-3", FF_PROFILE_UNKNOWN, true, "ec-3"},
    };
    for (const Row &row : rows) {
        AVCodecParameters *stream = avcodec_parameters_alloc();
        stream->codec_type = row.type;
        stream->codec_id = row.id;
        // Tag 0 is FFmpeg's own value for a stream without a tag.
        stream->codec_tag = row.tag ? FFmpegCodes::tagOf(QString::fromLatin1(row.tag)) : 0;
        stream->profile = row.profile;
        EXPECT_EQ(FFmpegCodes::codeOf(*stream, row.sampleEntryIsCode), QString::fromLatin1(row.code)) << row.code;
        avcodec_parameters_free(&stream);
    }
}

// Runs the stream description and the depth lookup in sequence, so the format, flags and bits
// written by one have to be those the other reads.
TEST(FFmpegCodes, BitDepthAndTransferOfStreams)
{
    struct Row { AVCodecID id; int rawBits; int codedBits; int expected; };
    // ALAC with no raw depth uses its coded one, 20. A depth without a matching flag, such as
    // FLAC's 12, ends as 16, as does ALAC with none at all. PCM gets its depth from the codec even
    // when both fields are 0, and AAC stays at 16 although both say 24.
    const Row rows[] = {
        {AV_CODEC_ID_FLAC, 24, 0, 24}, {AV_CODEC_ID_FLAC, 16, 0, 16}, {AV_CODEC_ID_ALAC, 0, 20, 20},
        {AV_CODEC_ID_ALAC, 0, 0, 16},  {AV_CODEC_ID_FLAC, 12, 0, 16}, {AV_CODEC_ID_PCM_F32LE, 0, 0, 32},
        {AV_CODEC_ID_PCM_S24BE, 0, 24, 24}, {AV_CODEC_ID_PCM_U8, 0, 0, 8}, {AV_CODEC_ID_AAC, 24, 24, 16},
    };
    for (const Row &row : rows) {
        AVCodecParameters *stream = avcodec_parameters_alloc();
        stream->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codec_id = row.id;
        stream->bits_per_raw_sample = row.rawBits;
        stream->bits_per_coded_sample = row.codedBits;
        EXPECT_EQ(MediaFacts::audioBitsPerSample(FFmpegCodes::streamDescription(*stream)), row.expected)
            << avcodec_get_name(row.id) << " " << row.rawBits;
        avcodec_parameters_free(&stream);
    }

    // Only the two HDR curves are told apart; a stream that states no curve counts as sdr, like
    // BT.709.
    const std::pair<AVColorTransferCharacteristic, MediaFacts::TransferFunction> transfers[] = {
        {AVCOL_TRC_ARIB_STD_B67, MediaFacts::TransferFunction::hlg},
        {AVCOL_TRC_SMPTE2084, MediaFacts::TransferFunction::pq},
        {AVCOL_TRC_BT709, MediaFacts::TransferFunction::sdr},
        {AVCOL_TRC_UNSPECIFIED, MediaFacts::TransferFunction::sdr},
    };
    for (const auto &[transfer, expected] : transfers) {
        AVCodecParameters *stream = avcodec_parameters_alloc();
        // The transfer is the only field set, so the result may not depend on the codec or the
        // stream type.
        stream->color_trc = transfer;
        EXPECT_EQ(FFmpegCodes::transferFunction(*stream), expected);
        avcodec_parameters_free(&stream);
    }
}
