#pragma once

#include "pipelines/pdf/pdf_pipeline.h"
#include "shared/input_kind.h"

#include <QImage>
#include <QList>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

// Pictures of PDFs and videos drawn in a process of their own. Poppler and FFmpeg cannot be told to
// stop, and a hostile file can keep either busy for ever or make it eat memory without end. Their
// drawing therefore runs in the render helper (tamble-render, among the program's parts), which is
// killed when it outlives its time, reaches its memory ceiling, or the caller stops: the caller's
// thread always comes back, and whatever the helper held goes with it.
//
// A helper that answered well is kept warm and serves the next picture, one caller at a time, so a
// batch pays for starting it once; it is ended when it has waited unused, grown past its resident
// allowance or lived its time (see Reuse), and after any answer that was not a picture.
namespace Tamble::IsolatedRender {

// How long the helper may work on one answer and how much address space it may take.
struct Limits
{
    std::chrono::milliseconds time;
    qint64 memoryBytes;
};
// A queue row's thumbnail or the large preview.
Limits thumbnailLimits();
// Opening a document for its pages, and each page.
Limits pageLimits();

// When a warm helper is ended rather than handed the next picture.
struct Reuse
{
    // Ended after waiting this long without a request.
    std::chrono::milliseconds idle;
    // Handed no more requests once it has run this long since it started.
    std::chrono::milliseconds lifetime;
    // Ended after an answer when it holds more memory than this.
    qint64 residentBytes;
    // Helpers kept waiting at most.
    int kept;
};
Reuse defaultReuse();
// The rules warm helpers follow from now on (tests and the benchmark change them).
void setReuse(Reuse reuse);
// Ends every helper that waits for work now.
void endWaitingHelpers();

// How many helpers were started, and how many requests went to a helper already running.
struct Counters
{
    int started = 0;
    int reused = 0;
};
Counters counters();

// How a call to the helper ended.
enum class Outcome { done, nothing, tookTooLong, stopped, unavailable };

// The moment of a video a thumbnail shows: half the duration but never past 0.5 s; 0.5 s when
// the duration is unknown or not positive.
double videoThumbnailTime(std::optional<double> durationSeconds);

// The first page of a PDF or a frame from near the start of a video, longest side at most
// `maxPixel`, drawn by the helper. None when the file gives none, the helper was ended at its
// limits, or `stop` was requested (the helper is then killed at once).
std::optional<QImage> thumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop,
                                Limits limits = thumbnailLimits(), Outcome *outcome = nullptr);

// A PDF opened for its pages in a helper, which serves the renderer for its life. A page the helper
// does not draw within the limit ends the helper; the renderer then draws nothing more and says so
// through outlivedItsLimit(). `stop` ends the helper at once.
PDFPipeline::Result<std::unique_ptr<PDFPipeline::PageRenderer>> openPages(const QString &path, std::stop_token stop,
                                                                          Limits limits = pageLimits());

// The helper program: beside the other parts, or the one built when run from the build folder.
QString helperPath();

// The PDF work of this process (PDFPipeline::documentAccess, pageCount, preflight, rewrite and
// mergeIntoOnePDF) done by helpers from now on, or here again. The window sends it: poppler and qpdf
// cannot be unloaded, and once loaded for one PDF kept their code and tables (some 5 MB) in the
// window for as long as it ran. A helper that cannot be started leaves the work to this process; one
// that crashes or outlives its limit fails the call as an unreadable document would.
void setPDFWorkInHelpers(bool inHelpers);
bool pdfWorkInHelpers();

// The PDF calls, made in a helper. None of them are reached by a helper itself.
namespace PDFWork {
std::optional<PDFPipeline::DocumentAccess> documentAccess(const QUrl &url);
// The outer optional is empty when no helper could be started.
std::optional<std::optional<int>> pageCount(const QUrl &url);
std::optional<std::optional<SkipReason>> preflight(const QUrl &url);
std::optional<PDFPipeline::Result<qint64>> rewrite(const QString &source, const QString &destination,
                                                   const std::optional<PDFPipeline::CompressionFilter> &filter,
                                                   ConvertRecipe::Metadata metadata, std::stop_token stop);
std::optional<PDFPipeline::Result<PDFPipeline::MergeResult>>
mergeIntoOnePDF(const QList<QUrl> &inputs, const QString &destination, const std::optional<PDFProfile> &profile,
                const PDFPipeline::ImageLongEdge &imageLongEdge, std::stop_token stop);
// The helper's side: answers call number `call` with its `arguments` into `out`.
bool answer(int call, const QByteArray &arguments, QIODevice &out);
} // namespace PDFWork

// The exchange between the program and the helper, over the helper's standard input and output.
namespace Wire {
struct Request
{
    enum class Kind : qint32 { pdfThumbnail = 1, videoThumbnail, openPages, page, closePages, pdfWork };
    Kind kind = Kind::closePages;
    // The thumbnail's longest side, or the page's index.
    qint32 number = 0;
    // The page's longest edge, none when not positive.
    qint32 maxLongEdge = 0;
    QString path;
    // A PDF call and its arguments (pdfWork).
    QByteArray arguments = {};
};
// What a helper says first, once its libraries are loaded and it reads requests.
QByteArray readyBytes();
// The next request on the file descriptor; false at the end of the requests or on a broken one.
bool readRequest(int fd, Request &request);
QByteArray requestBytes(const Request &request);

bool writeImage(QIODevice &out, const std::optional<QImage> &image);
// A document opened for its pages: whether it opened (else locked or unreadable) and each page's
// size, none for a page without one.
bool writePages(QIODevice &out, PDFPipeline::Result<QList<std::optional<QSizeF>>> pages);
} // namespace Wire

} // namespace Tamble::IsolatedRender
