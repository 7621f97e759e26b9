#pragma once

#include "platform/enum_names.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QIODevice;

namespace Tamble {

// The transform a video track asks to be shown with: a point (x, y) of the stored picture lands
// at (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform
{
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static AffineTransform identity() { return {}; }
    bool operator==(const AffineTransform &) const = default;
};

// What probing learned of one audio or video file. Codecs are four-character codes exactly as the
// program's vocabulary spells them, trailing blanks included ("avc1", "apcn", "aac ", "lpcm").
struct MediaFacts
{
    enum class TransferFunction { sdr, hlg, pq };

    // A width and height in pixels; compared as plain numbers.
    struct Size
    {
        double width = 0;
        double height = 0;
        bool operator==(const Size &) const = default;
    };

    struct AudioTrack
    {
        QString codec;            // empty when the stream names no codec
        int channels = 0;
        double sampleRate = 0;    // Hz
        double dataRate = 0;      // bits per second
        int bitsPerSample = 16;
        // The stream's channel layout as FFmpeg names it ("5.1(side)"); none when the order of the
        // channels is not known.
        std::optional<QByteArray> channelLayout;

        bool operator==(const AudioTrack &) const = default;
    };

    // The fields of an audio stream that tell its bit depth: the format's code ('alac', 'flac',
    // 'lpcm', ...), its format flags and its bits per channel.
    struct StreamDescription
    {
        quint32 formatID = 0;
        quint32 formatFlags = 0;
        quint32 bitsPerChannel = 0;
    };

    // A payload range [start, end) of a box in an MP4 or QuickTime file.
    struct BoxRange
    {
        qint64 start = 0;
        qint64 end = 0;
        bool operator==(const BoxRange &) const = default;
    };

    struct TrackCounts
    {
        int video = 0;
        int sound = 0;
        bool operator==(const TrackCounts &) const = default;
    };

    double durationSeconds = 0;
    Size displaySize;     // as shown: the encoded size turned by the transform
    Size encodedSize;     // as stored
    AffineTransform preferredTransform;
    float nominalFrameRate = 0;
    double videoDataRate = 0; // bits per second
    std::optional<QString> videoCodec;
    TransferFunction transferFunction = TransferFunction::sdr;
    QList<AudioTrack> audioTracks;
    bool hasProtectedContent = false;
    int videoTrackCount = 0;
    bool isVideoDecodable = true;
    int unreadableSoundTracks = 0;

    bool operator==(const MediaFacts &) const = default;

    // Video codes an installed encoder can write; asked of FFmpeg once per process.
    static const QSet<QString> &installedVideoEncoders();
    // Whether a container (by type identifier) can carry a video code without re-encoding.
    static bool containerAccepts(const QString &container, const QString &codec);
    // Video codes that decode without a trial decode.
    static const QSet<QString> &knownDecodableCodecs();
    // The name of a video code for notes and messages: "H.264", "ProRes 422 HQ"; an unknown code
    // trimmed and upper-cased.
    static QString videoCodecName(const QString &code);
    static int audioBitsPerSample(const StreamDescription &description);

    // The payload of the first box of `type` between `start` and `end` of an MP4 or QuickTime
    // file, reading box headers only; none for a malformed, truncated or absent box.
    static std::optional<BoxRange> findBox(QByteArrayView type, QIODevice &file, qint64 start, qint64 end);
    // The video and sound tracks an MP4 or QuickTime file declares; none when the file cannot be
    // read or has no "moov" box.
    static std::optional<TrackCounts> countContainerTracks(const QUrl &file);

    // The facts of every file that can be probed, keyed by the URL as passed in; a file that
    // cannot be probed has no entry. Probes four files at a time, starting them in list order.
    // Blocks until all are done: call it off the main thread.
    // For the files among `provedFirstSamples`, which a run copying their video follows at once,
    // the first sample of the shown video track is decoded beside the probing, and the copy's
    // check takes that picture where the copy starts with the same bytes; it needs no decoding then.
    static QHash<QUrl, MediaFacts> probeAll(const QList<QUrl> &files, const QSet<QUrl> &provedFirstSamples = {});
    // The facts of one file; none when FFmpeg cannot open it or read its streams.
    static std::optional<MediaFacts> probe(const QUrl &file);
};

template <>
struct EnumNames<MediaFacts::TransferFunction>
{
    static constexpr std::array<std::pair<MediaFacts::TransferFunction, const char *>, 3> cases{{
        {MediaFacts::TransferFunction::sdr, "sdr"},
        {MediaFacts::TransferFunction::hlg, "hlg"},
        {MediaFacts::TransferFunction::pq, "pq"},
    }};
};

inline size_t qHash(MediaFacts::TransferFunction value, size_t seed = 0)
{
    return ::qHash(name(value), seed);
}

} // namespace Tamble
