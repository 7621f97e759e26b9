#include "pipelines/image/image_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/file_name.h"

#include <QFile>

#include <sys/stat.h>

#include <cmath>
#include <limits>

// The PDF answers that need no PDF library: profiles, filters and the size of a drawn page.
namespace Tamble::PDFPipeline {
namespace {

// Pages are drawn at 150 pixels per inch of their crop box.
constexpr double kPixelsPerPoint = 150.0 / 72.0;

long long roundedHalfAway(double value)
{
    return std::llround(value);
}

} // namespace

std::optional<QString> profileKey(const PDFProfile &profile)
{
    for (const NamedProfile &named : namedProfiles) {
        if (named.profile == profile)
            return QString::fromLatin1(named.key);
    }
    return std::nullopt;
}

std::optional<CompressionFilter> compressionFilter(const PDFProfile &profile)
{
    if (profile.dpi < 1 || !(profile.quality >= 0 && profile.quality <= 1) || profile.imageSizeMax < 0)
        return std::nullopt;
    return CompressionFilter{profile.dpi, profile.quality, profile.imageSizeMax, profile.grayscale};
}

qint64 fileSize(const QString &path)
{
    struct stat st {};
    if (::stat(FileName::encode(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

std::optional<QSize> PageRenderer::renderedSize(QSizeF points, std::optional<int> maxLongEdge)
{
    const double w = points.width() * kPixelsPerPoint;
    const double h = points.height() * kPixelsPerPoint;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    long long width = roundedHalfAway(w);
    long long height = roundedHalfAway(h);
    const long long longEdge = std::max(width, height);
    if (maxLongEdge && *maxLongEdge > 0 && longEdge > *maxLongEdge) {
        const double factor = double(*maxLongEdge) / double(longEdge);
        width = roundedHalfAway(double(width) * factor);
        height = roundedHalfAway(double(height) * factor);
    }
    width = std::max(width, 1LL);
    height = std::max(height, 1LL);
    // A bitmap no image decoder here would accept is refused rather than allocated.
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()
        || width * height > ImagePipeline::maxSourcePixels)
        return std::nullopt;
    return QSize(int(width), int(height));
}

} // namespace Tamble::PDFPipeline
