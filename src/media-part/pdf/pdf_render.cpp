/*
 * Opens a PDF and draws its pages into bitmaps through Poppler. PageRenderer::open first has
 * Detail::open judge the file, and Poppler loads it only after that check passes, so a renderer
 * holds an unlocked document with at least one page. Page indexes count from zero. Drawing builds
 * on pageSize: the size in points gives the pixel size, and the two together give the resolutions.
 * A page that can't be measured or drawn yields an empty optional, not a Failure.
 */
#include "pipelines/pdf/pdf_pipeline.h"

#include "media-part/pdf/pdf_document.h"
#include "platform/file_name.h"

#include <QColorSpace>

#include <poppler/qt6/poppler-qt6.h>

namespace Tamble::PDFPipeline {
namespace {

class PopplerPageRenderer final : public PageRenderer
{
public:
    explicit PopplerPageRenderer(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

    int pageCount() const override;
    std::optional<QSizeF> pageSize(int index) const override;
    std::optional<QImage> renderPage(int index, std::optional<int> maxLongEdge) const override;

private:
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace

Result<std::unique_ptr<PageRenderer>> PageRenderer::open(const QString &path)
{
    // The renderer would rebuild a damaged file silently and draw what it finds: refuse it instead.
    const Detail::Opened intact = Detail::open(path, false, true);
    if (intact.access == DocumentAccess::locked)
        return std::unexpected(Failure::locked);
    if (intact.access != DocumentAccess::open)
        return std::unexpected(Failure::unreadable);
    const FileName::ReadableName readable(path);
    auto document = Poppler::Document::load(readable.path());
    if (!document)
        return std::unexpected(Failure::unreadable);
    // Poppler hands back a document object even when a password is still needed, so a successful
    // load alone doesn't mean the pages can be read.
    if (document->isLocked())
        return std::unexpected(Failure::locked);
    if (document->numPages() < 1)
        return std::unexpected(Failure::unreadable);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::TextHinting);
    document->setPaperColor(Qt::white);
    return std::unique_ptr<PageRenderer>(new PopplerPageRenderer(std::move(document)));
}

int PopplerPageRenderer::pageCount() const
{
    return m_document->numPages();
}

std::optional<QSizeF> PopplerPageRenderer::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = m_document->page(index);
    if (!page)
        return std::nullopt;
    // Already exchanged by poppler for a page turned a quarter.
    const QSizeF size = page->pageSizeF();
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes;
    // renderPage divides by both sides.
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    return size;
}

std::optional<QImage> PopplerPageRenderer::renderPage(int index, std::optional<int> maxLongEdge) const
{
    const std::optional<QSizeF> points = pageSize(index);
    if (!points)
        return std::nullopt;
    const std::optional<QSize> pixels = renderedSize(*points, maxLongEdge);
    if (!pixels)
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = m_document->page(index);
    if (!page)
        return std::nullopt;
    // The resolutions that stretch the crop box over exactly the bitmap's pixels.
    const double xres = 72.0 * pixels->width() / points->width();
    // Each axis has its own resolution because whole pixels rarely keep the exact proportions: 612
    // x 792 points on 773 x 1000 pixels needs about 90.94 across and 90.91 down.
    const double yres = 72.0 * pixels->height() / points->height();
    QImage image = page->renderToImage(xres, yres, 0, 0, pixels->width(), pixels->height());
    if (image.isNull())
        return std::nullopt;
    // Cuts from the top left corner without rescaling, so the result has the size computed above.
    if (image.size() != *pixels)
        image = image.copy(0, 0, pixels->width(), pixels->height());
    image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // Only labels the pixels as sRGB; no values are converted.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace Tamble::PDFPipeline
