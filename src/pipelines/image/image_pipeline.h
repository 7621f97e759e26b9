#pragma once

#include "platform/enum_names.h"
#include "platform/uniform_type.h"
#include "recipes/convert_recipe.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <expected>
#include <optional>
#include <stop_token>
#include <variant>

// Turns one image file into one image of another format: decodes the first frame at the asked
// long edge with its orientation applied, optionally converts it to 8-bit sRGB, applies the
// metadata policy and encodes it into a file or into memory. Animated sources written as GIF or
// TIFF keep all their frames. Stateless: every call may run on its own thread at the same time.
namespace Tamble::ImagePipeline {

struct Request
{
    QString source;                 // path of the image file to read
    UTType sourceType = UTType::image(); // carried for the caller; the pipeline reads the file itself
    UTType outputType = UTType::jpeg();  // chooses the encoder
    std::optional<int> maxPixelSize;     // long edge of the output; none keeps the image's own
    std::optional<double> quality;       // lossy quality 0...1; none is the encoder's default
    ConvertRecipe::Metadata metadata = ConvertRecipe::Metadata::stripAll;
    ConvertRecipe::ColorPolicy color = ConvertRecipe::ColorPolicy::keep;

    bool operator==(const Request &) const = default;
};

struct Sink
{
    struct File
    {
        QString path; // the caller owns the file and its name
        bool operator==(const File &) const = default;
    };
    struct Memory
    {
        bool operator==(const Memory &) const = default;
    };
    std::variant<File, Memory> value;

    static Sink file(QString path) { return {File{std::move(path)}}; }
    static Sink memory() { return {Memory{}}; }
    bool operator==(const Sink &) const = default;
};

struct Output
{
    qint64 byteCount = 0; // file size read back (0 when unreadable), or the length of `data`
    int pixelWidth = 0;   // of the first frame for an animation
    int pixelHeight = 0;
    std::optional<QByteArray> data; // the encoded bytes, for a memory sink only

    bool operator==(const Output &) const = default;
};

// Why a conversion produced nothing. `cancelled` is reported when the caller's stop token asked
// the work to stop; it is never a fault of the file.
enum class Failure {
    unreadable,   // the file cannot be opened, or is no image any decoder knows
    undecodable,  // a frame cannot be decoded (damaged, truncated, or beyond the size limit)
    unwritable,   // no encoder for the output type, or the output file cannot be created or written
    encodeFailed, // the encoder failed
    cancelled,
};

template <typename T>
using Result = std::expected<T, Failure>;

// Decoding stops before any pixel is read when the header announces more pixels than this (all
// frames of an animation counted), so a small hostile file cannot make a huge allocation.
inline constexpr qint64 maxSourcePixels = qint64(1) << 29;

// Converts the request's source into the sink.
Result<Output> convert(const Request &request, const Sink &sink, std::stop_token stop = {});

// Encodes an image that has no source file (a rendered page, a video frame). The request's output
// type, quality, metadata and colour policy apply; an encoder failure is retried once with the
// image redrawn in 8-bit sRGB.
Result<Output> encodeRetryingInSRGB(const QImage &image, const Request &request, const Sink &sink,
                                    std::stop_token stop = {});

// Frame 0 of the file at the long edge (its own when none), orientation applied, no colour conversion.
Result<QImage> thumbnail(const QString &path, std::optional<int> maxPixelSize, std::stop_token stop = {});

// Like thumbnail(), but decoded as cheaply as the decoder allows (JPEG shrink-on-load, HEIF's
// embedded thumbnail when it reaches the edge): for estimates, never for outputs. A HEIF or AVIF
// picture larger than the edge without such a thumbnail is never decoded whole for a draft: it
// fails with Failure::undecodable.
Result<QImage> draftThumbnail(const QString &path, int maxPixelSize, std::stop_token stop = {});

// The image as 8-bit sRGB, with straight alpha when it has alpha. Without `force`, an image that
// already is 8-bit sRGB (or carries no colour space) comes back as it is. None when no sRGB
// image can be made.
std::optional<QImage> redrawInSRGB(const QImage &image, bool force);

// Whether `typeIdentifier` names an image type the encoders write.
bool writesImageType(const QString &typeIdentifier);
// A picture taken from elsewhere (a video's still frame) encoded as the image type
// `typeIdentifier` at `quality` (0...1) into a file, its metadata stripped; `source` is the file
// it came from.
Result<Output> encodeStill(const QImage &image, const QString &source, const QString &typeIdentifier, double quality,
                           const QString &path, std::stop_token stop = {});

// Removes the partial files an encoder leaves beside `path` when it does not finish: the entries
// of the same folder named after the output followed by ".sb-". Never fails.
void removeImageIOTemporaries(const QString &path);

} // namespace Tamble::ImagePipeline

namespace Tamble {
template <>
struct EnumNames<ImagePipeline::Failure>
{
    static constexpr std::array<std::pair<ImagePipeline::Failure, const char *>, 5> cases{{
        {ImagePipeline::Failure::unreadable, "unreadable"},
        {ImagePipeline::Failure::undecodable, "undecodable"},
        {ImagePipeline::Failure::unwritable, "unwritable"},
        {ImagePipeline::Failure::encodeFailed, "encodeFailed"},
        {ImagePipeline::Failure::cancelled, "cancelled"},
    }};
};
} // namespace Tamble
