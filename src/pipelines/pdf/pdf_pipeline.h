#pragma once

#include "recipes/convert_recipe.h"
#include "recipes/skip_reason.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Stateless PDF operations: the preflight, page rendering, the recompressing rewrite and the merge.
// Every call may run on its own thread at the same time; library exceptions never leave them.
namespace Tamble::PDFPipeline {

// Why a PDF operation produced nothing. `cancelled` is the caller's stop token, never a fault;
// `tookTooLong`, work that outlived its time limit and was ended; `diskFull`, a document the
// disk had no room left for.
enum class Failure { unreadable, locked, unwritable, cancelled, tookTooLong, diskFull };

template <typename T>
using Result = std::expected<T, Failure>;

// Whether a PDF opens, and whether it asks for a password before its content can be read.
enum class DocumentAccess { unreadable, locked, open };
DocumentAccess documentAccess(const QUrl &url);

// The number of pages of a PDF that opens without a password; none when it does not open or is locked.
std::optional<int> pageCount(const QUrl &url);

// Why a PDF must not be rewritten: signedPDF when a form field of type "Sig" (type inherited
// through "Kids", at most 32 levels deep) carries a value; else pdfAttachments when the catalog's
// embedded-files tree is not empty or a page has a "FileAttachment" annotation; else none. Also
// none for a document that does not open, is locked or has no catalog. Reads dictionaries only.
std::optional<SkipReason> preflight(const QUrl &url);

// The named profiles, in the order the editor offers them.
struct NamedProfile
{
    const char *key;
    PDFProfile profile;
};
inline constexpr std::array<NamedProfile, 4> namedProfiles{{
    {"pdf.profile.screen", {96, 0.5, 1600, false}},
    {"pdf.profile.email", {144, 0.7, 2400, false}},
    {"pdf.profile.print", {200, 0.85, 3200, false}},
    {"pdf.profile.archive", {300, 0.95, 0, false}},
}};
// The key of the named profile equal in all four values; none otherwise (so never for grayscale).
std::optional<QString> profileKey(const PDFProfile &profile);

// What recompression does to the images of a document: each is scaled down to at most `dpi` over
// the largest page it appears on and to at most `imageSizeMax` pixels on its long edge (0: no cap),
// turned gray when asked, and stored as JPEG at `quality` when that is smaller than what it was.
struct CompressionFilter
{
    int dpi = 144;
    double quality = 0.7; // 0...1
    int imageSizeMax = 0;
    bool grayscale = false;
    bool operator==(const CompressionFilter &) const = default;
};
// The filter of a profile; none when its values cannot describe one (no resolution, a quality
// outside 0...1, a negative cap): the document is then written without recompression.
std::optional<CompressionFilter> compressionFilter(const PDFProfile &profile);

// The default profile of a rewrite whose recipe names none.
inline constexpr PDFProfile defaultProfile{144, 0.7, 2400, false};

// A PDF opened for drawing its pages. Not shared between threads.
class PageRenderer
{
public:
    virtual ~PageRenderer() = default;
    PageRenderer(const PageRenderer &) = delete;
    PageRenderer &operator=(const PageRenderer &) = delete;

    // Fails with `unreadable` (not a PDF, damaged, no pages) or `locked` (needs a password).
    static Result<std::unique_ptr<PageRenderer>> open(const QString &path);

    virtual int pageCount() const = 0;
    // The page's crop box in points, width and height exchanged for a page turned a quarter.
    virtual std::optional<QSizeF> pageSize(int index) const = 0;
    // The page drawn on white at 150 pixels per inch of its crop box with its rotation applied,
    // scaled so that its long edge is at most `maxLongEdge`; 8-bit sRGB. None when the page cannot
    // be drawn or its bitmap would be larger than any image this program decodes.
    virtual std::optional<QImage> renderPage(int index, std::optional<int> maxLongEdge) const = 0;
    // True once a page took longer than a renderer that works under a time limit allows; it
    // draws nothing after that.
    virtual bool outlivedItsLimit() const { return false; }

    // The pixel size renderPage() gives a page of `points`; none when it cannot be made.
    static std::optional<QSize> renderedSize(QSizeF points, std::optional<int> maxLongEdge);

protected:
    PageRenderer() = default;
};

// Writes the PDF at `source` again into `destination` (a new file): every page with its
// annotations, links, outline, page labels and form, the images recompressed through the filter
// when one is given, object streams packed. Under `stripAll` the document information (title,
// author, creator, producer, subject, keywords) and the XMP packet that repeats it are removed;
// other policies keep them. Fails with `unreadable`, `locked` (needs a password) or `unwritable`.
Result<qint64> rewrite(const QString &source, const QString &destination, const std::optional<CompressionFilter> &filter,
                       ConvertRecipe::Metadata metadata, std::stop_token stop = {});

// What a merge wrote.
struct MergeResult
{
    qint64 bytes = 0;
    int pages = 0;
    QList<QUrl> skipped; // inputs that gave no page
    bool operator==(const MergeResult &) const = default;
};

// The long edge in pixels an image input is drawn at; none keeps its size.
using ImageLongEdge = std::function<std::optional<int>(const QUrl &image)>;

// One new PDF at `destination` holding every page of every PDF input and one page per image input,
// in order. Links between pages of one input keep working, the inputs' outlines follow one another
// and their page labels are kept. An image page measures its pixels at the resolution the file
// states (72 pixels per inch otherwise). With a profile the images are recompressed by its filter.
// An input that does not open, is locked, has no pages or does not decode is listed in `skipped`;
// with no inputs or none usable the merge fails with `unreadable`.
Result<MergeResult> mergeIntoOnePDF(const QList<QUrl> &inputs, const QString &destination,
                                    const std::optional<PDFProfile> &profile, const ImageLongEdge &imageLongEdge,
                                    std::stop_token stop = {});

// The first page fitted into a square of `maxPixel`, for a thumbnail; none for a PDF that does not
// open, is locked or has no page.
std::optional<QImage> firstPageThumbnail(const QString &path, int maxPixel);

// The file's size in bytes, 0 when it cannot be read.
qint64 fileSize(const QString &path);

} // namespace Tamble::PDFPipeline
