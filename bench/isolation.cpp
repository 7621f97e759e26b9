// What drawing PDFs and videos in the render helper costs against drawing them in the program's own
// process: the queue rows' thumbnails (80 pixels) of every file, and every page of every PDF at
// 1600 pixels as a "pages as images" job draws them. The helper is timed as the program uses it (a
// warm helper serves one file after another) and started afresh for every file and document (cold).
// Prints, in milliseconds, each way's totals.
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
    qint64 thumbsIn = 0, thumbsWarm = 0, thumbsCold = 0, pagesIn = 0, pagesWarm = 0, pagesCold = 0;
    int thumbnails = 0, pages = 0;
    const IsolatedRender::Reuse warm = IsolatedRender::defaultReuse();
    IsolatedRender::Reuse cold = warm;
    cold.residentBytes = 0;
    QElapsedTimer clock;
    const auto isolatedThumbnail = [&](const Input &input, IsolatedRender::Reuse reuse, qint64 &total) {
        IsolatedRender::setReuse(reuse);
        clock.start();
        const bool drawn = IsolatedRender::thumbnail(QUrl::fromLocalFile(input.path), input.kind, 80, {}).has_value();
        total += clock.elapsed();
        return drawn;
    };
    const auto isolatedPages = [&](const Input &input, IsolatedRender::Reuse reuse, qint64 &total) {
        IsolatedRender::setReuse(reuse);
        clock.start();
        auto isolated = IsolatedRender::openPages(input.path, {});
        const int drawn = isolated ? drawPages(**isolated) : 0;
        isolated = std::unexpected(PDFPipeline::Failure::cancelled);
        total += clock.elapsed();
        return drawn;
    };
    // Each round: every file in the process and in a warm helper (which starts with the round, as
    // it would for a batch), then every file in a helper of its own.
    qint64 starts = 0;
    for (int round = 0; round < rounds; ++round) {
        // A batch's first picture starts the helper: timed on its own.
        IsolatedRender::endWaitingHelpers();
        qint64 first = 0;
        if (!isolatedThumbnail(inputs.constFirst(), warm, first))
            status = 1;
        qint64 alone = 0;
        clock.start();
        inProcessThumbnail(inputs.constFirst());
        alone = clock.elapsed();
        starts += std::max<qint64>(first - alone, 0);
        for (const Input &input : inputs) {
            clock.start();
            const bool here = inProcessThumbnail(input).has_value();
            thumbsIn += clock.elapsed();
            const bool warmDrawn = isolatedThumbnail(input, warm, thumbsWarm);
            if (here != warmDrawn || !here) {
                std::fprintf(stderr, "%s: no thumbnail (%d in the process, %d warm)\n", qPrintable(input.path), here,
                             warmDrawn);
                status = 1;
            }
            ++thumbnails;
            if (input.kind != InputKind::pdf)
                continue;
            clock.start();
            auto opened = PDFPipeline::PageRenderer::open(input.path);
            const int drawnHere = opened ? drawPages(**opened) : 0;
            pagesIn += clock.elapsed();
            const int drawnWarm = isolatedPages(input, warm, pagesWarm);
            if (drawnHere != drawnWarm || drawnHere == 0) {
                std::fprintf(stderr, "%s: %d pages in the process, %d warm\n", qPrintable(input.path), drawnHere, drawnWarm);
                status = 1;
            }
            pages += drawnHere;
        }
        IsolatedRender::endWaitingHelpers();
        for (const Input &input : inputs) {
            if (!isolatedThumbnail(input, cold, thumbsCold)) {
                std::fprintf(stderr, "%s: no thumbnail cold\n", qPrintable(input.path));
                status = 1;
            }
            if (input.kind == InputKind::pdf && isolatedPages(input, cold, pagesCold) == 0) {
                std::fprintf(stderr, "%s: no pages cold\n", qPrintable(input.path));
                status = 1;
            }
        }
    }
    const IsolatedRender::Counters helpers = IsolatedRender::counters();
    QTextStream(stdout) << "status " << status << "\nthumbnails " << thumbnails << "\nthumbs_in_process_ms " << thumbsIn
                        << "\nthumbs_warm_ms " << thumbsWarm << "\nthumbs_cold_ms " << thumbsCold << "\npages " << pages
                        << "\npages_in_process_ms " << pagesIn << "\npages_warm_ms " << pagesWarm << "\npages_cold_ms "
                        << pagesCold << "\nhelper_start_ms " << starts / rounds << "\nhelpers_started " << helpers.started << "\nhelpers_reused " << helpers.reused
                        << "\n";
    return status;
}
