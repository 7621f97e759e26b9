/*
 * Works out a target video bit rate and an encoder type from a plan and the probed facts, without
 * opening an encoder. The rate starts as bits per pixel times pixels times frames per second, and
 * is then held to the source's own rate, scaled down when the output has fewer pixels or frames.
 * The encoder type is a plain lookup on the four-character code.
 */
#include "pipelines/media/media_vocabulary.h"
#include "pipelines/media/video_pipeline.h"

#include <cmath>

// The encoder choices that need no encoder: planning and time estimates make them for jobs that
// have not started.
namespace Tamble::VideoPipeline {
namespace {

double bitsPerPixel(VideoProfile::Tier tier)
{
    switch (tier) {
    case VideoProfile::Tier::small: return 0.03;
    case VideoProfile::Tier::balanced: return 0.055;
    case VideoProfile::Tier::high: return 0.095;
    case VideoProfile::Tier::maximum: return 0.15;
    }
    return 0.055;
}

} // namespace

qint64 estimatedBitrate(VideoProfile::Tier tier, const VideoPlan::Video &video, const MediaFacts &facts)
{
    double bpp = bitsPerPixel(tier);
    if (MediaVocabulary::isHEVCFamilyCodec(video.codec))
        bpp *= 0.6;
    // A source rate of 29.97 rounds to 30; an unknown rate of 0 counts as 1, so the product below
    // does not become zero.
    const double fps = video.frameRateCap ? double(*video.frameRateCap)
                                          : std::max(1.0, std::round(double(facts.nominalFrameRate)));
    const double pixels = double(video.width) * double(video.height);
    // Balanced H.264 at 1920x1080 and 30 fps: 0.055 * 2073600 * 30, about 3.42 Mbit/s; HEVC takes
    // 0.6 of it, about 2.05.
    const double tierRate = bpp * pixels * fps;

    double rate = tierRate;
    if (facts.videoDataRate > 0) {
        const double sourcePixels = facts.encodedSize.width * facts.encodedSize.height;
        double pixelRatio = 1;
        if (sourcePixels > 0 && pixels / sourcePixels < 1)
            pixelRatio = pixels / sourcePixels;
        // Capping a 60 fps source at 30 gives 0.5; 29.97 rounded up to 30 would exceed 1 and is
        // held there.
        double frameRatio = 1;
        if (facts.nominalFrameRate > 0)
            frameRatio = std::min(fps / double(facts.nominalFrameRate), 1.0);
        rate = std::min(facts.videoDataRate * pixelRatio * frameRatio, tierRate);
    }
    const double floor = 100000;
    // Truncated; the comparison also turns a rate that is not a number into the floor.
    const double whole = std::trunc(rate);
    if (!(whole >= floor))
        return qint64(floor);
    // 9.0e18 lies just below the largest qint64, so the cast stays defined for huge rates.
    return whole >= 9.0e18 ? qint64(9.0e18) : qint64(whole);
}

CodecType codecType(const QString &code)
{
    if (code == u"hvc1" || code == u"hev1")
        return CodecType::hevc;
    if (code == u"muxa")
        return CodecType::hevcWithAlpha;
    if (code == u"apco")
        return CodecType::proRes422Proxy;
    if (code == u"apcs")
        return CodecType::proRes422LT;
    if (code == u"apcn")
        return CodecType::proRes422;
    if (code == u"apch")
        return CodecType::proRes422HQ;
    // ProRes 4444 XQ is written as ProRes 4444.
    if (code == u"ap4h" || code == u"ap4x")
        return CodecType::proRes4444;
    if (code == u"jpeg")
        return CodecType::jpeg;
    // Besides "avc1" and "avc3", every code not listed above ends here too.
    return CodecType::h264;
}

} // namespace Tamble::VideoPipeline
