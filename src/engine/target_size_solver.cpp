#include "engine/target_size_solver.h"

#include "engine/size_estimator.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tamble::TargetSizeSolver {
namespace {

struct Encoded
{
    ImagePipeline::Output output;
    double quality = 0;
};

Outcome outcomeOf(const Encoded &encoded, qint64 targetBytes, int attempts)
{
    Outcome outcome;
    outcome.data = encoded.output.data.value_or(QByteArray());
    outcome.quality = int(std::lround(encoded.quality * 100));
    outcome.pixelWidth = encoded.output.pixelWidth;
    outcome.pixelHeight = encoded.output.pixelHeight;
    outcome.byteCount = encoded.output.byteCount;
    outcome.reachedTarget = encoded.output.byteCount <= targetBytes;
    outcome.attempts = attempts;
    return outcome;
}

} // namespace

bool isQualitySearched(const UTType &type)
{
    if (type == UTType::jpeg() || type == UTType::heic())
        return true;
    const QString id = type.identifier();
    return id == u"public.avif" || id == u"public.heics" || id == u"public.jpeg-2000" || id == u"org.webmproject.webp";
}

ImagePipeline::Result<Outcome> solve(const ImagePipeline::Request &request, qint64 targetBytes, std::stop_token stop)
{
    Operations operations;
    operations.encode = [stop](const ImagePipeline::Request &attempt) {
        return ImagePipeline::convert(attempt, ImagePipeline::Sink::memory(), stop);
    };
    operations.probe = [](const QString &path) { return ResizePlan::probeImage(QUrl::fromLocalFile(path)); };
    return solve(request, targetBytes, operations, stop);
}

ImagePipeline::Result<Outcome> solve(const ImagePipeline::Request &request, qint64 targetBytes,
                                     const Operations &operations, std::stop_token stop)
{
    const bool searched = isQualitySearched(request.outputType);
    int attempts = 0;
    auto encode = [&](std::optional<int> longEdge, double quality) -> ImagePipeline::Result<Encoded> {
        ImagePipeline::Request attempt = request;
        attempt.maxPixelSize = longEdge;
        attempt.quality = quality;
        ++attempts;
        auto output = operations.encode(attempt);
        if (!output)
            return std::unexpected(output.error());
        return Encoded{std::move(*output), quality};
    };

    std::optional<Encoded> kept;
    std::optional<int> edge = request.maxPixelSize;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        double start = kFirstQuality;
        if (pass > 1) {
            int base = edge.value_or(0);
            if (pass == 2 && !request.maxPixelSize) {
                const auto probe = operations.probe ? operations.probe(request.source) : std::nullopt;
                base = probe ? std::max(probe->width, probe->height) : 0;
            }
            if (base < 1)
                break;
            // A picture is never crushed to a few pixels to fit: that is no picture of its source,
            // and at that size its container, not its pixels, is what costs the bytes. The search
            // ends with what it has.
            const int shrunk = std::max(int(std::trunc(base * kEdgeFactor)), 1);
            if (shrunk < kLeastLongEdge)
                break;
            edge = shrunk;
            start = kLaterQuality;
        }

        auto first = encode(edge, start);
        if (!first)
            return std::unexpected(first.error());
        if (first->output.byteCount <= targetBytes)
            return outcomeOf(*first, targetBytes, attempts);
        if (!searched) {
            kept = std::move(*first);
            continue;
        }

        auto floor = encode(edge, kFloorQuality);
        if (!floor)
            return std::unexpected(floor.error());
        if (floor->output.byteCount > targetBytes) {
            kept = std::move(*floor);
            continue;
        }

        // The floor fits: bisect between it and the start quality.
        Encoded best = std::move(*floor);
        double low = kFloorQuality;
        double high = start;
        int encodes = 2;
        while (true) {
            if (stop.stop_requested())
                return std::unexpected(ImagePipeline::Failure::cancelled);
            if (high - low <= kQualityResolution)
                break;
            const double mid = (low + high) / 2;
            auto middle = encode(edge, mid);
            if (!middle)
                return std::unexpected(middle.error());
            ++encodes;
            if (middle->output.byteCount > targetBytes) {
                high = mid;
            } else if (double(middle->output.byteCount) >= kCloseEnough * double(targetBytes)) {
                return outcomeOf(*middle, targetBytes, attempts);
            } else {
                best = std::move(*middle);
                low = mid;
            }
            if (encodes >= kEncodesPerPass)
                break;
        }
        return outcomeOf(best, targetBytes, attempts);
    }
    if (!kept)
        return Outcome{QByteArray(), 0, 0, 0, 0, false, attempts};
    return outcomeOf(*kept, targetBytes, attempts);
}

qint64 leastBytes(const UTType &type, int width, int height)
{
    // The container with what is written into every output, a colour profile (459 bytes) and the
    // orientation and size blocks, with room to spare over what an 8 x 8 picture takes: up to
    // some 1.6 KB as HEIC or JPEG. A WebP carries no metadata: some 0.2 KB.
    const qint64 container = type.identifier() == u"org.webmproject.webp" ? 512 : 2048;
    // Uncompressed 8-bit RGB for a type the table does not know.
    constexpr double kRawBytesPerMegapixel = 3'000'000;
    const double pixels = double(std::max(width, 0)) * double(std::max(height, 0));
    const double perMegapixel = SizeEstimator::bytesPerMegapixel(type, kFloorQuality).value_or(kRawBytesPerMegapixel);
    return container + qint64(std::min(std::ceil(pixels * perMegapixel / 1e6), 9.0e18));
}

QList<qint64> splitBudget(qint64 total, const QList<qint64> &sizes, const std::optional<QList<bool>> &capped,
                          const std::optional<QList<qint64>> &needs)
{
    const qsizetype n = sizes.size();
    if (n == 0)
        return {};
    if (total < 1)
        return QList<qint64>(n, 0);
    double sum = 0;
    for (qint64 size : sizes)
        sum += double(size);
    if (sum < 1)
        return QList<qint64>(n, total / n);

    // A share in proportion to size alone starves a small file beside a large one: an 8x8 picture
    // next to a 35 MB photo would get a few bytes and be crushed to nothing to pay for it. Nor is
    // its own size enough: 64 pixels take a few hundred bytes, their container and its metadata
    // more. Every file is therefore given at least the larger of its size and its need, up to a
    // floor that is never more than an equal share of the total, and the rest is divided among the
    // others by size.
    const qint64 shareFloor = std::min(kShareFloor, total / n);
    QList<qint64> least(n);
    for (qsizetype k = 0; k < n; ++k) {
        const qint64 need = needs && k < needs->size() ? needs->at(k) : 0;
        least[k] = std::clamp<qint64>(std::max(sizes[k], need), 0, shareFloor);
    }
    QList<qint64> shares(n, 0);
    std::vector<char> held(size_t(n), 0); // raised to its least share, out of the division
    for (qsizetype round = 0; round <= n; ++round) {
        qint64 left = total;
        double openSum = 0;
        qsizetype openCount = 0;
        for (qsizetype k = 0; k < n; ++k) {
            if (held[size_t(k)]) {
                left -= shares[k];
            } else {
                openSum += double(sizes[k]);
                ++openCount;
            }
        }
        if (openCount == 0)
            break;
        bool raised = false;
        for (qsizetype k = 0; k < n; ++k) {
            if (held[size_t(k)])
                continue;
            shares[k] = openSum >= 1 ? qint64(std::trunc(double(sizes[k]) * double(left) / openSum)) : left / openCount;
            if (shares[k] < least[k]) {
                shares[k] = least[k];
                held[size_t(k)] = 1;
                raised = true;
            }
        }
        if (!raised)
            break;
    }

    qint64 excess = 0;
    std::vector<char> open(size_t(n), 0);
    double openSizes = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const bool capsHere = !capped || (k < capped->size() && capped->at(k));
        if (capsHere && sizes[k] < shares[k]) {
            excess += shares[k] - sizes[k];
            shares[k] = sizes[k];
        } else {
            open[size_t(k)] = 1;
            openSizes += double(sizes[k]);
        }
    }
    if (excess > 0 && openSizes > 0) {
        for (qsizetype k = 0; k < n; ++k) {
            if (open[size_t(k)])
                shares[k] += qint64(std::trunc(double(sizes[k]) * double(excess) / openSizes));
        }
    }
    return shares;
}

} // namespace Tamble::TargetSizeSolver
