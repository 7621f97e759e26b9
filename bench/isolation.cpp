// What drawing PDFs and videos in the render helper costs against drawing them in the program's own
// process: the queue rows' thumbnails (80 pixels) of every file, and every page of every PDF at
// 1600 pixels as a "pages as images" job draws them. Prints, in milliseconds, both ways' totals.
// Usage: bench_isolation ROUNDS FILE...   (files ending in .pdf are PDFs, the rest videos)
#include "pipelines/isolated_render.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

using namespace Tamble;

namespace {

struct Input
{
    QString path;
    InputKind kind;
};

std::optional<QImage> inProcessThumbnail(const Input &input)
{
    if (input.kind == InputKind::pdf)
        return PDFPipeline::firstPageThumbnail(input.path, 80);
    return VideoPipeline::thumbnailFrame(QUrl::fromLocalFile(input.path), 80, IsolatedRender::videoThumbnailTime, {});
}

int drawPages(const PDFPipeline::PageRenderer &renderer)
{
    int drawn = 0;
    for (int index = 0; index < renderer.pageCount(); ++index)
        drawn += renderer.renderPage(index, 1600).has_value();
    return drawn;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    QList<Input> inputs;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        inputs.append({path, path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? InputKind::pdf : InputKind::video});
    }
    // The libraries loaded and warm before either way is timed.
    for (const Input &input : inputs)
        inProcessThumbnail(input);

    int status = 0;
    qint64 thumbsIn = 0, thumbsOut = 0, pagesIn = 0, pagesOut = 0;
    int thumbnails = 0, pages = 0;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        for (const Input &input : inputs) {
            clock.start();
            const bool here = inProcessThumbnail(input).has_value();
            thumbsIn += clock.elapsed();
            clock.start();
            const bool there = IsolatedRender::thumbnail(QUrl::fromLocalFile(input.path), input.kind, 80, {}).has_value();
            thumbsOut += clock.elapsed();
            if (here != there || !here) {
                std::fprintf(stderr, "%s: no thumbnail (%d in the process, %d in the helper)\n", qPrintable(input.path), here, there);
                status = 1;
            }
            ++thumbnails;
            if (input.kind != InputKind::pdf)
                continue;
            clock.start();
            auto opened = PDFPipeline::PageRenderer::open(input.path);
            const int drawnHere = opened ? drawPages(**opened) : 0;
            pagesIn += clock.elapsed();
            clock.start();
            auto isolated = IsolatedRender::openPages(input.path, {});
            const int drawnThere = isolated ? drawPages(**isolated) : 0;
            isolated = std::unexpected(PDFPipeline::Failure::cancelled);
            pagesOut += clock.elapsed();
            if (drawnHere != drawnThere || drawnHere == 0) {
                std::fprintf(stderr, "%s: %d pages in the process, %d in the helper\n", qPrintable(input.path), drawnHere, drawnThere);
                status = 1;
            }
            pages += drawnHere;
        }
    }
    QTextStream(stdout) << "status " << status << "\nthumbnails " << thumbnails << "\nthumbs_in_process_ms " << thumbsIn
                        << "\nthumbs_helper_ms " << thumbsOut << "\npages " << pages << "\npages_in_process_ms " << pagesIn
                        << "\npages_helper_ms " << pagesOut << "\n";
    return status;
}
