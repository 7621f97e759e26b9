// A part's one exported symbol: its table of entries, and the program's table it calls back through
// (see host_calls.cpp). Built twice: as the media part (FFmpeg's entries) and, with TAMBLE_PDF_PART,
// as the PDF part (poppler's and qpdf's).
#include "media-part/host.h"
#include "pipelines/media/media_demuxers.h"

#ifndef TAMBLE_PDF_PART
#include "media-part/video/ffmpeg_support.h"

extern "C" {
#include <libavfilter/version_major.h>
#include <libavutil/macros.h>
}

// Present where the part loads libavfilter on first call (src/app/start/deferred_libraries.c).
extern "C" __attribute__((weak, visibility("hidden"))) void tamble_deferred_release(const char *soname);
extern "C" __attribute__((weak, visibility("hidden"))) void tamble_deferred_tell_loads(void (*tell)());
#endif

namespace Tamble::MediaPart {
namespace {

const Host *g_host = nullptr;

#ifdef TAMBLE_PDF_PART
PDFPipeline::Result<std::unique_ptr<PDFPipeline::PageRenderer>> openPageRenderer(const QString &path)
{
    return PDFPipeline::PageRenderer::open(path);
}
#else
void release()
{
    FFmpeg::closeKeptInputs();
    FFmpeg::unrouteLogging();
    // libavfilter is loaded on the first filter a job builds (see CMakeLists.txt); it holds FFmpeg's
    // other libraries, which would otherwise stay mapped after the part goes.
    if (tamble_deferred_release)
        tamble_deferred_release("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
}
#endif

const Entries &entries()
{
    static const Entries table = [] {
        Entries e{};
        e.version = kVersion;
        e.size = sizeof(Entries);
#ifdef TAMBLE_PDF_PART
        e.documentAccess = &PDFPipeline::documentAccess;
        e.pageCount = &PDFPipeline::pageCount;
        e.preflight = &PDFPipeline::preflight;
        e.rewrite = &PDFPipeline::rewrite;
        e.mergeIntoOnePDF = &PDFPipeline::mergeIntoOnePDF;
        e.openPageRenderer = &openPageRenderer;
        e.firstPageThumbnail = &PDFPipeline::firstPageThumbnail;
#else
        e.installedVideoEncoders = &MediaFacts::installedVideoEncoders;
        e.probe = &MediaFacts::probe;
        e.probeAll = &MediaFacts::probeAll;
        e.hasDemuxer = &MediaDemuxers::hasDemuxer;
        e.transcode = &VideoPipeline::transcode;
        e.isPlayableOutput = &VideoPipeline::isPlayableOutput;
        e.hasLocationMetadata = &VideoPipeline::hasLocationMetadata;
        e.thumbnailFrame = &VideoPipeline::thumbnailFrame;
        e.composeAnimatedPNG = &ImagePipeline::Detail::composeAnimatedPNG;
        e.release = &release;
#endif
        return e;
    }();
    return table;
}

} // namespace

const Host &host()
{
    return *g_host;
}

} // namespace Tamble::MediaPart

// The table is answered whatever the program's version, so that the program can name the
// mismatch; the program's table is taken only when it is of this build.
extern "C" __attribute__((visibility("default"))) const Tamble::MediaPart::Entries *
tamble_media_part(const Tamble::MediaPart::Host *host)
{
    using namespace Tamble::MediaPart;
    if (host && host->version == kVersion && host->size == sizeof(Host))
        g_host = host;
#ifndef TAMBLE_PDF_PART
    if (g_host && tamble_deferred_tell_loads)
        tamble_deferred_tell_loads(g_host->librariesChanged);
#endif
    return &entries();
}
