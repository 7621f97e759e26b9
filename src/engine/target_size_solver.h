#pragma once

#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/image_probe.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <stop_token>

// Byte budgets for still images: a bounded search for the best quality that fits, shrinking the
// long edge when even the lowest quality does not; and the split of one budget over a batch.
namespace Tamble::TargetSizeSolver {

struct Outcome
{
    QByteArray data;       // the chosen encoding (empty when the encoder gave none)
    int quality = 0;       // its encoder quality in percent
    int pixelWidth = 0;
    int pixelHeight = 0;
    qint64 byteCount = 0;
    bool reachedTarget = false; // byteCount is within the budget
    int attempts = 0;           // encodes made in the whole search

    bool operator==(const Outcome &) const = default;
};

// What one search needs of the world: an encode of a request into memory, and the source's
// displayed size when the request names no long edge.
struct Operations
{
    std::function<ImagePipeline::Result<ImagePipeline::Output>(const ImagePipeline::Request &)> encode;
    std::function<std::optional<ResizePlan::ImageProbe>(const QString &path)> probe;
};

inline constexpr int kMaxPasses = 5;
inline constexpr double kFirstQuality = 0.9;
inline constexpr double kLaterQuality = 0.8;
inline constexpr double kEdgeFactor = 0.85;
inline constexpr double kFloorQuality = 0.35;
inline constexpr double kQualityResolution = 0.01;
inline constexpr int kEncodesPerPass = 7;
inline constexpr double kCloseEnough = 0.97;
// No pass shrinks a picture's long edge below this (a picture already smaller is not shrunk).
inline constexpr int kLeastLongEdge = 16;

// Whether the output type's size is searched by quality (JPEG, HEIC, AVIF, HEIC sequences,
// JPEG 2000, WebP); other types are only shrunk.
bool isQualitySearched(const UTType &type);

// The encoding of the request that fits `targetBytes` at the best quality the search reaches, or
// the last pass's encoding with reachedTarget false. The request's own quality is never used.
// Fails with the encoder's failure, or `cancelled` when the stop token asks.
ImagePipeline::Result<Outcome> solve(const ImagePipeline::Request &request, qint64 targetBytes,
                                     std::stop_token stop = {});
ImagePipeline::Result<Outcome> solve(const ImagePipeline::Request &request, qint64 targetBytes,
                                     const Operations &operations, std::stop_token stop = {});

// The least share a file of a shared budget is given (the larger of its own size and what its
// output needs, when smaller), unless an equal share of the total is smaller still.
inline constexpr qint64 kShareFloor = 64 * 1024;

// What an output of `width` x `height` pixels of the type needs at the least: its container and
// the technical metadata written with it, and its pixels at the floor quality. For a tiny picture
// that is more than the picture itself.
qint64 leastBytes(const UTType &type, int width, int height);

// One total budget divided over files in proportion to their sizes, every file getting at least
// the larger of its own size and its need (`needs`, one per file, none when absent) up to
// `kShareFloor` (never more than an equal share). A file whose flag holds (all files when `capped`
// is absent) never gets more than its own size; what is cut goes once to the files that are open,
// again by size.
QList<qint64> splitBudget(qint64 total, const QList<qint64> &sizes,
                          const std::optional<QList<bool>> &capped = std::nullopt,
                          const std::optional<QList<qint64>> &needs = std::nullopt);

} // namespace Tamble::TargetSizeSolver
