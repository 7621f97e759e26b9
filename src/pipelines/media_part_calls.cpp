// The program's media and PDF calls, forwarded to the media part (FFmpeg) and the PDF part (poppler,
// qpdf). Each loads its part when it is not loaded and holds it through the call; without it a call
// answers as for a file that cannot be read, and the log names the file that did not load.
#include "pipelines/media/media_demuxers.h"
#include "pipelines/isolated_render.h"
#include "pipelines/media_part.h"

namespace Tamble {
namespace {

// A hold on the part; none when it did not load.
std::optional<MediaPart::Use> part()
{
    // The error text is dropped here, because these callers only need to know whether there is a
    // table; Slot::hold() has already logged it at the first failure.
    auto loaded = MediaPart::load();
    return loaded ? std::optional(std::move(*loaded)) : std::nullopt;
}

std::optional<MediaPart::Use> pdfPart()
{
    auto loaded = MediaPart::loadPDF();
    return loaded ? std::optional(std::move(*loaded)) : std::nullopt;
}

} // namespace

const QSet<QString> &MediaFacts::installedVideoEncoders()
{
    // Copied out of the part, which does not stay loaded; what is installed does not change while
    // the program runs.
    static const QSet<QString> installed = [] {
        const auto entries = part();
        // The result is built before the hold is destroyed, so the set is copied while the part is
        // still loaded. A part that did not load gives an empty set, which the static then keeps
        // for the rest of the run.
        return entries ? QSet<QString>((*entries)->installedVideoEncoders()) : QSet<QString>();
    }();
    return installed;
}

std::optional<MediaFacts> MediaFacts::probe(const QUrl &file)
{
    const auto entries = part();
    return entries ? (*entries)->probe(file) : std::nullopt;
}

// One hold covers the whole list. Without the part the hash is empty, so a caller sees files
// missing from it rather than an error.
QHash<QUrl, MediaFacts> MediaFacts::probeAll(const QList<QUrl> &files, const QSet<QUrl> &provedFirstSamples)
{
    const auto entries = part();
    return entries ? (*entries)->probeAll(files, provedFirstSamples) : QHash<QUrl, MediaFacts>();
}

bool MediaDemuxers::hasDemuxer(const char *name)
{
    const auto entries = part();
    return entries && (*entries)->hasDemuxer(name);
}

namespace VideoPipeline {

Result<Output> transcode(const Request &request, const Sink &sink, const ProgressCallback &onProgress,
                         std::stop_token stop)
{
    // Calls load() directly instead of part(), because the failure carries the loader's message to
    // the caller. The hold lasts until the transcode returns, and unloadUnused() answers false in
    // the meantime.
    const auto loaded = MediaPart::load();
    if (!loaded)
        return std::unexpected(Failure::encodeFailed(loaded.error()));
    return (*loaded)->transcode(request, sink, onProgress, std::move(stop));
}

bool isPlayableOutput(const QString &path, bool soundOnly)
{
    const auto entries = part();
    return entries && (*entries)->isPlayableOutput(path, soundOnly);
}

bool hasLocationMetadata(const QString &path)
{
    const auto entries = part();
    // A false answer can also mean that the part did not load, not only that the file carries no
    // location.
    return entries && (*entries)->hasLocationMetadata(path);
}

std::optional<QImage> thumbnailFrame(const QUrl &source, int maxPixel,
                                     const std::function<double(std::optional<double>)> &timeFor,
                                     std::stop_token stop)
{
    const auto entries = part();
    return entries ? (*entries)->thumbnailFrame(source, maxPixel, timeFor, std::move(stop)) : std::nullopt;
}

} // namespace VideoPipeline

namespace PDFPipeline {

DocumentAccess documentAccess(const QUrl &url)
{
    // When PDF work goes to helpers they are asked first, and an answer from them is returned as
    // it is. An empty result means no answer, and the document is then opened in this process.
    if (IsolatedRender::pdfWorkInHelpers()) {
        if (const auto access = IsolatedRender::PDFWork::documentAccess(url))
            return *access;
    }
    const auto entries = pdfPart();
    return entries ? (*entries)->documentAccess(url) : DocumentAccess::unreadable;
}

std::optional<int> pageCount(const QUrl &url)
{
    if (IsolatedRender::pdfWorkInHelpers()) {
        if (const auto pages = IsolatedRender::PDFWork::pageCount(url))
            return *pages;
    }
    const auto entries = pdfPart();
    return entries ? (*entries)->pageCount(url) : std::nullopt;
}

std::optional<SkipReason> preflight(const QUrl &url)
{
    if (IsolatedRender::pdfWorkInHelpers()) {
        if (const auto reason = IsolatedRender::PDFWork::preflight(url))
            return *reason;
    }
    const auto entries = pdfPart();
    return entries ? (*entries)->preflight(url) : std::nullopt;
}

Result<qint64> rewrite(const QString &source, const QString &destination, const std::optional<CompressionFilter> &filter,
                       ConvertRecipe::Metadata metadata, std::stop_token stop)
{
    if (IsolatedRender::pdfWorkInHelpers()) {
        // The token is copied into the helper call, since the path below still needs it when the
        // helper gives nothing; only that last use moves it.
        if (auto written = IsolatedRender::PDFWork::rewrite(source, destination, filter, metadata, stop))
            return *written;
    }
    const auto entries = pdfPart();
    if (!entries)
        return std::unexpected(Failure::unreadable);
    return (*entries)->rewrite(source, destination, filter, metadata, std::move(stop));
}

Result<MergeResult> mergeIntoOnePDF(const QList<QUrl> &inputs, const QString &destination,
                                    const std::optional<PDFProfile> &profile, const ImageLongEdge &imageLongEdge,
                                    std::stop_token stop)
{
    if (IsolatedRender::pdfWorkInHelpers()) {
        if (auto merged = IsolatedRender::PDFWork::mergeIntoOnePDF(inputs, destination, profile, imageLongEdge, stop))
            return *merged;
    }
    const auto entries = pdfPart();
    if (!entries)
        return std::unexpected(Failure::unreadable);
    return (*entries)->mergeIntoOnePDF(inputs, destination, profile, imageLongEdge, std::move(stop));
}

// The renderer outlives the hold taken here, yet it is created by the PDF part and needs that
// library's code. This works because unloadUnused() asks only the media slot, so the PDF library
// stays loaded. If the PDF part were ever unloaded, the renderer would have to keep a Use of its
// own.
Result<std::unique_ptr<PageRenderer>> PageRenderer::open(const QString &path)
{
    const auto entries = pdfPart();
    if (!entries)
        return std::unexpected(Failure::unreadable);
    return (*entries)->openPageRenderer(path);
}

// Draws in this process even when pdfWorkInHelpers() is true, unlike the calls above that ask the
// helpers first.
std::optional<QImage> firstPageThumbnail(const QString &path, int maxPixel)
{
    const auto entries = pdfPart();
    return entries ? (*entries)->firstPageThumbnail(path, maxPixel) : std::nullopt;
}

} // namespace PDFPipeline

ImagePipeline::Result<void> ImagePipeline::Detail::composeAnimatedPNG(const QString &path, std::stop_token stop,
                                                                      const RGBAFrameSink &onFrame)
{
    // The composing is done by the media part, so an animated PNG is also reported as undecodable
    // when that library did not load.
    const auto entries = part();
    if (!entries)
        return std::unexpected(Failure::undecodable);
    return (*entries)->composeAnimatedPNG(path, std::move(stop), onFrame);
}

} // namespace Tamble
