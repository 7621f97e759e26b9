// The render helper: draws the pictures of PDFs and videos for the program, in a process the
// program can end. It is started with limits on its time and address space and killed at them; it
// answers on standard output (see pipelines/isolated_render.h).
//
//   tamble-render thumbnail pdf|video MAX-PIXEL FILE   one picture, then it ends
//   tamble-render pages FILE                            the page sizes, then a page per request
#include "pipelines/isolated_render.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"

#include <QFile>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace Tamble;

namespace {

int thumbnail(const char *kindName, const char *maxPixelText, const char *path, QFile &out)
{
    const auto kind = fromName<InputKind>(QString::fromLatin1(kindName));
    const int maxPixel = std::atoi(maxPixelText);
    const QString file = QFile::decodeName(path);
    std::optional<QImage> image;
    if (kind == InputKind::pdf && maxPixel > 0)
        image = PDFPipeline::firstPageThumbnail(file, maxPixel);
    else if (kind == InputKind::video && maxPixel > 0)
        image = VideoPipeline::thumbnailFrame(QUrl::fromLocalFile(file), maxPixel, IsolatedRender::videoThumbnailTime, {});
    return IsolatedRender::Wire::writeImage(out, image) ? 0 : 1;
}

int pages(const char *path, QFile &out)
{
    auto opened = PDFPipeline::PageRenderer::open(QFile::decodeName(path));
    PDFPipeline::Result<QList<std::optional<QSizeF>>> sizes = std::unexpected(PDFPipeline::Failure::unreadable);
    if (opened) {
        sizes = QList<std::optional<QSizeF>>();
        for (int index = 0; index < (*opened)->pageCount(); ++index)
            sizes->append((*opened)->pageSize(index));
    } else {
        sizes = std::unexpected(opened.error());
    }
    if (!IsolatedRender::Wire::writePages(out, sizes))
        return 1;
    if (!opened)
        return 0;
    int index = 0;
    std::optional<int> maxLongEdge;
    while (IsolatedRender::Wire::readPageRequest(STDIN_FILENO, index, maxLongEdge)) {
        if (!IsolatedRender::Wire::writeImage(out, (*opened)->renderPage(index, maxLongEdge)))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    if (argc == 5 && std::strcmp(argv[1], "thumbnail") == 0)
        return thumbnail(argv[2], argv[3], argv[4], out);
    if (argc == 3 && std::strcmp(argv[1], "pages") == 0)
        return pages(argv[2], out);
    return 2;
}
