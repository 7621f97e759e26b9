#include "pipelines/pdf/pdf_pipeline.h"

#include "platform/file_name.h"

#include <poppler-qt6.h>

#include <mutex>

namespace Tamble::PDFPipeline {
namespace {

// A damaged or locked file is an expected answer here, not something to print.
void ignorePopplerMessage(const QString &, const QVariant &) {}

} // namespace

std::optional<QImage> firstPageThumbnail(const QString &path, int maxPixel)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant()); });
    const FileName::ReadableName readable(path);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(readable.path());
    if (!document || document->isLocked() || document->numPages() < 1)
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return std::nullopt;
    const QSizeF points = page->pageSizeF();
    const double longest = std::max(points.width(), points.height());
    if (longest <= 0)
        return std::nullopt;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // The page fitted into the square: 72 dpi is one pixel per point.
    const double dpi = 72.0 * maxPixel / longest;
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > maxPixel)
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace Tamble::PDFPipeline
