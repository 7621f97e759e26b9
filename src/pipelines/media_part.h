#pragma once

#include "pipelines/image/image_probe.h"
#include "pipelines/image/animated_png_frames.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/pdf/pdf_pipeline.h"

#include <QString>
#include <QVariantList>

#include <cstddef>
#include <expected>

// FFmpeg lives in a part of the program of its own, tamble-media.so, loaded the first time a video
// or a sound file needs it, and poppler and qpdf in another, tamble-pdf.so, loaded the first time a
// PDF needs them: an image batch loads neither (some eighty shared libraries less at every start),
// and a video batch never maps the PDF libraries. Each part and the program meet in two tables of
// function pointers; both parts answer with the same table, each filling the entries it holds. The program's media and PDF calls (MediaFacts::probe, VideoPipeline::transcode,
// PDFPipeline::rewrite, ...) keep their signatures and forward through the part's table; the part
// calls back through the program's table for the program's own state (the calling thread's share of
// worker threads, the installed language) and for the image pipeline it shares.
//
// The media part is unloaded again once the window has finished its work and no call holds it (see
// Use and unloadUnused): FFmpeg's libraries are some 30 MB of a settled window. Whatever it hands
// back must therefore stand without it; its strings are made on the heap (see
// media-part/heap_literals.h). The PDF part stays once loaded: poppler and qpdf could not be
// unloaded with it (their shared objects carry unique symbols, which the loader never unloads), and
// the part alone is a fraction of a megabyte.
namespace Tamble::MediaPart {

// Raised whenever either table or a type that crosses them changes: a part of another build is
// refused rather than called with the wrong layout.
inline constexpr int kVersion = 5;
inline constexpr char kFileName[] = "tamble-media.so";
inline constexpr char kPDFFileName[] = "tamble-pdf.so";
inline constexpr char kEntryName[] = "tamble_media_part";

// What the program lends the part.
struct Host
{
    int version = kVersion;
    std::size_t size = sizeof(Host);
    int (*workThreads)();
    QString (*localizedString)(const QString &key);
    QString (*formatLocalized)(const QString &format, const QVariantList &arguments);
    bool (*startImageLibrary)();
    ImagePipeline::Result<QImage> (*imageThumbnail)(const QString &path, std::optional<int> maxPixelSize,
                                                   std::stop_token stop);
    std::optional<QImage> (*redrawInSRGB)(const QImage &image, bool force);
    bool (*writesImageType)(const QString &typeIdentifier);
    ImagePipeline::Result<ImagePipeline::Output> (*encodeStill)(const QImage &image, const QString &source,
                                                                const QString &typeIdentifier, double quality,
                                                                const QString &path, std::stop_token stop);
    void (*removeImageIOTemporaries)(const QString &path);
    std::optional<ResizePlan::ImageProbe> (*probeImage)(const QUrl &url);
    SkipReason (*skipReason)(SkipReason::Case reason);
    // To be called after the part loads or lets go of a library on first call.
    void (*librariesChanged)();
};

// What the parts offer: every call of the program that needs FFmpeg (the media part's entries),
// poppler or qpdf (the PDF part's). A part leaves the other's entries null.
struct Entries
{
    int version = kVersion;
    std::size_t size = sizeof(Entries);

    const QSet<QString> &(*installedVideoEncoders)();
    std::optional<MediaFacts> (*probe)(const QUrl &file);
    QHash<QUrl, MediaFacts> (*probeAll)(const QList<QUrl> &files, const QSet<QUrl> &provedFirstSamples);
    bool (*hasDemuxer)(const char *name);

    VideoPipeline::Result<VideoPipeline::Output> (*transcode)(const VideoPipeline::Request &request,
                                                              const VideoPipeline::Sink &sink,
                                                              const VideoPipeline::ProgressCallback &onProgress,
                                                              std::stop_token stop);
    bool (*isPlayableOutput)(const QString &path, bool soundOnly);
    bool (*hasLocationMetadata)(const QString &path);
    std::optional<QImage> (*thumbnailFrame)(const QUrl &source, int maxPixel,
                                            const std::function<double(std::optional<double>)> &timeFor,
                                            std::stop_token stop);

    PDFPipeline::DocumentAccess (*documentAccess)(const QUrl &url);
    std::optional<int> (*pageCount)(const QUrl &url);
    std::optional<SkipReason> (*preflight)(const QUrl &url);
    PDFPipeline::Result<qint64> (*rewrite)(const QString &source, const QString &destination,
                                           const std::optional<PDFPipeline::CompressionFilter> &filter,
                                           ConvertRecipe::Metadata metadata, std::stop_token stop);
    PDFPipeline::Result<PDFPipeline::MergeResult> (*mergeIntoOnePDF)(const QList<QUrl> &inputs,
                                                                     const QString &destination,
                                                                     const std::optional<PDFProfile> &profile,
                                                                     const PDFPipeline::ImageLongEdge &imageLongEdge,
                                                                     std::stop_token stop);
    PDFPipeline::Result<std::unique_ptr<PDFPipeline::PageRenderer>> (*openPageRenderer)(const QString &path);
    std::optional<QImage> (*firstPageThumbnail)(const QString &path, int maxPixel);

    ImagePipeline::Result<void> (*composeAnimatedPNG)(const QString &path, std::stop_token stop,
                                                      const ImagePipeline::Detail::RGBAFrameSink &onFrame);

    // Called before the media part is unloaded, with no call in it: hands FFmpeg's log back to
    // FFmpeg.
    void (*release)();
};

// The part's one exported function: its table, given the program's. Null when the program's table
// is of another version.
using EntryPoint = const Entries *(*)(const Host *host);

struct Slot;

// A hold on a loaded part: the part stays loaded while a hold lives. Every call into a part is made
// through one, and kept until what the call returned no longer needs the part's code.
class Use
{
public:
    Use() = default;
    Use(Use &&other) noexcept;
    Use &operator=(Use &&other) noexcept;
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;
    ~Use();

    const Entries *operator->() const { return m_entries; }
    const Entries &operator*() const { return *m_entries; }

private:
    friend struct Slot;
    Use(Slot *slot, const Entries *entries) : m_slot(slot), m_entries(entries) {}

    Slot *m_slot = nullptr;
    const Entries *m_entries = nullptr;
};

// The media part (FFmpeg), loaded by the first call after start or after an unload; the error
// names the file and why it did not load (a part that did not load is not tried again). Safe from
// any thread.
std::expected<Use, QString> load();
// The PDF part (poppler and qpdf), likewise.
std::expected<Use, QString> loadPDF();

// Unloads the media part when it is loaded and no hold keeps it; the next call loads it again.
// Whether it was unloaded. Safe from any thread.
bool unloadUnused();

} // namespace Tamble::MediaPart
