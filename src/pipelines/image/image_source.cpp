#include "pipelines/image/image_source.h"

#include "pipelines/image/image_library.h"
#include "pipelines/image/image_metadata.h"
#include "pipelines/work_threads.h"
#include "platform/file_name.h"


#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

using vips::VError;
using vips::VImage;
using vips::VSource;

namespace Tamble::ImagePipeline::Detail {
namespace {

struct WatchClient
{
    std::shared_ptr<std::atomic<bool>> failed;
    VipsImage *input;
};

int watchGenerate(VipsRegion *out, void *sequence, void *, void *client, gboolean *)
{
    auto *in = static_cast<VipsRegion *>(sequence);
    const VipsRect *area = &out->valid;
    if (vips_region_prepare(in, area) || vips_region_region(out, in, area, area->left, area->top)) {
        static_cast<WatchClient *>(client)->failed->store(true);
        return -1;
    }
    return 0;
}

void releaseWatchClient(VipsImage *, gpointer data)
{
    auto *client = static_cast<WatchClient *>(data);
    g_object_unref(client->input);
    delete client;
}

bool loaderHas(const QByteArray &loader, const char *property)
{
    const GType type = GType(ImageLibrary::operationClass(loader));
    if (!type)
        return false;
    gpointer klass = g_type_class_ref(type);
    const bool has = g_object_class_find_property(G_OBJECT_CLASS(klass), property) != nullptr;
    g_type_class_unref(klass);
    return has;
}

vips::VOption *loadOptions()
{
    // Sequential access streams the pixels through the encoder; failing on any decode error (a
    // truncation among them) turns a damaged file into an error instead of a grey-filled picture.
    return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR);
}

// Loads through the given loader, the one that recognised the file, never through another.
VImage loadWith(const QByteArray &loader, const QString &path, vips::VOption *options)
{
    VSource source = VSource::new_from_file(FileName::encode(path).constData());
    VImage out;
    VImage::call(loader.constData(), options->set("source", source)->set("out", &out));
    return out;
}

bool isPNGLoader(const QByteArray &loader)
{
    return loader.startsWith("pngload") || loader.startsWith("spngload");
}

double delayFromMilliseconds(int milliseconds)
{
    // A frame without a positive delay is shown for a tenth of a second.
    return milliseconds > 0 ? milliseconds / 1000.0 : 0.1;
}

VImage applyOrientation(const VImage &image, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return image;
    // Turning needs the whole picture at once, which a streamed decode cannot give: materialise
    // the (already scaled) image first.
    return withThreadShare(image).copy_memory().autorot();
}

} // namespace

const QByteArray &srgbProfile()
{
    // A compact profile of parametric curves (459 bytes) instead of libvips' own of 6.9 kB, which
    // every small picture would otherwise carry. It is the profile Qt writes for its sRGB colour
    // space, held here as bytes so that a picture job need not load Qt Gui to make it.
    static constexpr unsigned char kProfile[] = {
    0x00, 0x00, 0x01, 0xcb, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x6d, 0x6e, 0x74, 0x72,
    0x52, 0x47, 0x42, 0x20, 0x58, 0x59, 0x5a, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x61, 0x63, 0x73, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xf6, 0xd6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xd3, 0x2d,
    0x51, 0x74, 0x06, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x09, 0x72, 0x58, 0x59, 0x5a, 0x00, 0x00, 0x00, 0xf0, 0x00, 0x00, 0x00, 0x14,
    0x67, 0x58, 0x59, 0x5a, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x14, 0x62, 0x58, 0x59, 0x5a,
    0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x14, 0x77, 0x74, 0x70, 0x74, 0x00, 0x00, 0x01, 0x2c,
    0x00, 0x00, 0x00, 0x14, 0x63, 0x70, 0x72, 0x74, 0x00, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0x0c,
    0x72, 0x54, 0x52, 0x43, 0x00, 0x00, 0x01, 0x4c, 0x00, 0x00, 0x00, 0x20, 0x67, 0x54, 0x52, 0x43,
    0x00, 0x00, 0x01, 0x4c, 0x00, 0x00, 0x00, 0x20, 0x62, 0x54, 0x52, 0x43, 0x00, 0x00, 0x01, 0x4c,
    0x00, 0x00, 0x00, 0x20, 0x64, 0x65, 0x73, 0x63, 0x00, 0x00, 0x01, 0x6c, 0x00, 0x00, 0x00, 0x5f,
    0x58, 0x59, 0x5a, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6f, 0x9f, 0x00, 0x00, 0x38, 0xf4,
    0x00, 0x00, 0x03, 0x91, 0x58, 0x59, 0x5a, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x96,
    0x00, 0x00, 0xb7, 0x87, 0x00, 0x00, 0x18, 0xdc, 0x58, 0x59, 0x5a, 0x20, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x24, 0xa1, 0x00, 0x00, 0x0f, 0x85, 0x00, 0x00, 0xb6, 0xd3, 0x58, 0x59, 0x5a, 0x20,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf3, 0x4f, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x16, 0xc2,
    0x74, 0x65, 0x78, 0x74, 0x00, 0x00, 0x00, 0x00, 0x4e, 0x2f, 0x41, 0x00, 0x70, 0x61, 0x72, 0x61,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x66, 0x66, 0x00, 0x00, 0xf2, 0xa7,
    0x00, 0x00, 0x0d, 0x59, 0x00, 0x00, 0x13, 0xd0, 0x00, 0x00, 0x0a, 0x5b, 0x64, 0x65, 0x73, 0x63,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x73, 0x52, 0x47, 0x42, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    static const QByteArray profile = QByteArray::fromRawData(reinterpret_cast<const char *>(kProfile), sizeof kProfile);
    return profile;
}

void DecodeGuard::Killer::operator()() const
{
    vips_image_set_kill(image, TRUE);
}

VImage DecodeGuard::watch(const VImage &image)
{
    VipsImage *out = vips_image_new();
    auto *client = new WatchClient{m_failed, image.get_image()};
    g_object_ref(client->input);
    g_signal_connect(out, "close", G_CALLBACK(releaseWatchClient), client);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, image.get_image(), nullptr)
        || vips_image_generate(out, vips_start_one, watchGenerate, vips_stop_one, image.get_image(), client)) {
        g_object_unref(out);
        throw VError();
    }
    VImage watched(out);
    m_watched.push_back(watched);
    m_killers.push_back(std::make_unique<std::stop_callback<Killer>>(m_stop, Killer{out}));
    return watched;
}

Failure DecodeGuard::classify(Failure otherwise) const
{
    if (stopRequested())
        return Failure::cancelled;
    if (failed())
        return Failure::undecodable;
    return otherwise;
}

VImage withThreadShare(const VImage &image)
{
    const int threads = WorkThreads::current();
    if (threads < 1)
        return image;
    // libvips sizes the worker pool of a computation by this field of the image it computes.
    VImage out = image.copy();
    out.set(VIPS_META_CONCURRENCY, threads);
    return out;
}

VImage imageFromMemory(const void *data, size_t size, int width, int height, int bands)
{
    VipsImage *image = vips_image_new_from_memory_copy(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
    if (!image)
        throw VError();
    return VImage(image);
}

std::optional<Failure> DecodeGuard::interrupted() const
{
    if (stopRequested())
        return Failure::cancelled;
    if (failed())
        return Failure::undecodable;
    return std::nullopt;
}

QSize scaledSize(int width, int height, int longEdge)
{
    const int longSide = std::max(width, height);
    longEdge = std::max(longEdge, 1);
    if (longEdge >= longSide)
        return {width, height};
    const double factor = double(longEdge) / longSide;
    if (width >= height)
        return {longEdge, std::max(1, int(std::lround(height * factor)))};
    return {std::max(1, int(std::lround(width * factor))), longEdge};
}

VImage resizeTo(const VImage &image, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return image;
    const double hscale = double(width) / image.width();
    const double vscale = double(height) / image.height();
    // Resizing straight alpha would bleed the colour of transparent pixels into their neighbours.
    if (image.has_alpha()) {
        const VipsBandFormat format = image.format();
        return image.premultiply()
            .resize(hscale, VImage::option()->set("vscale", vscale))
            .unpremultiply()
            .cast(format);
    }
    return image.resize(hscale, VImage::option()->set("vscale", vscale));
}

int SourceImage::nativeLongEdge() const
{
    return std::max({m_width, m_height, 1});
}

Result<SourceImage> SourceImage::open(const QString &path)
{
    if (!ImageLibrary::start())
        return std::unexpected(Failure::unreadable);
    struct stat st {};
    const QByteArray name = FileName::encode(path);
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(name.constData(), R_OK) != 0)
        return std::unexpected(Failure::unreadable);

    SourceImage image;
    image.m_path = path;
    const auto asCameraRaw = [&image, &path]() -> Result<SourceImage> {
        const auto size = cameraRawSize(path);
        if (!size)
            return std::unexpected(Failure::unreadable);
        image.m_kind = Kind::cameraRaw;
        image.m_width = size->width();
        image.m_height = size->height();
        return image;
    };

    // Camera raw files are TIFF-like; the TIFF decoder would show their embedded preview instead.
    const auto type = UTType::forFile(path);
    if (type && type->conforms(UTType::rawImage()))
        return asCameraRaw();

    const auto loader = ImageLibrary::sourceLoader(path);
    if (!loader)
        return asCameraRaw();
    image.m_loader = *loader;
    try {
        const VImage header = loadWith(image.m_loader, path, loadOptions());
        image.m_width = header.width();
        image.m_height = header.height();
        if (header.get_typeof(VIPS_META_N_PAGES) == G_TYPE_INT)
            image.m_frames = std::max(1, header.get_int(VIPS_META_N_PAGES));
        if (header.get_typeof("loop") == G_TYPE_INT) {
            int loop = header.get_int("loop");
            // libvips counts a GIF's plays, one more than the repeat count the file stores.
            if (image.m_loader.startsWith("gifload") && loop > 0)
                --loop;
            image.m_loop = std::max(0, loop);
        }
        if (header.get_typeof(VIPS_META_ORIENTATION) == G_TYPE_INT)
            image.m_orientation = header.get_int(VIPS_META_ORIENTATION);
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(Failure::unreadable);
    }

    if (isPNGLoader(image.m_loader)) {
        if (const auto animation = readAnimatedPNGInfo(path); animation && animation->frames > 1) {
            image.m_kind = Kind::animatedPNG;
            image.m_frames = animation->frames;
            image.m_loop = animation->plays;
            image.m_pngDelays = animation->delays;
        }
    }
    return image;
}

Result<VImage> SourceImage::loadLibrary(int longEdge, bool allPages, DecodeGuard &guard, bool draft) const
{
    const int pages = allPages ? m_frames : 1;
    if (framePixels() * pages > maxSourcePixels)
        return std::unexpected(Failure::undecodable);

    longEdge = std::max(longEdge, 1);
    const double factor = double(nativeLongEdge()) / longEdge;
    if (draft && m_loader.startsWith("heifload") && factor > 1) {
        // The thumbnail a camera or phone stores beside the picture, when it reaches the edge;
        // libvips answers with the picture itself when there is none. HEVC and AV1 pictures
        // cannot be decoded at a reduced size, and decoding one in full costs a second or more
        // for a phone photo: without a thumbnail that reaches the edge there is no draft.
        const VImage embedded = loadWith(m_loader, m_path, loadOptions()->set("thumbnail", true));
        const int embeddedEdge = std::max(embedded.width(), embedded.height());
        if (embeddedEdge >= longEdge && embeddedEdge < nativeLongEdge())
            return guard.watch(embedded);
        return std::unexpected(Failure::undecodable);
    }
    vips::VOption *options = loadOptions();
    if (allPages)
        options->set("n", -1);
    // libvips gives a JPEG read at a reduction the whole part of each side over it, and ends the
    // process on a side shorter than the reduction (a thin strip, a single pixel): the reduction
    // stops at the short side.
    const auto jpegShrink = [&](int shrink) {
        while (shrink > 1 && std::min(m_width, m_height) / shrink < 1)
            shrink /= 2;
        return shrink;
    };
    if (draft && m_loader.startsWith("jpegload") && factor >= 2) {
        options->set("shrink", jpegShrink(factor >= 8 ? 8 : factor >= 4 ? 4 : 2));
    } else if (m_loader.startsWith("jpegload") && factor >= 4) {
        // Shrink while decoding, but leave at least a factor of two to the resize that follows,
        // whose filter is much better than the decoder's block average.
        options->set("shrink", jpegShrink(factor >= 16 ? 8 : factor >= 8 ? 4 : 2));
    } else if (m_loader.startsWith("webpload") && factor > 1) {
        options->set("scale", 1.0 / factor);
    }
    VImage loaded = loadWith(m_loader, m_path, options);
    if (m_loader.startsWith("tiffload")) {
        // The TIFF loader reads no EXIF; the file's own tags travel like a JPEG's would.
        if (const QByteArray exif = ImageMetadata::exifOfTIFFFile(m_path); !exif.isEmpty()) {
            loaded = loaded.copy();
            vips_image_set_blob_copy(loaded.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
        }
    }
    return guard.watch(loaded);
}

Result<VImage> SourceImage::decodeFirstFrame(int longEdge, DecodeGuard &guard, bool draft) const
{
    if (m_kind == Kind::cameraRaw)
        return decodeCameraRaw(m_path, longEdge, guard);
    try {
        auto loaded = loadLibrary(longEdge, false, guard, draft);
        if (!loaded)
            return loaded;
        const QSize target = scaledSize(m_width, m_height, longEdge);
        return applyOrientation(resizeTo(*loaded, target.width(), target.height()), m_orientation);
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(guard.classify(Failure::undecodable));
    }
}

Result<std::vector<Frame>> SourceImage::decodeAllFrames(int longEdge, DecodeGuard &guard) const
{
    std::vector<Frame> frames;
    const QSize target = scaledSize(m_width, m_height, longEdge);
    try {
        if (m_kind == Kind::cameraRaw) {
            auto image = decodeCameraRaw(m_path, longEdge, guard);
            if (!image)
                return std::unexpected(image.error());
            frames.push_back({*image, 0.1});
            return frames;
        }
        if (m_kind == Kind::animatedPNG) {
            if (framePixels() * m_frames > maxSourcePixels)
                return std::unexpected(Failure::undecodable);
            auto decoded = decodeAnimatedPNGFrames(m_path, guard);
            if (!decoded)
                return std::unexpected(decoded.error());
            // A file that ends before its last announced frame is damaged.
            if (int(decoded->size()) < m_frames)
                return std::unexpected(Failure::undecodable);
            for (std::size_t i = 0; i < decoded->size(); ++i) {
                const double delay = i < m_pngDelays.size() && m_pngDelays[i] > 0 ? m_pngDelays[i] : 0.1;
                frames.push_back({resizeTo((*decoded)[i], target.width(), target.height()), delay});
            }
            return frames;
        }

        if (!loaderHas(m_loader, "n")) {
            auto image = decodeFirstFrame(longEdge, guard);
            if (!image)
                return std::unexpected(image.error());
            frames.push_back({*image, 0.1});
            return frames;
        }
        std::optional<Result<VImage>> strip;
        try {
            strip = loadLibrary(longEdge, true, guard);
        } catch (const VError &) {
            // libvips stacks pages only when they share one size; pages of mixed sizes are read one by one.
            vips_error_clear();
            if (!loaderHas(m_loader, "page"))
                throw;
            return decodePageByPage(target, guard);
        }
        if (!*strip)
            return std::unexpected(strip->error());
        const VImage &pages = **strip;
        int pageHeight = pages.height();
        if (pages.get_typeof(VIPS_META_PAGE_HEIGHT) == G_TYPE_INT)
            pageHeight = std::max(1, pages.get_int(VIPS_META_PAGE_HEIGHT));
        const int count = std::max(1, pages.height() / pageHeight);
        std::vector<int> delays;
        if (pages.get_typeof("delay") == VIPS_TYPE_ARRAY_INT)
            delays = pages.get_array_int("delay");
        for (int i = 0; i < count; ++i) {
            VImage page = pages.crop(0, i * pageHeight, pages.width(), pageHeight);
            page = applyOrientation(resizeTo(page, target.width(), target.height()), m_orientation);
            frames.push_back({page, delayFromMilliseconds(i < int(delays.size()) ? delays[i] : 0)});
        }
        return frames;
    } catch (const VError &) {
        vips_error_clear();
        return std::unexpected(guard.classify(Failure::undecodable));
    }
}

Result<std::vector<Frame>> SourceImage::decodePageByPage(QSize target, DecodeGuard &guard) const
{
    std::vector<Frame> frames;
    qint64 pixels = 0;
    for (int i = 0; i < m_frames; ++i) {
        VImage page = loadWith(m_loader, m_path, loadOptions()->set("page", i));
        pixels += qint64(page.width()) * page.height();
        if (pixels > maxSourcePixels)
            return std::unexpected(Failure::undecodable);
        page = guard.watch(page);
        frames.push_back({applyOrientation(resizeTo(page, target.width(), target.height()), m_orientation), 0.1});
    }
    return frames;
}

} // namespace Tamble::ImagePipeline::Detail
