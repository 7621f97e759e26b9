/*
 * Holds the codec tables behind the media facts and a small reader for the box structure of MP4
 * and QuickTime files. The tables say which codes a container carries, which decode without a
 * trial, and what they are called. The reader walks sibling boxes by their headers, and track
 * counting applies it level by level, from the movie box to each track's handler, without FFmpeg.
 */
#include "pipelines/media/media_facts.h"

#include "platform/file_name.h"

#include <QFile>
#include <QtEndian>

namespace Tamble {
namespace {

// Packs the code with its first character in the highest byte: "alac" becomes 0x616C6163. The
// array type admits only four characters plus the terminator, and the quint8 step prevents sign
// extension.
constexpr quint32 fourCC(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}

QSet<QString> codeSet(std::initializer_list<const char *> codes)
{
    QSet<QString> set;
    for (const char *code : codes)
        set.insert(QString::fromLatin1(code));
    return set;
}

} // namespace

// Matches codes exactly, case and blanks included. "muxa", "jpeg" and the ProRes codes fit
// QuickTime only; an unlisted container accepts nothing.
bool MediaFacts::containerAccepts(const QString &container, const QString &codec)
{
    static const QSet<QString> mpeg4 = codeSet({"avc1", "avc3", "hvc1", "hev1", "mp4v"});
    static const QSet<QString> quickTime = codeSet(
        {"avc1", "avc3", "hvc1", "hev1", "muxa", "mp4v", "jpeg", "apco", "apcs", "apcn", "apch", "ap4h", "ap4x"});
    if (container == u"public.mpeg-4" || container == u"com.apple.m4v-video")
        return mpeg4.contains(codec);
    if (container == u"com.apple.quicktime-movie")
        return quickTime.contains(codec);
    return false;
}

const QSet<QString> &MediaFacts::knownDecodableCodecs()
{
    static const QSet<QString> codes =
        codeSet({"avc1", "avc3", "hvc1", "hev1", "muxa", "apco", "apcs", "apcn", "apch", "ap4h", "ap4x"});
    return codes;
}

QString MediaFacts::videoCodecName(const QString &code)
{
    // clang-format off
    static const std::pair<const char *, const char *> names[] = {
        {"avc1", "H.264"}, {"avc3", "H.264"},
        {"hvc1", "HEVC"}, {"hev1", "HEVC"},
        {"muxa", "HEVC with alpha"},
        {"apco", "ProRes 422 Proxy"},
        {"apcs", "ProRes 422 LT"},
        {"apcn", "ProRes 422"},
        {"apch", "ProRes 422 HQ"},
        {"ap4h", "ProRes 4444"},
        {"ap4x", "ProRes 4444 XQ"},
        {"jpeg", "Motion JPEG"}, {"dmb1", "Motion JPEG"}, {"mjpa", "Motion JPEG"}, {"mjpb", "Motion JPEG"},
        {"AVdn", "DNxHD"}, {"AVdh", "DNxHD"},
        {"rle ", "QuickTime Animation"},
        {"mp4v", "MPEG-4 Part 2"},
        {"mp1v", "MPEG-2"}, {"mp2v", "MPEG-2"},
        {"av01", "AV1"},
        {"vp09", "VP9"},
    };
    // clang-format on
    for (const auto &[known, name] : names) {
        // Compared before any trimming, so "rle " is found only with its trailing blank.
        if (code == QLatin1StringView(known))
            return QString::fromLatin1(name);
    }
    // Blanks and tabs go; line breaks are part of the code and stay.
    qsizetype first = 0;
    qsizetype last = code.size();
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && isBlank(code[first]))
        ++first;
    while (last > first && isBlank(code[last - 1]))
        --last;
    return code.mid(first, last - first).toUpper();
}

int MediaFacts::audioBitsPerSample(const StreamDescription &description)
{
    if (description.formatID == fourCC("alac") || description.formatID == fourCC("flac")) {
        // For these two formats the flags carry the source's bit depth as a small number, 3
        // meaning 24 bits; an unlisted value falls back to 16.
        switch (description.formatFlags) {
        case 1: return 16;
        case 2: return 20;
        case 3: return 24;
        case 4: return 32;
        default: return 16;
        }
    }
    if (description.formatID == fourCC("lpcm"))
        return int(description.bitsPerChannel);
    return 16;
}

std::optional<MediaFacts::BoxRange> MediaFacts::findBox(QByteArrayView type, QIODevice &file, qint64 start, qint64 end)
{
    // Offsets stay within [start, end], and a box that claims more than the range holds is cut
    // at its end, so no sum below can pass the 64-bit range.
    qint64 offset = start;
    // The sign and order checks come first, so the subtraction cannot overflow. Fewer than 8 bytes
    // cannot hold a box header.
    if (start < 0 || end < start || end - offset < 8)
        return std::nullopt;
    while (true) {
        file.seek(offset);
        const qint64 available = end - offset;
        // Reads 16 bytes because a header with a 64-bit size is that long; near the end of the
        // range 8 are enough for the short form.
        const QByteArray header = file.read(std::min<qint64>(16, available));
        if (header.size() < 8)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const quint32 size32 = qFromBigEndian<quint32>(bytes);
        QByteArrayView boxType(header.constData() + 4, 4);
        for (char c : boxType) {
            // A type with a byte outside ASCII is emptied, so it matches no four-letter name, but
            // its size is still used to step over it.
            if (uchar(c) > 0x7f) {
                boxType = {};
                break;
            }
        }

        quint64 size = size32;
        qint64 headerLength = 8;
        // A 32-bit size of 1 announces a 64-bit size after the type, and 0 means the box runs to
        // the end of the range. Sizes include the header, so one smaller than its own header is
        // malformed and ends the search.
        if (size32 == 1) {
            // The 64-bit size must lie inside the range, not in whatever follows it.
            if (header.size() < 16)
                return std::nullopt;
            size = qFromBigEndian<quint64>(bytes + 8);
            if (size < 16)
                return std::nullopt;
            headerLength = 16;
        } else if (size32 == 0) {
            size = quint64(end - offset);
            if (size < 8)
                return std::nullopt;
        } else if (size < 8) {
            return std::nullopt;
        }

        // Compared unsigned, so a 64-bit size with its top bit set counts as too large instead of
        // negative. In a range of 0 to 100, a wanted box at 24 with size 76 yields [32, 100); with
        // size 200 it is cut to the same range. An unwanted box that overruns ends the search, as
        // nothing can follow it.
        const bool fitsRange = size <= quint64(end - offset);
        if (boxType == type)
            return BoxRange{offset + headerLength, fitsRange ? offset + qint64(size) : end};
        if (!fitsRange)
            return std::nullopt;
        // The size is at least 8 here, so each pass moves forward and the loop ends.
        offset += qint64(size);
        if (end - offset < 8)
            return std::nullopt;
    }
}

std::optional<MediaFacts::TrackCounts> MediaFacts::countContainerTracks(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // A name that is not UTF-8 is opened by its bytes.
    const FileName::ReadableName readable(url.toLocalFile());
    QFile file(readable.path());
    // Unbuffered: every header read is 16 bytes at a new place, so read-ahead would only waste.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const qint64 end = file.size();
    if (end < 0)
        return std::nullopt;
    // Without this box the result is none; with it but without tracks, the result is zero counts.
    const auto moov = findBox("moov", file, 0, end);
    if (!moov)
        return std::nullopt;

    TrackCounts counts;
    auto trak = findBox("trak", file, moov->start, moov->end);
    while (trak) {
        const auto mdia = findBox("mdia", file, trak->start, trak->end);
        const auto hdlr = mdia ? findBox("hdlr", file, mdia->start, mdia->end) : std::nullopt;
        // The handler type sits after version, flags and a reserved word; a box too short to
        // hold it counts nothing rather than reading the next box's bytes.
        if (hdlr && hdlr->end - hdlr->start >= 12) {
            file.seek(hdlr->start + 8);
            const QByteArray handler = file.read(4);
            if (handler == "vide")
                ++counts.video;
            else if (handler == "soun")
                ++counts.sound;
        }
        // A payload's end is where the next sibling starts. A track cut at the movie box's end
        // leaves no bytes to search, which ends the loop; a malformed sibling ends it too, keeping
        // the counts so far.
        trak = findBox("trak", file, trak->end, moov->end);
    }
    return counts;
}

} // namespace Tamble
