#pragma once

#include "media-part/video/ffmpeg_support.h"

#include <QImage>
#include <QUrl>

#include <optional>

// Single pictures out of a file's video track, as a player shows them: for still frames, for the
// check of written videos and for the GIF road's frame choice.
namespace Tamble::MediaFrames {

// Decodes the video track a player shows of one file.
class FrameReader
{
public:
    // None when the file does not open or has no video track whose decoder opens.
    static std::optional<FrameReader> open(const QUrl &source);

    AVFormatContext &input() { return *m_input; }
    const AVStream &stream() const { return *m_input->streams[m_stream]; }
    double durationSeconds() const;
    // The decoded picture shown at `seconds` of the timeline (the first at or after it, or the last
    // one when the track ends before); null when none decodes.
    FFmpeg::Frame frameAt(double seconds);
    // Reads on from where the reader stands: the next decoded picture and its time on the
    // timeline, or null at the end of the track.
    FFmpeg::Frame nextFrame(double *seconds);

private:
    // From where the file was sought: the first picture at or after `seconds`, or the last one.
    FFmpeg::Frame firstFrameFrom(double seconds);

    FFmpeg::Input m_input;
    int m_stream = -1;
    FFmpeg::CodecContext m_decoder;
    FFmpeg::Packet m_packet;
    bool m_drained = false;
};

// A decoded picture turned as `transform` shows it, HDR tone-mapped to SDR, and fitted into a
// square of `longEdge` (none keeps its size; never enlarged), as an 8-bit sRGB image.
std::optional<QImage> toImage(const AVFrame &frame, const AffineTransform &transform, std::optional<int> longEdge);

} // namespace Tamble::MediaFrames
