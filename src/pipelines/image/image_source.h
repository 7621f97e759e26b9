#pragma once

// Inside the image pipeline only: the decoding side, over libvips, LibRaw and FFmpeg's APNG
// decoder. Every image handed out is lazy where libvips allows it: pixels are produced while the
// encoder pulls them, so nothing here decodes a whole file unless a step needs it.

#include "pipelines/image/animated_png_frames.h"
#include "pipelines/image/image_pipeline.h"

#include <vips/vips8>

#include <atomic>
#include <memory>
#include <stop_token>
#include <vector>

namespace Tamble::ImagePipeline::Detail {

// The sRGB profile outputs in sRGB are tagged with.
const QByteArray &srgbProfile();

// Notes whether producing the source's pixels failed, so that a failure surfacing in an encoder
// can be told apart from one in the decoder, and lets a stop request interrupt the work through
// libvips' kill flag.
class DecodeGuard
{
public:
    explicit DecodeGuard(std::stop_token stop) : m_stop(std::move(stop)) {}
    DecodeGuard(const DecodeGuard &) = delete;
    DecodeGuard &operator=(const DecodeGuard &) = delete;

    // A pass-through of `image` that records decode failures and obeys the stop token.
    vips::VImage watch(const vips::VImage &image);
    bool failed() const { return m_failed->load(); }
    bool stopRequested() const { return m_stop.stop_requested(); }
    const std::stop_token &stopToken() const { return m_stop; }
    // The failure to report for an error seen while the pixels were being produced or encoded.
    Failure classify(Failure otherwise) const;
    // Whether the work must be reported failed even though the encoder finished: libvips' caches
    // turn a failed region into black pixels, so the encoder may never see the decoder's error.
    std::optional<Failure> interrupted() const;

private:
    struct Killer
    {
        VipsImage *image;
        void operator()() const;
    };
    std::stop_token m_stop;
    std::shared_ptr<std::atomic<bool>> m_failed = std::make_shared<std::atomic<bool>>(false);
    std::vector<vips::VImage> m_watched;
    std::vector<std::unique_ptr<std::stop_callback<Killer>>> m_killers;
};

// One decoded frame with its display time.
struct Frame
{
    vips::VImage image;
    double delaySeconds = 0.1;
};

// An opened image file: what its header says, and its frames on demand.
class SourceImage
{
public:
    enum class Kind { library, cameraRaw, animatedPNG };

    // Reads the header only. unreadable when the file cannot be opened or no decoder knows it.
    static Result<SourceImage> open(const QString &path);

    Kind kind() const { return m_kind; }
    int frameCount() const { return m_frames; }
    // Long edge of frame 0 as stored, at least 1.
    int nativeLongEdge() const;
    // Pixels the header announces for frame 0, and for all frames.
    qint64 framePixels() const { return qint64(m_width) * m_height; }
    // The loop count of an animation (0 = forever, also when the file does not say).
    int loopCount() const { return m_loop; }

    // Frame 0 at the long edge (capped at the image's own), orientation applied, no colour
    // conversion; lazy for library-decoded files. A draft is decoded as small as the decoder can
    // give it cheaply and still reach the long edge (a JPEG shrunk on load as far as that allows,
    // a HEIF file's embedded thumbnail when it is large enough), at some cost to fine detail. A
    // HEIF or AVIF picture larger than the edge whose thumbnail does not reach it has no draft:
    // the answer is Failure::undecodable rather than a full decode.
    Result<vips::VImage> decodeFirstFrame(int longEdge, DecodeGuard &guard, bool draft = false) const;
    // Every frame at the long edge with its delay, in order.
    Result<std::vector<Frame>> decodeAllFrames(int longEdge, DecodeGuard &guard) const;

private:
    Result<vips::VImage> loadLibrary(int longEdge, bool allPages, DecodeGuard &guard, bool draft = false) const;
    Result<std::vector<Frame>> decodePageByPage(QSize target, DecodeGuard &guard) const;

    QString m_path;
    Kind m_kind = Kind::library;
    QByteArray m_loader; // libvips loader operation, for library files
    int m_width = 0;     // frame 0 as stored
    int m_height = 0;
    int m_frames = 1;
    int m_loop = 0;
    int m_orientation = 1;
    std::vector<double> m_pngDelays;
};

// The image marked to be computed with the calling thread's share of worker threads (see
// WorkThreads); as it is when no share is set. Applied to every image a pipeline computes.
vips::VImage withThreadShare(const vips::VImage &image);

// A copy of 8-bit pixels, bands interleaved, rows without padding.
vips::VImage imageFromMemory(const void *data, size_t size, int width, int height, int bands);

// Size of the long edge `longEdge` gives an image of width x height, never enlarging.
QSize scaledSize(int width, int height, int longEdge);
// `image` resized to exactly width x height (alpha premultiplied while it is resized).
vips::VImage resizeTo(const vips::VImage &image, int width, int height);

// Camera raw through LibRaw: decoded at (or just above) the long edge, oriented, 8-bit sRGB,
// the shot's facts in its EXIF.
Result<vips::VImage> decodeCameraRaw(const QString &path, int longEdge, DecodeGuard &guard);
// Width and height of a camera raw file as it will be decoded, from its header.
std::optional<QSize> cameraRawSize(const QString &path);

// What the chunks of a PNG file say about animation; none for a still PNG.
struct AnimatedPNGInfo
{
    int width = 0;
    int height = 0;
    int frames = 0;
    int plays = 0; // 0 = forever
    std::vector<double> delays; // seconds, in frame order, from the frame control chunks
};
std::optional<AnimatedPNGInfo> readAnimatedPNGInfo(const QString &path);
// Every frame of an animated PNG, composed as shown, as 8-bit RGBA.
Result<std::vector<vips::VImage>> decodeAnimatedPNGFrames(const QString &path, DecodeGuard &guard);

} // namespace Tamble::ImagePipeline::Detail
