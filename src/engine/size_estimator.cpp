/*
 * Estimates output sizes from tables, trial encodes and stream rates. For a still image,
 * sampledBytes looks in a process-wide cache, then encodes a thumbnail in memory; for a larger
 * output it encodes a second, smaller one and lets extrapolated carry the growth between them on
 * to the planned pixels. Sampler only keeps the budget and the ratios: nothing here consults it,
 * so its caller takes a slot, samples and records the answer before reading the medians.
 * SampleCache and Sampler each guard their state with their own mutex, held only for the lookup or
 * update and not during an encode.
 */
#include "engine/size_estimator.h"

#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/webp_encoder.h"
#include "pipelines/media/video_pipeline.h"
#include "platform/file_name.h"

#include <QColorSpace>
#include <QFile>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace Tamble::SizeEstimator {
namespace {

constexpr double kDefaultQuality = 0.9;
constexpr int kSampleEdge = 1024;
constexpr int kSecondSampleEdge = 512;
// Entries the sample cache may hold before the next store empties it.
constexpr qsizetype kCacheLimit = 4000;

// Pairs of quality and bytes per megapixel, in ascending quality as interpolated requires.
const QList<std::pair<double, double>> &jpegTable()
{
    static const QList<std::pair<double, double>> table{{0.3, 34000}, {0.5, 50000}, {0.7, 80000}, {0.9, 124000}};
    return table;
}

// How much smaller than JPEG the modern codecs come out, by quality.
const QList<std::pair<double, double>> &modernFactorTable()
{
    static const QList<std::pair<double, double>> table{{0.3, 0.94}, {0.5, 0.85}, {0.7, 0.64}, {0.9, 0.63}};
    return table;
}

// A double truncated into a byte count, saturating instead of overflowing.
qint64 truncatedBytes(double value)
{
    // Written as a negation so that NaN, which fails every ordered comparison, lands here too and
    // gives 0.
    if (!(value > -9.0e18))
        return value != value ? 0 : std::numeric_limits<qint64>::min();
    if (value >= 9.0e18)
        return std::numeric_limits<qint64>::max();
    return qint64(std::trunc(value));
}

// Sample results shared by all callers in the process. Only successful estimates are stored, so a
// source that failed is tried again on the next request.
class SampleCache
{
public:
    static SampleCache &shared()
    {
        static SampleCache cache;
        return cache;
    }

    std::optional<qint64> value(const QString &key) const
    {
        QMutexLocker locker(&m_lock);
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? std::nullopt : std::optional<qint64>(*it);
    }

    void store(const QString &key, qint64 bytes)
    {
        QMutexLocker locker(&m_lock);
        // Emptied as a whole rather than entry by entry: a lost entry only costs another sample
        // encode.
        if (m_values.size() > kCacheLimit)
            m_values.clear();
        m_values.insert(key, bytes);
    }

private:
    mutable QMutex m_lock;
    QHash<QString, qint64> m_values;
};

double modificationTime(const QString &path)
{
    struct stat st {};
    // A file that can't be examined gets time 0, so a key can still be built; the decode then
    // decides whether there is an estimate.
    if (::stat(FileName::encode(path).constData(), &st) != 0)
        return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// Everything that changes the answer is part of the key, so an edited file or another planned size
// misses the cache. A missing quality is written as -1, and 17 significant digits keep any two
// different qualities apart.
QString cacheKey(const QString &path, const UTType &type, std::optional<double> quality, int width, int height)
{
    return path + u'|' + QString::number(modificationTime(path), 'f', 9) + u'|' + type.identifier() + u'|'
           + QString::number(quality.value_or(-1.0), 'g', 17) + u'|' + QString::number(width) + u'x'
           + QString::number(height);
}

// The in-memory encode of an image, as the executor's encoders would write it without metadata.
std::optional<qint64> encodedSize(const QImage &image, const UTType &type, std::optional<double> quality)
{
    // WebP has an encoder of its own; the other types go through ImagePipeline with a memory sink,
    // so no file is written.
    if (type == UTType::webP()) {
        const auto data = WebPEncoder::encode(image, quality);
        if (!data)
            return std::nullopt;
        return data->size();
    }
    ImagePipeline::Request request;
    request.outputType = type;
    request.quality = quality;
    request.metadata = ConvertRecipe::Metadata::stripAll;
    request.color = ConvertRecipe::ColorPolicy::keep;
    const auto output = ImagePipeline::encodeRetryingInSRGB(image, request, ImagePipeline::Sink::memory());
    if (!output)
        return std::nullopt;
    return output->byteCount;
}

// The thumbnail brought down to the second sample's long edge, drawn smoothly in 8-bit sRGB.
std::optional<QImage> secondSample(const QImage &thumbnail)
{
    const int longEdge = std::max(thumbnail.width(), thumbnail.height());
    const double scale = double(kSecondSampleEdge) / double(longEdge);
    // The thumbnail is already at or below 512 pixels, so there is no smaller size to compare it
    // with. A 1024 x 768 thumbnail passes with scale 0.5 and becomes 512 x 384.
    if (scale >= 1)
        return std::nullopt;
    // A very narrow picture could truncate to 0 pixels on its short side, which would make the
    // scaled image null.
    const int width = std::max(int(thumbnail.width() * scale), 1);
    const int height = std::max(int(thumbnail.height() * scale), 1);
    QImage pixels = thumbnail;
    const QColorSpace srgb(QColorSpace::SRgb);
    // Pixels without a valid colour space can't be converted; they are kept as they are and tagged
    // sRGB at the end.
    if (pixels.colorSpace().isValid() && pixels.colorSpace() != srgb)
        pixels.convertToColorSpace(srgb);
    pixels = pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;
    QImage small = pixels.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return std::nullopt;
    small.setColorSpace(srgb);
    return small;
}

} // namespace

// The test and the decrement share one lock, so two threads can't both take the last slot.
bool Sampler::takeSlot()
{
    QMutexLocker locker(&m_lock);
    if (m_left < 1)
        return false;
    --m_left;
    return true;
}

double Sampler::medianRatio() const
{
    QMutexLocker locker(&m_lock);
    if (m_ratios.isEmpty())
        return 1.0;
    // Sorts a copy, which keeps this method const and the recorded order unchanged. Ratios 0.8,
    // 1.1, 1.3 and 2.0 give index 2, so 1.3.
    QList<double> sorted = m_ratios;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(sorted.size() / 2);
}

int Sampler::left() const
{
    QMutexLocker locker(&m_lock);
    return m_left;
}

namespace {

// The list must not be empty: index size / 2 would then be out of range. medianOwnRatio checks
// this first.
double upperMedian(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

void Sampler::recordSample(const QString &path, std::optional<qint64> sampled, std::optional<qint64> table,
                           const QString &sourceType, std::optional<double> own)
{
    QMutexLocker locker(&m_lock);
    // Failures are stored as well, so sampleOf can tell a failed sample from one not taken, and
    // hasNoSamples turns false.
    m_samples.insert(path, sampled);
    if (!sampled)
        return;
    // A zero or negative denominator would give an infinite or meaningless ratio and distort the
    // median.
    if (table && *table > 0)
        m_ratios.append(double(*sampled) / double(*table));
    if (own && *own > 0)
        m_ownRatios[sourceType].append(double(*sampled) / *own);
}

std::optional<std::optional<qint64>> Sampler::sampleOf(const QString &path) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_samples.constFind(path);
    if (found == m_samples.cend())
        return std::nullopt;
    // The outer optional is now set even if the stored one is empty, so callers must test both
    // levels.
    return *found;
}

bool Sampler::hasNoSamples() const
{
    QMutexLocker locker(&m_lock);
    return m_samples.isEmpty();
}

std::optional<double> Sampler::medianOwnRatio(const QString &sourceType) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_ownRatios.constFind(sourceType);
    if (found == m_ownRatios.cend() || found->isEmpty())
        return std::nullopt;
    return upperMedian(*found);
}

std::optional<double> ownBytes(qint64 sourceBytes, double sourcePixels, double plannedPixels)
{
    // Negated comparisons also reject NaN. With valid input, 4,000,000 bytes over 12 megapixels
    // planned at 3 megapixels gives 1,000,000.
    if (sourceBytes <= 0 || !(sourcePixels > 0) || !(plannedPixels > 0))
        return std::nullopt;
    return double(sourceBytes) * plannedPixels / sourcePixels;
}

double interpolated(const QList<std::pair<double, double>> &points, double x)
{
    if (points.isEmpty())
        return 0;
    if (x <= points.constFirst().first)
        return points.constFirst().second;
    if (x >= points.constLast().first || points.size() == 1)
        return points.constLast().second;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const auto &[x1, y1] = points.at(i);
        if (x1 >= x) {
            const auto &[x0, y0] = points.at(i - 1);
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    return points.constLast().second;
}

// PNG and TIFF have a fixed figure whatever the quality. The modern codecs scale the JPEG figure:
// at 0.8 that is 102000 * 0.635, about 64770.
std::optional<double> bytesPerMegapixel(const UTType &type, std::optional<double> quality)
{
    const double q = quality.value_or(kDefaultQuality);
    const double jpeg = interpolated(jpegTable(), q);
    if (type == UTType::jpeg())
        return jpeg;
    if (type == UTType::png())
        return 77000;
    if (type == UTType::tiff())
        return 3000000;
    const QString id = type.identifier();
    if (type == UTType::heic() || id == u"public.avif" || id == u"org.webmproject.webp")
        return jpeg * interpolated(modernFactorTable(), q);
    return std::nullopt;
}

// Fits bytes = c * pixels^exponent through the two samples. With 200,000 bytes at 1024 x 768 and
// 100,000 at 512 x 384, bytes double while pixels quadruple, so the exponent is 0.5; a 4096 x 3072
// target has 16 times the pixels of the larger sample and comes to about 800,000 bytes.
std::optional<qint64> extrapolated(qint64 large, double largePixels, qint64 small, double smallPixels,
                                   double targetPixels)
{
    // Keeps both logarithms defined and positive, so the division below can't be by zero.
    if (small <= 0 || small >= large || !(largePixels > smallPixels) || !(smallPixels > 0))
        return std::nullopt;
    double exponent = std::log(double(large) / double(small)) / std::log(largePixels / smallPixels);
    // Two samples close in size say little about growth far beyond them, so the exponent stays
    // within 0.4 and 1.1. Samples of 200,000 and 160,000 bytes would give 0.16 and are raised to
    // 0.4.
    exponent = std::min(std::max(exponent, 0.4), 1.1);
    return truncatedBytes(double(large) * std::pow(targetPixels / largePixels, exponent));
}

std::optional<qint64> sampledBytes(const QString &source, const UTType &type, std::optional<double> quality,
                                   int width, int height)
{
    const int longEdge = std::max(width, height);
    if (longEdge <= 0 || type == UTType::pdf())
        return std::nullopt;
    // Keyed by the planned size, not the thumbnail's, because the stored value is the final
    // extrapolated one.
    const QString key = cacheKey(source, type, quality, width, height);
    if (const auto cached = SampleCache::shared().value(key))
        return cached;

    // A sample only weighs how well the picture compresses: decoded as cheaply as it can be at
    // its size, never in full to be cut down.
    const auto thumbnail = ImagePipeline::draftThumbnail(source, std::max(std::min(longEdge, kSampleEdge), 1));
    if (!thumbnail || thumbnail->isNull())
        return std::nullopt;
    auto bytes = encodedSize(*thumbnail, type, quality);
    if (!bytes)
        return std::nullopt;

    // Up to 1024 pixels the thumbnail is requested at the planned long edge, so its encoded size
    // is the estimate. Beyond that, one sample can't show how bytes grow with pixels.
    if (longEdge > kSampleEdge) {
        const auto small = secondSample(*thumbnail);
        if (!small)
            return std::nullopt;
        const auto smallBytes = encodedSize(*small, type, quality);
        if (!smallBytes)
            return std::nullopt;
        // Uses the real dimensions of both samples, since the decoder and the rounding decide
        // them; the products are made in double to avoid int overflow.
        const double thumbnailPixels = double(thumbnail->width()) * thumbnail->height();
        const double smallPixels = double(small->width()) * small->height();
        bytes = extrapolated(*bytes, thumbnailPixels, *smallBytes, smallPixels, double(width) * height);
        if (!bytes)
            return std::nullopt;
    }
    SampleCache::shared().store(key, *bytes);
    return std::max<qint64>(*bytes, 1);
}

// Adds up the bit rates of the streams the plan keeps or re-encodes, then turns rate times
// duration into bytes. Plans that copy everything return early with the source's size and no
// overhead.
std::optional<qint64> videoBytes(const VideoPlan &plan, const MediaFacts &facts, qint64 sourceBytes,
                                 std::optional<qint64> limit)
{
    const double duration = facts.durationSeconds;
    if (!(duration > 0))
        return std::nullopt;

    // The combined rate of all the source's audio tracks, used where sound is copied rather than
    // re-encoded.
    double soundRate = 0;
    for (const MediaFacts::AudioTrack &track : facts.audioTracks)
        soundRate += track.dataRate;
    const auto *reencodedAudio = std::get_if<VideoPlan::Audio::Reencode>(&plan.audio.value);
    const bool passesAudio = std::holds_alternative<VideoPlan::Audio::Passthrough>(plan.audio.value);
    const double audioRate = reencodedAudio ? double(reencodedAudio->bitrateKbps) * 1000 : 0;

    double rate = 0;
    if (const VideoPlan::Video *video = plan.mode.reencoded()) {
        const double videoRate = double(VideoPipeline::estimatedBitrate(VideoProfile::Tier::balanced, *video, facts));
        rate = videoRate + (reencodedAudio ? audioRate : passesAudio ? soundRate : 0);
    } else if (std::holds_alternative<VideoPlan::Mode::Passthrough>(plan.mode.value)) {
        // With both streams copied, the source's own size is the best figure; once sound is
        // re-encoded, only the picture keeps its source rate.
        if (!reencodedAudio)
            return sourceBytes;
        rate = facts.videoDataRate + audioRate;
    } else if (std::holds_alternative<VideoPlan::Mode::AudioOnly>(plan.mode.value)) {
        if (!reencodedAudio)
            return truncatedBytes(duration * soundRate * 0.125);
        rate = audioRate;
    } else {
        // An animated GIF or a still frame: only a sound re-encode gives a rate to go by.
        if (!reencodedAudio)
            return sourceBytes;
        rate = audioRate;
    }

    if (!(rate > 0))
        return std::nullopt;
    // Rates are in bits per second, hence the 0.125. 60 seconds at 5,128,000 gives 38,460,000
    // bytes, and 1% overhead brings it to 38,844,600.
    const double bytes = duration * rate * 0.125;
    // The container's share is at least 8192 bytes, which matters for short or low-rate clips.
    const qint64 overhead = std::max<qint64>(truncatedBytes(bytes * 0.01), 8192);
    qint64 total = truncatedBytes(bytes);
    // Compares before adding, because truncatedBytes may already have saturated and signed
    // overflow is undefined.
    total = total > std::numeric_limits<qint64>::max() - overhead ? std::numeric_limits<qint64>::max() : total + overhead;
    if (limit)
        total = std::min(total, *limit);
    return total;
}

} // namespace Tamble::SizeEstimator
