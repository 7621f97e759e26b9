#pragma once

#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_plan.h"
#include "platform/uniform_type.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>
#include <utility>

// Predicts output sizes before anything is converted: a table of bytes per megapixel for still
// images, a sample encode of a small thumbnail of the real source extrapolated to the planned
// size, and a rate estimate for video and audio plans. Every estimate may be absent; absence is
// never an error. All operations may be called from any thread.
namespace Tamble::SizeEstimator {

// The sampling budget of one plan request, the samples it took and the ratios they gave: sampled
// against the table, and sampled against the bytes the source itself spends on the planned pixels
// (by the source's type), which lets a source that is not sampled be estimated by its own size.
class Sampler
{
public:
    static constexpr int kSlots = 24;

    explicit Sampler(int slots = kSlots) : m_left(slots) {}

    // Takes one sampling slot; false when none is left.
    bool takeSlot();
    // The median of the recorded ratios (the upper middle one for an even count); 1.0 with none.
    double medianRatio() const;
    int left() const;

    // A sample of the source at `path` was taken: `sampled` is what it gave, none when it failed. A
    // sample that gave bytes records its ratio to the table's figure (when the table has one) and
    // to `ownBytes` for the source's type (when they are known); a failed one calibrates nothing.
    void recordSample(const QString &path, std::optional<qint64> sampled, std::optional<qint64> table,
                      const QString &sourceType, std::optional<double> ownBytes);
    // What the source's sample gave: none when it was not sampled; an empty answer when it failed.
    std::optional<std::optional<qint64>> sampleOf(const QString &path) const;
    // Whether no sample at all was recorded, failed ones included.
    bool hasNoSamples() const;
    // The median (as medianRatio) of sampled / own bytes over the samples of sources of this type;
    // none when no source of the type gave a sample.
    std::optional<double> medianOwnRatio(const QString &sourceType) const;

private:
    mutable QMutex m_lock;
    int m_left;
    QList<double> m_ratios;
    QHash<QString, std::optional<qint64>> m_samples;
    QHash<QString, QList<double>> m_ownRatios;
};

// The bytes a source spends on the pixels planned for its output: its size times the planned
// pixels over its own. None when a side is unknown or not positive.
std::optional<double> ownBytes(qint64 sourceBytes, double sourcePixels, double plannedPixels);

// Expected bytes per million pixels of an output type at a quality (0.9 when none); none for
// types the table does not know (GIF, BMP, PDF, ...).
std::optional<double> bytesPerMegapixel(const UTType &type, std::optional<double> quality);

// Piecewise-linear interpolation over points sorted by x.
double interpolated(const QList<std::pair<double, double>> &points, double x);

// The size of the source encoded as `type` at `quality` and the planned pixel size, from a
// thumbnail of at most 1024 px (and a second one of 512 px above that size). Cached per process
// by path, modification time, type, quality and size.
std::optional<qint64> sampledBytes(const QString &source, const UTType &type, std::optional<double> quality,
                                   int width, int height);

// The extrapolation of the two samples to the planned pixels: `large` bytes at `largePixels`
// and `small` bytes at `smallPixels`; none when the smaller sample is not smaller.
std::optional<qint64> extrapolated(qint64 large, double largePixels, qint64 small, double smallPixels,
                                   double targetPixels);

// The size of a video or audio output by its plan's rates; `limit` caps it (the byte budget).
std::optional<qint64> videoBytes(const VideoPlan &plan, const MediaFacts &facts, qint64 sourceBytes,
                                 std::optional<qint64> limit);

} // namespace Tamble::SizeEstimator
