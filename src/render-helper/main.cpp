// The render helper: draws the pictures of PDFs and videos for the program, and does the window's
// PDF work, in a process the program can end. It is started with limits on its address space and
// killed when an answer takes too long; it serves one request after another on standard input and
// answers each on standard output (see pipelines/isolated_render.h), until its input ends.
//
//   tamble-render serve
#include "pipelines/isolated_render.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "pipelines/work_threads.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace Tamble;
using Request = IsolatedRender::Wire::Request;

namespace {

bool openPages(const QString &path, std::unique_ptr<PDFPipeline::PageRenderer> &document, QFile &out)
{
    document.reset();
    auto opened = PDFPipeline::PageRenderer::open(path);
    PDFPipeline::Result<QList<std::optional<QSizeF>>> sizes = std::unexpected(PDFPipeline::Failure::unreadable);
    if (opened) {
        sizes = QList<std::optional<QSizeF>>();
        for (int index = 0; index < (*opened)->pageCount(); ++index)
            sizes->append((*opened)->pageSize(index));
        document = std::move(*opened);
    } else {
        sizes = std::unexpected(opened.error());
    }
    return IsolatedRender::Wire::writePages(out, sizes);
}

bool answer(const Request &request, std::unique_ptr<PDFPipeline::PageRenderer> &document, QFile &out)
{
    switch (request.kind) {
    case Request::Kind::pdfThumbnail:
        return IsolatedRender::Wire::writeImage(
            out, request.number > 0 ? PDFPipeline::firstPageThumbnail(request.path, request.number) : std::nullopt);
    case Request::Kind::videoThumbnail:
        return IsolatedRender::Wire::writeImage(
            out, request.number > 0 ? VideoPipeline::thumbnailFrame(QUrl::fromLocalFile(request.path), request.number,
                                                                    IsolatedRender::videoThumbnailTime, {})
                                    : std::nullopt);
    case Request::Kind::openPages:
        return openPages(request.path, document, out);
    case Request::Kind::page:
        return IsolatedRender::Wire::writeImage(
            out, document ? document->renderPage(request.number, request.maxLongEdge > 0 ? std::optional<int>(request.maxLongEdge)
                                                                                         : std::nullopt)
                          : std::nullopt);
    case Request::Kind::closePages:
        document.reset();
        return true;
    case Request::Kind::pdfWork: {
        const WorkThreads::Scope threads(std::max(request.maxLongEdge, 0));
        return IsolatedRender::PDFWork::answer(request.number, request.arguments, out);
    }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], "serve") != 0)
        return 2;
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    // Loaded and listening: the program's clock for the first answer starts now.
    if (out.write(IsolatedRender::Wire::readyBytes()) != IsolatedRender::Wire::readyBytes().size())
        return 1;
    std::unique_ptr<PDFPipeline::PageRenderer> document;
    Request request;
    while (IsolatedRender::Wire::readRequest(STDIN_FILENO, request)) {
        if (!answer(request, document, out))
            return 1;
    }
    return 0;
}
