#pragma once

#include "media-part/video/ffmpeg_support.h"

#include <QImage>
#include <QUrl>

#include <expected>
#include <optional>
#include <stop_token>

// Single pictures out of a file's video track, as a player shows them: for still frames, for the
// check of written videos and for the GIF road's frame choice.
namespace Tamble::MediaFrames {

// Decodes the video track a player shows of one file.
//
// Decoding always starts at a key picture: after opening and after every seek, the track's samples
// are passed over up to its next key sample, and so are the pictures shown before that key picture
// (the leading pictures of an open group, which refer to pictures before it) and the pictures that
// fail before the first whole one. A decoder handed a picture whose references it never saw makes
// them up (HEVC fills them with grey) and says nothing. After that, pictures decoded once a sample
// came damaged or failed to decode are not whole until the decoding starts afresh at the next key
// picture.
class FrameReader
{
public:
    // None when the file does not open or has no video track whose decoder opens. A stop request
    // ends the reading as the end of the track would.
    static std::optional<FrameReader> open(const QUrl &source, std::stop_token stop = {});

    AVFormatContext &input() { return *m_input; }
    const AVStream &stream() const { return *m_input->streams[m_stream]; }
    double durationSeconds() const;

    // Why frameAt() gives no picture.
    enum class Miss {
        // No picture decodes (or the reading was stopped).
        nothing,
        // The picture there cannot be decoded whole: the track has no key picture to start from, or
        // a sample before the picture came damaged or failed to decode.
        broken,
    };
    // The decoded picture shown at `seconds` of the timeline (the first at or after it, or the last
    // one when the track ends before), decoded from a key picture at or before it.
    std::expected<FFmpeg::Frame, Miss> frameAt(double seconds);
    // Reads on from where the reader stands: the next decoded picture, its time on the timeline and
    // whether it is whole; null at the end of the track.
    FFmpeg::Frame nextFrame(double *seconds, bool *whole);
    // Whether the reading since the opening or the last seek read samples of the track and yet
    // found no whole picture, as there was no key sample or what followed it failed to decode.
    bool foundNothingWhole() const { return m_samplesRead && !m_foundFeet && (m_awaitingKey || m_failedEarly); }

private:
    // Seeks to the key picture at or before `seconds` (none: to the file's start) and starts
    // decoding afresh; false when the file cannot be sought there.
    bool restartAt(std::optional<double> seconds);
    // Hands one sample of the track to the decoder, or passes it over.
    void feed(AVPacket &packet);
    // From where the reader was sought: the picture shown at `seconds`.
    struct Attempt;
    Attempt pictureFrom(double seconds);

    FFmpeg::Input m_input;
    int m_stream = -1;
    FFmpeg::CodecContext m_decoder;
    FFmpeg::Packet m_packet;
    std::stop_token m_stop;
    bool m_drained = false;
    // Since the last restart: whether samples of the track were read; whether no key sample was yet;
    // the time stamp of the key picture decoding started at (pictures before it are passed over).
    bool m_samplesRead = false;
    bool m_awaitingKey = true;
    int64_t m_startStamp = AV_NOPTS_VALUE;
    // Whether a whole picture came out since the last restart; whether a sample since the last fresh
    // start came damaged or failed to decode; where decoding started afresh after one (the pictures
    // before it were decoded from what was damaged).
    bool m_foundFeet = false;
    bool m_failedEarly = false; // a sample or picture failed before the first whole picture
    bool m_damaged = false;
    int64_t m_damagedBefore = AV_NOPTS_VALUE;
};

// A decoded picture turned as `transform` shows it, HDR tone-mapped to SDR, and fitted into a
// square of `longEdge` (none keeps its size; never enlarged), as an 8-bit sRGB image.
std::optional<QImage> toImage(const AVFrame &frame, const AffineTransform &transform, std::optional<int> longEdge);

} // namespace Tamble::MediaFrames
