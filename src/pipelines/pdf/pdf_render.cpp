/*
 * Opens a PDF with poppler and draws its pages as opaque sRGB images. PageRenderer::open builds a
 * renderer only after the file has passed Detail::open and poppler has loaded it with at least one
 * page, so the other methods can use the document without testing it again. renderPage takes the
 * page's size in points from pageSize, turns it into pixels through renderedSize and asks poppler
 * for a bitmap of that size. Page indexes start at 0, and a page that cannot be measured or drawn
 * gives none.
 */
#include "pipelines/pdf/pdf_pipeline.h"

#include "pipelines/pdf/pdf_document.h"

#include "pipelines/image/image_pipeline.h"

#include <QColorSpace>

#include <poppler/qt6/poppler-qt6.h>

#include <cmath>

namespace Tamble::PDFPipeline {
namespace {

// Pages are drawn at 150 pixels per inch of their crop box.
constexpr double kPixelsPerPoint = 150.0 / 72.0;

long long roundedHalfAway(double value)
{
    return std::llround(value);
}

} // namespace

struct PageRenderer::Private
{
    std::unique_ptr<Poppler::Document> document;
};

PageRenderer::PageRenderer(std::unique_ptr<Private> data) : d(std::move(data)) {}
// Defaulted here, where Private is complete; unique_ptr needs the full type to delete it.
PageRenderer::~PageRenderer() = default;

Result<std::unique_ptr<PageRenderer>> PageRenderer::open(const QString &path)
{
    // The renderer would rebuild a damaged file silently and draw what it finds: refuse it instead.
    const Detail::Opened intact = Detail::open(path, false, true);
    // Tested before the general check, so that a file that needs a password is not reported as
    // unreadable.
    if (intact.access == DocumentAccess::locked)
        return std::unexpected(Failure::locked);
    if (intact.access != DocumentAccess::open)
        return std::unexpected(Failure::unreadable);
    auto document = Poppler::Document::load(path);
    if (!document)
        return std::unexpected(Failure::unreadable);
    if (document->isLocked())
        return std::unexpected(Failure::locked);
    if (document->numPages() < 1)
        return std::unexpected(Failure::unreadable);
    // The hints and paper colour belong to the document and apply to each page drawn from it
    // later.
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::TextHinting);
    document->setPaperColor(Qt::white);
    auto data = std::make_unique<Private>();
    data->document = std::move(document);
    return std::unique_ptr<PageRenderer>(new PageRenderer(std::move(data)));
}

int PageRenderer::pageCount() const
{
    return d->document->numPages();
}

std::optional<QSizeF> PageRenderer::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = d->document->page(index);
    if (!page)
        return std::nullopt;
    // Already exchanged by poppler for a page turned a quarter.
    const QSizeF size = page->pageSizeF();
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    return size;
}

std::optional<QSize> PageRenderer::renderedSize(QSizeF points, std::optional<int> maxLongEdge)
{
    const double w = points.width() * kPixelsPerPoint;
    const double h = points.height() * kPixelsPerPoint;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    long long width = roundedHalfAway(w);
    long long height = roundedHalfAway(h);
    const long long longEdge = std::max(width, height);
    // A 612 x 792 point page is 1275 x 1650 pixels; with maxLongEdge 800 the factor is 800 / 1650,
    // giving 618 x 800. A limit of 0 or less counts as no limit.
    if (maxLongEdge && *maxLongEdge > 0 && longEdge > *maxLongEdge) {
        const double factor = double(*maxLongEdge) / double(longEdge);
        width = roundedHalfAway(double(width) * factor);
        height = roundedHalfAway(double(height) * factor);
    }
    // Scaling can round the short side of a very narrow page down to 0, which would make an empty
    // bitmap.
    width = std::max(width, 1LL);
    height = std::max(height, 1LL);
    // A bitmap no image decoder here would accept is refused rather than allocated.
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()
        || width * height > ImagePipeline::maxSourcePixels)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<QImage> PageRenderer::renderPage(int index, std::optional<int> maxLongEdge) const
{
    const std::optional<QSizeF> points = pageSize(index);
    if (!points)
        return std::nullopt;
    const std::optional<QSize> pixels = renderedSize(*points, maxLongEdge);
    if (!pixels)
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = d->document->page(index);
    if (!page)
        return std::nullopt;
    // The resolutions that stretch the crop box over exactly the bitmap's pixels.
    const double xres = 72.0 * pixels->width() / points->width();
    // For 612 points drawn on 618 pixels the horizontal value is about 72.71, and for 792 on 800
    // the vertical one is about 72.73; rounding makes the two differ slightly.
    const double yres = 72.0 * pixels->height() / points->height();
    QImage image = page->renderToImage(xres, yres, 0, 0, pixels->width(), pixels->height());
    if (image.isNull())
        return std::nullopt;
    // Callers get exactly the size renderedSize announced, even if poppler returns another.
    if (image.size() != *pixels)
        image = image.copy(0, 0, pixels->width(), pixels->height());
    image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // Tags the image with its colour space; the pixel values do not change.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace Tamble::PDFPipeline
