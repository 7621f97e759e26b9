/*
 * Turns a picture file or a QImage into an encoded image and makes thumbnails, with libvips images
 * carrying the pixels in between. A still conversion decodes the first frame, moves it to sRGB if
 * asked, applies the metadata policy and encodes; a source with several frames, bound for a type
 * that keeps them, is stacked into one tall image and saved as pages. The policy must run before
 * encoding, because the encoders write whatever fields the image still carries. Results leave
 * through Delivery, which fills a partial file and renames it last. A still that fails to encode
 * gets a second attempt with plain sRGB pixels.
 */
#include "pipelines/image/image_pipeline.h"

#include "pipelines/image/bmp_writer.h"
#include "pipelines/image/image_library.h"
#include "pipelines/image/image_metadata.h"
#include "pipelines/image/image_source.h"
#include "pipelines/image/webp_encoder.h"
#include "platform/file_name.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using vips::VError;
using vips::VImage;
using vips::VTarget;

namespace Tamble::ImagePipeline {
namespace {

using Detail::DecodeGuard;
using Detail::SourceImage;

// The bmp and webp values are written by BMPWriter and WebPEncoder from plain pixels in
// encodeStill; the others go through libvips savers in encodeWithLibrary.
enum class Encoder { jpeg, png, tiff, gif, heic, avif, bmp, webp };

// Matches the exact identifier, not conformance. An empty result becomes Failure::unwritable in
// both encodeStill and encodeAnimated.
std::optional<Encoder> encoderFor(const UTType &type)
{
    const QString id = type.identifier();
    if (id == u"public.jpeg")
        return Encoder::jpeg;
    if (id == u"public.png")
        return Encoder::png;
    if (id == u"public.tiff")
        return Encoder::tiff;
    if (id == u"com.compuserve.gif")
        return Encoder::gif;
    if (id == u"public.heic")
        return Encoder::heic;
    if (id == u"public.avif")
        return Encoder::avif;
    if (id == u"com.microsoft.bmp")
        return Encoder::bmp;
    if (id == u"org.webmproject.webp")
        return Encoder::webp;
    // HEIF image sequences cannot be written by this libheif; anything else has no encoder here.
    return std::nullopt;
}

// Decides in convert between encodeAnimated and a first-frame still. HEICS counts as keeping
// frames although encoderFor knows no encoder for it, so such a request ends as unwritable instead
// of quietly losing frames.
bool keepsAllFrames(const UTType &type)
{
    const QString id = type.identifier();
    return id == u"com.compuserve.gif" || id == u"public.tiff" || id == u"public.heics";
}

// Whether the encoder stores CMYK pixels as they are; the others need RGB.
bool holdsCMYK(Encoder encoder)
{
    return encoder == Encoder::jpeg || encoder == Encoder::tiff;
}

// Maps a 0 to 1 quality onto the 1 to 100 scale of the savers: 0.8 gives 80, 0.004 rounds to 0 and
// is raised to 1, 1.5 gives 150 and is cut to 100. Callers skip it when no quality was requested,
// which leaves the saver's own default in force.
int libraryQuality(std::optional<double> quality)
{
    double q = quality.value_or(0);
    // NaN must go before lround, whose result for it is unspecified.
    if (std::isnan(q))
        q = 0;
    return std::clamp(int(std::lround(q * 100)), 1, 100);
}

// Returns a copy of the bytes, so the result does not depend on the image staying alive. An absent
// profile gives an empty array; the type test comes first because get_blob throws on a missing
// field.
QByteArray profileOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_ICC_NAME) != VIPS_TYPE_BLOB)
        return {};
    size_t length = 0;
    const void *data = image.get_blob(VIPS_META_ICC_NAME, &length);
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

// An empty profile means "remove the tag". The pixels are not converted, only labelled.
VImage withProfile(const VImage &image, const QByteArray &profile)
{
    // VImage handles share one underlying image, so the field is changed on a copy of its own;
    // otherwise the caller's image would change too.
    VImage out = image.copy();
    if (profile.isEmpty())
        out.remove(VIPS_META_ICC_NAME);
    else
        vips_image_set_blob_copy(out.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
    return out;
}

// The image as 8-bit sRGB, alpha kept. Without `force`, an image that already is 8-bit sRGB
// keeps its pixels and is only tagged as such.
VImage toSRGB(const VImage &in, bool force)
{
    const QByteArray &srgb = Detail::srgbProfile();
    const QByteArray icc = profileOf(in);
    const bool eightBitRGB = in.format() == VIPS_FORMAT_UCHAR && in.interpretation() == VIPS_INTERPRETATION_sRGB
                             && (in.bands() == 3 || in.bands() == 4);
    // Untagged 8-bit RGB is taken to be sRGB already, so it only gets the tag.
    if (!force && eightBitRGB && (icc.isEmpty() || ImageMetadata::isSRGBProfile(icc)))
        return withProfile(in, srgb);

    VImage out = in;
    bool transformed = false;
    // CMYK goes through a profile even when it has none embedded. Other untagged images, such as
    // 16-bit RGB or grey, skip this block and use the plain conversion below.
    if (!icc.isEmpty() || in.interpretation() == VIPS_INTERPRETATION_CMYK) {
        try {
            auto *options = VImage::option()
                                ->set("embedded", true)
                                ->set("intent", VIPS_INTENT_RELATIVE)
                                ->set("depth", 8);
            // Names the CMYK profile built into libvips as the input, since there is no embedded
            // one to read.
            if (icc.isEmpty())
                options->set("input_profile", "cmyk");
            // libvips computes pixels on demand, so this catch sees a profile that is refused
            // while the operation is set up. Errors that arise while pixels are computed surface
            // later, when the image is written.
            out = in.icc_transform("srgb", options);
            transformed = true;
        } catch (const VError &) {
            // A profile that cannot be used: fall back to the plain colour-space conversion.
            vips_error_clear();
        }
    }
    // After a failed transform `out` is still the input image, because the assignment never took
    // place, so the fallback starts from untouched pixels.
    if (!transformed || out.interpretation() != VIPS_INTERPRETATION_sRGB)
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    if (out.format() != VIPS_FORMAT_UCHAR)
        out = out.cast(VIPS_FORMAT_UCHAR);
    // The tag is replaced on every path: after the fallback conversion the image would otherwise
    // still carry its old profile, which no longer describes the pixels.
    return withProfile(out, srgb);
}

// Changes the image in place, so callers pass a copy they own, as withMetadataPolicy does.
void removeFields(VImage &image, const std::function<bool(const QByteArray &)> &matches)
{
    // The list is a separate copy of the names, so removing fields during the loop does not
    // disturb it. It has to be released with g_strfreev.
    gchar **fields = vips_image_get_fields(image.get_image());
    for (gchar **field = fields; field && *field; ++field) {
        if (matches(QByteArray(*field)))
            image.remove(*field);
    }
    g_strfreev(fields);
}

// Gives an empty array both for a missing field and for one of another type; callers treat empty
// as "nothing to edit".
QByteArray blobOf(const VImage &image, const char *name)
{
    if (image.get_typeof(name) != VIPS_TYPE_BLOB)
        return {};
    size_t length = 0;
    const void *data = image.get_blob(name, &length);
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

// Empty bytes remove the field, so an editor that returns nothing makes the whole block disappear
// instead of leaving an empty one. The bytes are copied into the image.
void setBlob(VImage &image, const char *name, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        image.remove(name);
    else
        vips_image_set_blob_copy(image.get_image(), name, bytes.constData(), size_t(bytes.size()));
}

// The metadata the encoders will write, by policy. The pixels now stand upright and have new
// sizes, which the encoders write into the EXIF themselves (orientation 1, pixel dimensions).
VImage withMetadataPolicy(const VImage &in, ConvertRecipe::Metadata policy, bool animation)
{
    VImage image = in.copy();
    switch (policy) {
    case ConvertRecipe::Metadata::keepAll:
        // Animated output loses its XMP packet even under keepAll. A still keeps it without the
        // layout tags.
        if (animation) {
            image.remove(VIPS_META_XMP_NAME);
        } else if (const QByteArray xmp = blobOf(image, VIPS_META_XMP_NAME); !xmp.isEmpty()) {
            // A packet that is not well-formed comes back as no value, turns into empty bytes and
            // is thereby removed.
            setBlob(image, VIPS_META_XMP_NAME, ImageMetadata::xmpWithoutLayoutTags(xmp).value_or(QByteArray()));
        }
        break;
    case ConvertRecipe::Metadata::stripLocation:
        // XMP can state the location in properties of its own, so the whole packet goes rather
        // than selected parts.
        image.remove(VIPS_META_XMP_NAME);
        // Removing a tag's field makes the encoder drop the tag from the EXIF it writes; IFD 3 is GPS.
        removeFields(image, [](const QByteArray &name) { return name.startsWith("exif-ifd3-"); });
        // When location datasets were all the block held, the editor returns empty bytes and
        // setBlob drops the field.
        if (const QByteArray iptc = blobOf(image, VIPS_META_IPTC_NAME); !iptc.isEmpty())
            setBlob(image, VIPS_META_IPTC_NAME, ImageMetadata::iptcWithoutLocation(iptc));
        break;
    case ConvertRecipe::Metadata::stripAll:
        // The "exif-" prefix covers the raw block as well as the single tags. The ICC profile is
        // deliberately not matched, since dropping it could change how the colours are read; it is
        // judged separately below.
        removeFields(image, [](const QByteArray &name) {
            return name.startsWith("exif-") || name.startsWith("png-comment-") || name == VIPS_META_XMP_NAME
                   || name == VIPS_META_IPTC_NAME || name == VIPS_META_PHOTOSHOP_NAME
                   || name == VIPS_META_IMAGEDESCRIPTION || name == VIPS_META_ORIENTATION || name == "gif-comment"
                   || name == "jpeg-thumbnail-data";
        });
        // Untagged pixels are read as sRGB by every format written here, so an sRGB profile adds
        // bytes and nothing else. Judged by its primaries and curves, not its name: a linear profile
        // called "sRGB" stays.
        if (image.interpretation() == VIPS_INTERPRETATION_sRGB || image.interpretation() == VIPS_INTERPRETATION_RGB16) {
            // The byte comparison quickly settles images that toSRGB has tagged. A profile Qt
            // cannot read gives an invalid colour space, which does not equal sRGB, so that
            // profile is kept.
            if (const QByteArray icc = blobOf(image, VIPS_META_ICC_NAME);
                !icc.isEmpty()
                && (icc == Detail::srgbProfile() || QColorSpace::fromIccProfile(icc) == QColorSpace(QColorSpace::SRgb)))
                image.remove(VIPS_META_ICC_NAME);
        }
        break;
    }
    return image;
}

// Where an output goes: into memory, or into a partial file beside the destination that is
// moved into place only when it is complete.
class Delivery
{
public:
    // A sink that is not a file leaves both paths empty, and toFile() relies on that to tell the
    // two kinds apart.
    explicit Delivery(const Sink &sink)
    {
        if (const auto *file = std::get_if<Sink::File>(&sink.value)) {
            m_path = file->path;
            // For "a.jpg" this gives "a.jpg.sb-" and twelve hex digits. It lies in the
            // destination's folder, so the rename stays within one file system, and ".sb-" must
            // match the prefix that removeImageIOTemporaries looks for.
            m_partial = file->path + QStringLiteral(".sb-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        }
    }

    bool toFile() const { return !m_path.isEmpty(); }
    const QString &partialPath() const { return m_partial; }

    // Needs a complete and closed partial file. The rename is the only step that touches the
    // destination, so a failure before it leaves an earlier file there as it was. The size is read
    // back from disk and no bytes are returned.
    Result<Output> finish(int width, int height)
    {
        if (::rename(FileName::encode(m_partial).constData(), FileName::encode(m_path).constData()) != 0) {
            abandon();
            return std::unexpected(Failure::unwritable);
        }
        const QFileInfo written(m_path);
        return Output{written.exists() ? written.size() : 0, width, height, std::nullopt};
    }

    // A memory sink gets the bytes themselves in the Output; a file sink gets them written to the
    // partial file and then finished like a streamed one.
    Result<Output> deliver(const QByteArray &bytes, int width, int height)
    {
        if (!toFile())
            return Output{bytes.size(), width, height, bytes};
        QFile file(m_partial);
        // A short write counts as failure, for example on a full disk. The flush brings out errors
        // of data still sitting in QFile's buffer, before the rename could put a truncated file in
        // place.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            abandon();
            return std::unexpected(Failure::unwritable);
        }
        file.close();
        return finish(width, height);
    }

    // Works by name prefix, so it clears every partial entry of this destination, not just the one
    // made here. For a memory sink it does nothing.
    void abandon()
    {
        if (toFile())
            removeImageIOTemporaries(m_path);
    }

private:
    QString m_path;
    QString m_partial;
};

// Must be called while the target is alive. Reading the property takes a reference on the blob,
// which the unref at the end gives back once the bytes are copied.
QByteArray takeBlob(VTarget &target)
{
    VipsBlob *blob = nullptr;
    g_object_get(target.get_target(), "blob", &blob, nullptr);
    if (!blob)
        return {};
    size_t length = 0;
    const void *data = vips_area_get_data(VIPS_AREA(blob), &length, nullptr, nullptr, nullptr);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// 8-bit sRGB pixels, 3 or 4 bands, with whatever alpha the image has.
struct Pixels
{
    // The buffer comes from write_to_memory, which allocates with GLib, hence g_free as the
    // deleter.
    std::unique_ptr<void, decltype(&g_free)> data{nullptr, &g_free};
    int width = 0;
    int height = 0;
    int bands = 0;
};

// Rows are packed without padding, so a row is width times bands bytes. This is where the delayed
// decoding really runs, so a damaged source can throw VError here.
Pixels rgbPixels(const VImage &image)
{
    VImage rgb = toSRGB(image, false);
    // With more than four bands the first three are the colours; the rest, alpha included, is
    // dropped.
    if (rgb.bands() != 3 && rgb.bands() != 4)
        rgb = rgb.extract_band(0, VImage::option()->set("n", 3));
    rgb = Detail::withThreadShare(rgb);
    Pixels pixels;
    size_t size = 0;
    pixels.data.reset(rgb.write_to_memory(&size));
    pixels.width = rgb.width();
    pixels.height = rgb.height();
    pixels.bands = rgb.bands();
    return pixels;
}

// `pageHeight` is 0 for a still. For stacked frames it is the height of one frame, which is also
// the height reported: ten frames of 100 rows form an image 1000 high, but the Output says 100.
Result<Output> encodeWithLibrary(const VImage &in, Encoder encoder, const Request &request, Delivery &delivery,
                                 DecodeGuard &guard, int pageHeight)
{
    VImage image = in;
    if (!holdsCMYK(encoder) && image.interpretation() == VIPS_INTERPRETATION_CMYK)
        image = toSRGB(image, false);
    // JPEG has no alpha: transparent parts go onto white, as a page would show them, instead of
    // the encoder's black.
    if (encoder == Encoder::jpeg && image.has_alpha()) {
        // White is the top of the sample range. The background needs one value per colour band, so
        // an RGBA image gets three.
        const VipsBandFormat format = image.format();
        const double white = format == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        image = image.flatten(VImage::option()->set("background", std::vector<double>(size_t(image.bands() - 1), white)))
                    .cast(format);
    }
    image = Detail::withThreadShare(image);
    const int width = image.width();
    const int height = pageHeight > 0 ? pageHeight : image.height();
    // The encoder writes its own EXIF block even for an image without one; for a stripped JPEG it is
    // replaced afterwards by one holding only the orientation.
    const bool rewriteExif = encoder == Encoder::jpeg && request.metadata == ConvertRecipe::Metadata::stripAll;
    auto *options = VImage::option();
    if (pageHeight > 0)
        options->set("page_height", pageHeight);
    // Replacing the EXIF needs the finished JPEG in memory, so such an output is encoded there
    // first and reaches a file sink through deliver().
    const bool streamToFile = delivery.toFile() && !rewriteExif;
    QByteArray bytes;
    {
        // Held in an optional so that the error path can close the target before the partial file
        // is deleted.
        std::optional<VTarget> target;
        try {
            target.emplace(streamToFile ? VTarget::new_to_file(FileName::encode(delivery.partialPath()).constData())
                                        : VTarget::new_to_memory());
        } catch (const VError &) {
            // The partial file could not be created.
            vips_error_clear();
            delivery.abandon();
            return std::unexpected(Failure::unwritable);
        }
        try {
            switch (encoder) {
            case Encoder::jpeg:
                // Q is set only for a requested quality.
                if (request.quality)
                    options->set("Q", libraryQuality(request.quality));
                image.jpegsave_target(*target, options);
                break;
            case Encoder::png:
                image.pngsave_target(*target, options);
                break;
            case Encoder::tiff:
                image.tiffsave_target(*target, options);
                break;
            case Encoder::gif:
                image.gifsave_target(*target, options);
                break;
            case Encoder::heic:
            case Encoder::avif:
                ImageLibrary::startHeif();
                // HEIC and AVIF share one saver; the compression alone decides which of the two
                // comes out.
                options->set("compression", encoder == Encoder::avif ? VIPS_FOREIGN_HEIF_COMPRESSION_AV1
                                                                      : VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
                if (request.quality)
                    options->set("Q", libraryQuality(request.quality));
                // The encoder also writes an EXIF block of its own (resolution, pixel sizes, an
                // "uncalibrated" colour space). A stripped picture without a profile to keep
                // loses nothing by leaving everything out: it stands upright already.
                if (request.metadata == ConvertRecipe::Metadata::stripAll && !image.get_typeof(VIPS_META_ICC_NAME))
                    options->set("strip", true);
                image.heifsave_target(*target, options);
                break;
            // Only completes the switch: encodeStill handles both types itself, and encodeAnimated
            // is reached only for types that keep frames.
            case Encoder::bmp:
            case Encoder::webp:
                return std::unexpected(Failure::unwritable);
            }
        } catch (const VError &) {
            vips_error_clear();
            // Close first, then remove: the target may still hold the partial file open.
            target.reset();
            delivery.abandon();
            return std::unexpected(guard.classify(Failure::encodeFailed));
        }
        // The bytes must be fetched inside this block, because the target that owns them is
        // destroyed at its end.
        if (!streamToFile)
            bytes = takeBlob(*target);
    } // the target, and with it a partial file, is closed here
    // Checked even after a successful save, so that an interrupted run does not replace the
    // destination.
    if (const auto failure = guard.interrupted()) {
        delivery.abandon();
        return std::unexpected(*failure);
    }
    if (streamToFile)
        return delivery.finish(width, height);
    if (rewriteExif)
        bytes = ImageMetadata::jpegWithExif(bytes, ImageMetadata::orientationOnlyExif());
    if (bytes.isEmpty())
        return std::unexpected(Failure::encodeFailed);
    return delivery.deliver(bytes, width, height);
}

Result<Output> encodeStill(const VImage &image, const Request &request, const Sink &sink, DecodeGuard &guard)
{
    const auto encoder = encoderFor(request.outputType);
    if (!encoder)
        return std::unexpected(Failure::unwritable);
    Delivery delivery(sink);
    // Page height 0 marks a still, so no page size is passed to the saver.
    if (*encoder != Encoder::bmp && *encoder != Encoder::webp)
        return encodeWithLibrary(image, *encoder, request, delivery, guard, 0);

    if (*encoder == Encoder::webp
        && (image.width() > WebPEncoder::maxSide || image.height() > WebPEncoder::maxSide))
        return std::unexpected(Failure::encodeFailed); // the encoder's size limit, known before decoding
    Pixels pixels;
    try {
        // Runs the decoding, so both a VError and an interruption noticed by the guard are handled
        // before any encoder sees the pixels.
        pixels = rgbPixels(image);
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(guard.classify(Failure::encodeFailed));
    }
    if (const auto failure = guard.interrupted())
        return std::unexpected(*failure);
    const auto *bytes = static_cast<const unsigned char *>(pixels.data.get());
    QByteArray encoded;
    if (*encoder == Encoder::bmp) {
        encoded = BMPWriter::encode(bytes, pixels.width, pixels.height, pixels.bands,
                                    qsizetype(pixels.width) * pixels.bands);
    } else {
        // The view borrows the buffer, so `pixels` has to outlive it. The row length is passed
        // because QImage otherwise expects rows aligned to four bytes: five RGB pixels take 15
        // bytes here, not 16.
        QImage view(bytes, pixels.width, pixels.height, pixels.width * pixels.bands,
                    pixels.bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        view.setColorSpace(QColorSpace(QColorSpace::SRgb));
        // No metadata goes into WebP, whatever the policy.
        auto webp = WebPEncoder::encode(view, request.quality);
        encoded = webp ? *webp : QByteArray();
    }
    if (encoded.isEmpty())
        return std::unexpected(Failure::encodeFailed);
    return delivery.deliver(encoded, pixels.width, pixels.height);
}

// Turns the frames into one column of equal pages plus fields for page height, page count, delays
// and loop count, which is how libvips represents an animation.
Result<Output> encodeAnimated(const SourceImage &source, const Request &request, const Sink &sink,
                              const std::stop_token &stop)
{
    const auto encoder = encoderFor(request.outputType);
    if (!encoder)
        return std::unexpected(Failure::unwritable);
    DecodeGuard guard(stop);
    auto frames = source.decodeAllFrames(request.maxPixelSize.value_or(source.nativeLongEdge()), guard);
    if (!frames)
        return std::unexpected(frames.error());
    if (frames->empty())
        return std::unexpected(Failure::undecodable);
    try {
        std::vector<VImage> images;
        std::vector<int> delays;
        const int width = frames->front().image.width();
        const int height = frames->front().image.height();
        for (const Detail::Frame &frame : *frames) {
            VImage image = request.color == ConvertRecipe::ColorPolicy::srgb ? toSRGB(frame.image, false) : frame.image;
            // Every page of the output has the first frame's size.
            images.push_back(Detail::resizeTo(image, width, height));
            // Seconds become the whole milliseconds libvips expects: 0.04 turns into 40.
            delays.push_back(int(std::lround(frame.delaySeconds * 1000)));
        }
        // Frames of mixed kinds (grey and colour, with and without alpha) cannot be stacked as they are.
        const bool mixed = std::any_of(images.begin(), images.end(), [&](const VImage &image) {
            return image.bands() != images.front().bands() || image.format() != images.front().format();
        });
        if (mixed) {
            // Brings every frame to RGBA. An opaque RGB frame gains a band of 255 as its alpha; an
            // RGBA frame becomes five bands, of which the first four are kept, so its own alpha
            // survives.
            for (VImage &image : images)
                image = toSRGB(image, false).bandjoin_const({255}).extract_band(0, VImage::option()->set("n", 4));
        }
        // One image across makes a vertical strip: four frames of 200 by 100 give 200 by 400.
        VImage joined = images.size() == 1 ? images.front()
                                           : VImage::arrayjoin(images, VImage::option()->set("across", 1));
        // Yields a copy, so the fields set next belong to the joined image alone, also when there
        // is just one frame and `joined` is that frame.
        joined = withMetadataPolicy(joined, request.metadata, true);
        joined.set(VIPS_META_PAGE_HEIGHT, height);
        joined.set(VIPS_META_N_PAGES, int(images.size()));
        joined.set("delay", delays);
        // libvips takes the number of plays for a GIF: one more than the repeat count, 0 forever.
        const int loop = source.loopCount();
        // A repeat count of 3 becomes 4 for a GIF, 0 stays 0, and other encoders get the count
        // unchanged.
        joined.set("loop", *encoder == Encoder::gif && loop > 0 ? loop + 1 : loop);
        // Drops the older libvips names for the same facts, so that values from the source do not
        // stand beside the new ones.
        joined.remove("gif-delay");
        joined.remove("gif-loop");
        Delivery delivery(sink);
        return encodeWithLibrary(joined, *encoder, request, delivery, guard, height);
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(guard.classify(Failure::encodeFailed));
    }
}

// Pixels in a foreign colour space keep their values and travel with the profile; only a space
// without a profile is converted here. An image without a valid space counts as sRGB.
VImage fromQImage(const QImage &picture)
{
    QImage image = picture;
    const QColorSpace space = image.colorSpace();
    const bool foreignSpace = space.isValid() && space != QColorSpace(QColorSpace::SRgb);
    // A colour space that cannot travel as a profile is resolved into the pixels.
    if (foreignSpace && space.iccProfile().isEmpty())
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    std::vector<unsigned char> packed(std::size_t(pixels.width()) * pixels.height() * bands);
    const std::size_t rowBytes = std::size_t(pixels.width()) * bands;
    // QImage pads rows to four bytes, so they are copied one by one into a buffer without gaps: at
    // a width of 5, 15 of every 16 RGB bytes are taken.
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(packed.data() + y * rowBytes, pixels.constScanLine(y), rowBytes);
    VImage out = Detail::imageFromMemory(packed.data(), packed.size(), pixels.width(), pixels.height(), bands);
    // toSRGB and the metadata policy both test the interpretation, so the pixels are labelled as
    // RGB even when a foreign profile follows.
    out = out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (foreignSpace && !space.iccProfile().isEmpty())
        out = withProfile(out, space.iccProfile());
    return out;
}

// Brings the image to one of the three layouts used below: 8-bit grey, RGB or RGBA. Grey with
// alpha has no matching layout, so its two bands go through sRGB and come out as RGBA.
QImage toQImage(const VImage &in)
{
    VImage image = in;
    if (image.interpretation() == VIPS_INTERPRETATION_CMYK)
        image = toSRGB(image, false);
    else if (image.format() != VIPS_FORMAT_UCHAR || image.bands() == 2)
        image = image.colourspace(image.bands() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    QImage::Format format = QImage::Format_RGB888;
    switch (image.bands()) {
    case 1:
        format = QImage::Format_Grayscale8;
        break;
    case 3:
        break;
    case 4:
        format = QImage::Format_RGBA8888;
        break;
    default:
        image = image.extract_band(0, VImage::option()->set("n", 3));
        break;
    }
    image = Detail::withThreadShare(image);
    size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> data(image.write_to_memory(&size), &g_free);
    const QImage view(static_cast<const uchar *>(data.get()), image.width(), image.height(),
                      qsizetype(image.width()) * image.bands(), format);
    // The view only borrows the buffer, which is freed on return, so the result needs a deep copy.
    QImage out = view.copy();
    const QByteArray icc = profileOf(image);
    // A grey image is returned without its profile, and an unreadable profile leaves the picture
    // untagged.
    if (!icc.isEmpty() && image.bands() >= 3) {
        const QColorSpace space = QColorSpace::fromIccProfile(icc);
        if (space.isValid())
            out.setColorSpace(space);
    }
    return out;
}

} // namespace

Result<Output> convert(const Request &request, const Sink &sink, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(Failure::cancelled);
    auto source = SourceImage::open(request.source);
    if (!source)
        return std::unexpected(source.error());
    if (source->frameCount() > 1 && keepsAllFrames(request.outputType))
        return encodeAnimated(*source, request, sink, stop);

    // At least 1, so that a requested size of 0 does not reach the decoder.
    const int longEdge = std::max(request.maxPixelSize.value_or(source->nativeLongEdge()), 1);
    // Decodes afresh with a guard of its own, so the second attempt takes nothing over from the
    // failed one.
    const auto attempt = [&](bool forceSRGB) -> Result<Output> {
        DecodeGuard guard(stop);
        auto frame = source->decodeFirstFrame(longEdge, guard);
        if (!frame)
            return std::unexpected(frame.error());
        try {
            VImage image = *frame;
            if (forceSRGB || request.color == ConvertRecipe::ColorPolicy::srgb)
                image = toSRGB(image, forceSRGB);
            // Comes after the colour step because stripAll judges the profile toSRGB has just
            // attached and can then drop it.
            image = withMetadataPolicy(image, request.metadata, false);
            return encodeStill(image, request, sink, guard);
        } catch (const VError &) {
            vips_error_clear();
            return std::unexpected(guard.classify(Failure::encodeFailed));
        }
    };
    auto first = attempt(false);
    // Only a failed encoding is worth repeating; cancellation, an unreadable source or an
    // unwritable destination would not be changed by other pixels.
    if (first || first.error() != Failure::encodeFailed)
        return first;
    // One more try with the picture redrawn as plain 8-bit sRGB, which every encoder takes.
    return attempt(true);
}

// The counterpart of convert for a picture already in memory. No decoding is repeated; the second
// attempt redraws the QImage instead.
Result<Output> encodeRetryingInSRGB(const QImage &image, const Request &request, const Sink &sink,
                                    std::stop_token stop)
{
    // The library must be running before fromQImage creates the first libvips image.
    if (!ImageLibrary::start())
        return std::unexpected(Failure::encodeFailed);
    const auto encodeOnce = [&](const QImage &picture) -> Result<Output> {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled);
        if (picture.isNull())
            return std::unexpected(Failure::encodeFailed);
        DecodeGuard guard(stop);
        try {
            VImage converted = fromQImage(picture);
            if (request.color == ConvertRecipe::ColorPolicy::srgb)
                converted = toSRGB(converted, false);
            return encodeStill(withMetadataPolicy(converted, request.metadata, false), request, sink, guard);
        } catch (const VError &) {
            vips_error_clear();
            return std::unexpected(guard.classify(Failure::encodeFailed));
        }
    };
    auto first = encodeOnce(image);
    if (first || first.error() != Failure::encodeFailed)
        return first;
    // Forced, so that a picture already in 8-bit sRGB is still rebuilt in a plain four-byte layout
    // instead of coming back unchanged and failing the same way.
    const auto redrawn = redrawInSRGB(image, true);
    if (!redrawn)
        return std::unexpected(Failure::encodeFailed);
    return encodeOnce(*redrawn);
}

namespace {

// Shared by both thumbnail functions, which differ only in the draft flag handed to the decoder.
// Without a size limit the native long edge is used.
Result<QImage> decodedThumbnail(const QString &path, std::optional<int> maxPixelSize, bool draft,
                                std::stop_token stop)
{
    auto source = SourceImage::open(path);
    if (!source)
        return std::unexpected(source.error());
    DecodeGuard guard(stop);
    auto frame =
        source->decodeFirstFrame(std::max(maxPixelSize.value_or(source->nativeLongEdge()), 1), guard, draft);
    if (!frame)
        return std::unexpected(frame.error());
    try {
        // Decoding may not finish until toQImage writes out the pixels, so an error here is
        // reported as undecodable.
        QImage image = toQImage(*frame);
        if (image.isNull())
            return std::unexpected(Failure::undecodable);
        return image;
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(guard.classify(Failure::undecodable));
    }
}

} // namespace

Result<QImage> thumbnail(const QString &path, std::optional<int> maxPixelSize, std::stop_token stop)
{
    return decodedThumbnail(path, maxPixelSize, false, std::move(stop));
}

Result<QImage> draftThumbnail(const QString &path, int maxPixelSize, std::stop_token stop)
{
    return decodedThumbnail(path, maxPixelSize, true, std::move(stop));
}

// Without `force`, a picture that already fits is returned as it is. No value means a null input
// or a failed conversion.
std::optional<QImage> redrawInSRGB(const QImage &image, bool force)
{
    if (image.isNull())
        return std::nullopt;
    const QColorSpace srgb(QColorSpace::SRgb);
    // An image without a valid colour space is taken as sRGB, so its values are not converted.
    const bool inSRGB = !image.colorSpace().isValid() || image.colorSpace() == srgb;
    const bool eightBitRGB = image.depth() == 32 || image.format() == QImage::Format_RGB888
                             || image.format() == QImage::Format_BGR888;
    if (!force && inSRGB && eightBitRGB)
        return image;
    QImage out = image;
    if (!inSRGB) {
        out.convertToColorSpace(srgb);
        if (out.isNull())
            return std::nullopt;
    }
    out = out.convertToFormat(out.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (out.isNull())
        return std::nullopt;
    // Untagged pictures reach this point without a colour space, so the result is tagged
    // explicitly.
    out.setColorSpace(srgb);
    return out;
}

// For "a.jpg" this removes the entries beside it that start with "a.jpg.sb-". The file itself
// lacks that suffix and stays.
void removeImageIOTemporaries(const QString &path)
{
    const QFileInfo output(path);
    QDir folder = output.dir();
    const QString prefix = output.fileName() + QStringLiteral(".sb-");
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        if (!name.startsWith(prefix))
            continue;
        const QString entry = folder.filePath(name);
        // A symbolic link to a folder is removed as a link; treating it as a folder would empty
        // the place it points to.
        if (QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink())
            QDir(entry).removeRecursively();
        else
            QFile::remove(entry);
    }
}

} // namespace Tamble::ImagePipeline
