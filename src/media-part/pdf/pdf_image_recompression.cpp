#include "media-part/pdf/pdf_document.h"

#include "pipelines/image/image_library.h"
#include "pipelines/image/image_pipeline.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vips/vips8>

#include <glib.h>

#include <cmath>
#include <cstring>
#include <deque>

namespace Tamble::PDFPipeline {
namespace {

// What one image becomes, worked out on a pool thread from bytes alone: qpdf's objects never leave
// the thread that reads and writes the document.
struct Work
{
    enum class Source {
        jpeg,    // the stream's JPEG bytes, decoded at the reduced size it needs
        samples, // 8-bit samples, `components` per pixel
        indexed, // palette indices of `bits` each, rows padded to whole bytes
    };
    Source source = Source::samples;
    std::shared_ptr<Buffer> bytes;
    // Samples still deflated, with PNG predictors when `predicted`: inflated on the pool thread.
    bool deflated = false;
    bool predicted = false;
    int width = 0;
    int height = 0;
    int components = 0; // 1 gray, 3 RGB, 4 CMYK; 1 for indices
    int bits = 8;
    int targetWidth = 0;
    int targetHeight = 0;
    int quality = 70;
    bool toGray = false;
    size_t before = 0; // the stream's stored size, which the result must beat

    // The soft mask of the image, resampled to the same scale and deflated.
    std::shared_ptr<Buffer> mask;
    int maskWidth = 0;
    int maskHeight = 0;
    int maskTargetWidth = 0;
    int maskTargetHeight = 0;
};

struct Recompressed
{
    std::string data;
    bool jpeg = true; // else deflated
    int width = 0;
    int height = 0;
    bool gray = false;
    bool turnedOver = false; // CMYK stored inverted: the decode array must turn it back
    std::optional<std::string> mask; // deflated 8-bit samples
    int maskWidth = 0;
    int maskHeight = 0;
};

// The components of a colour space recompression can carry: gray, RGB and CMYK, device or ICC based.
// 0 for everything else (Lab, separations, DeviceN, patterns), which stays as it is.
int colourComponents(QPDFObjectHandle space)
{
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/CalGray")
            return 1;
        if (name == "/DeviceRGB" || name == "/CalRGB")
            return 3;
        if (name == "/DeviceCMYK")
            return 4;
        return 0;
    }
    if (space.isArray() && space.getArrayNItems() == 2) {
        QPDFObjectHandle family = space.getArrayItem(0);
        if (family.isNameAndEquals("/CalGray"))
            return 1;
        if (family.isNameAndEquals("/CalRGB"))
            return 3;
        if (family.isNameAndEquals("/ICCBased")) {
            QPDFObjectHandle profile = space.getArrayItem(1);
            if (!profile.isStream())
                return 0;
            QPDFObjectHandle n = profile.getDict().getKey("/N");
            if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3 || n.getIntValue() == 4))
                return int(n.getIntValue());
        }
    }
    return 0;
}

std::vector<std::string> filterNames(QPDFObjectHandle filter)
{
    std::vector<std::string> names;
    if (filter.isName()) {
        names.push_back(filter.getName());
    } else if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            QPDFObjectHandle item = filter.getArrayItem(i);
            names.push_back(item.isName() ? item.getName() : std::string());
        }
    }
    return names;
}

// Filters qpdf decodes itself, losslessly.
bool decodesLosslessly(const std::vector<std::string> &filters)
{
    for (const std::string &name : filters) {
        if (name != "/FlateDecode" && name != "/LZWDecode" && name != "/RunLengthDecode" && name != "/ASCII85Decode"
            && name != "/ASCIIHexDecode")
            return false;
    }
    return true;
}

// Whether a JPEG carries Adobe's marker. The JPEG reader and writer both turn CMYK samples over when
// it is there, so a CMYK JPEG without it would come back inverted.
bool hasAdobeMarker(const Buffer &jpeg)
{
    const unsigned char *p = jpeg.getBuffer();
    const size_t size = jpeg.getSize();
    size_t at = 2;
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    while (at + 4 <= size && p[at] == 0xFF) {
        const unsigned char marker = p[at + 1];
        if (marker == 0xDA || marker == 0xD9) // scan data starts: no more markers worth reading
            return false;
        const size_t length = (size_t(p[at + 2]) << 8) | p[at + 3];
        if (marker == 0xEE && length >= 7 && at + 9 <= size && std::memcmp(p + at + 4, "Adobe", 5) == 0)
            return true;
        at += 2 + length;
    }
    return false;
}

// The largest JPEG decode reduction (1, 2, 4 or 8) that still gives at least the target size.
// libvips gives a reduced JPEG the whole part of each side over the reduction, where the JPEG
// library rounds up, and aborts the process on a side shorter than the reduction (a JPEG of one
// pixel, a thin strip): the sizes are reckoned the smaller way, which a target of at least one
// pixel keeps above zero.
int jpegShrink(int width, int height, int targetWidth, int targetHeight)
{
    for (int shrink : {8, 4, 2}) {
        if (width / shrink >= targetWidth && height / shrink >= targetHeight)
            return shrink;
    }
    return 1;
}

// Whether a JPEG read at `shrink` came out the size it should: either rounding of the side.
bool reducedSide(int side, int shrink, int read)
{
    return read == side / shrink || read == (side + shrink - 1) / shrink;
}

std::string deflate(const unsigned char *data, size_t size)
{
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    std::shared_ptr<Buffer> out = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(out->getBuffer()), out->getSize());
}

vips::VImage resampled(vips::VImage image, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return image;
    return image.resize(double(width) / image.width(), vips::VImage::option()
                                                           ->set("vscale", double(height) / image.height())
                                                           ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

// The image's pixels worked out on the calling thread, top to bottom, into memory. The pool already
// runs one image per core: libvips' own worker threads on top would only add their buffers.
vips::VImage computedHere(vips::VImage image)
{
    VipsRegion *region = vips_region_new(image.get_image());
    if (!region)
        throw vips::VError();
    const size_t lineBytes = VIPS_IMAGE_SIZEOF_LINE(image.get_image());
    const int height = image.height();
    auto *memory = static_cast<unsigned char *>(g_malloc(lineBytes * size_t(height)));
    constexpr int strip = 64;
    for (int top = 0; top < height; top += strip) {
        VipsRect rect{0, top, image.width(), std::min(strip, height - top)};
        if (vips_region_prepare(region, &rect) != 0) {
            g_object_unref(region);
            g_free(memory);
            throw vips::VError();
        }
        for (int y = rect.top; y < rect.top + rect.height; ++y)
            std::memcpy(memory + lineBytes * size_t(y), VIPS_REGION_ADDR(region, 0, y), lineBytes);
    }
    g_object_unref(region);
    VipsImage *computed = vips_image_new_from_memory(memory, lineBytes * size_t(height), image.width(), height,
                                                     image.bands(), image.format());
    if (!computed) {
        g_free(memory);
        throw vips::VError();
    }
    // The samples live as long as the image that reads them.
    g_signal_connect(computed, "postclose", G_CALLBACK(+[](VipsImage *, gpointer data) { g_free(data); }), memory);
    vips::VImage result(computed);
    return result.copy(vips::VImage::option()->set("interpretation", image.interpretation()));
}

// Undoes PNG row predictors (the filter type before each row) in place of the rows that follow
// them; false when the data is not what the image needs.
bool unpredict(const std::vector<unsigned char> &in, size_t rowBytes, size_t pixelBytes, size_t rows,
               std::vector<unsigned char> &out)
{
    if (in.size() < (rowBytes + 1) * rows)
        return false;
    out.assign(rowBytes * rows, 0);
    for (size_t y = 0; y < rows; ++y) {
        const unsigned char type = in[y * (rowBytes + 1)];
        const unsigned char *src = in.data() + y * (rowBytes + 1) + 1;
        unsigned char *row = out.data() + y * rowBytes;
        const unsigned char *up = y > 0 ? row - rowBytes : nullptr;
        for (size_t x = 0; x < rowBytes; ++x) {
            const int a = x >= pixelBytes ? row[x - pixelBytes] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= pixelBytes ? up[x - pixelBytes] : 0;
            int predicted = 0;
            switch (type) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return false;
            }
            row[x] = (unsigned char)(src[x] + predicted);
        }
    }
    return true;
}

// The image's samples, inflated here when the document thread handed them over still deflated.
std::shared_ptr<Buffer> samplesOf(const Work &work)
{
    if (!work.deflated)
        return work.bytes;
    Pl_Buffer buffer("inflated");
    Pl_Flate flate("inflate", &buffer, Pl_Flate::a_inflate);
    flate.write(work.bytes->getBuffer(), work.bytes->getSize());
    flate.finish();
    std::shared_ptr<Buffer> inflated = buffer.getBufferSharedPointer();
    if (!work.predicted)
        return inflated;
    const size_t rowBytes = size_t(work.width) * work.components;
    std::vector<unsigned char> in(inflated->getBuffer(), inflated->getBuffer() + inflated->getSize());
    inflated.reset();
    std::vector<unsigned char> out;
    if (!unpredict(in, rowBytes, size_t(work.components), size_t(work.height), out))
        return nullptr;
    auto result = std::make_shared<Buffer>(out.size());
    std::memcpy(result->getBuffer(), out.data(), out.size());
    return result;
}

std::optional<Recompressed> recompressPixels(const Work &work)
{
    vips::VImage pixels;
    std::shared_ptr<Buffer> samples;
    if (work.source == Work::Source::jpeg) {
        const int shrink = jpegShrink(work.width, work.height, work.targetWidth, work.targetHeight);
        auto options = vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("autorotate", false);
        if (shrink > 1)
            options->set("shrink", shrink);
        pixels = vips::VImage::new_from_buffer(work.bytes->getBuffer(), work.bytes->getSize(), "", options);
        if (!reducedSide(work.width, shrink, pixels.width()) || !reducedSide(work.height, shrink, pixels.height())
            || pixels.bands() != work.components || pixels.format() != VIPS_FORMAT_UCHAR)
            return std::nullopt;
    } else {
        samples = samplesOf(work);
        if (!samples || samples->getSize() < size_t(work.width) * size_t(work.height) * size_t(work.components))
            return std::nullopt;
        pixels = vips::VImage::new_from_memory(samples->getBuffer(), size_t(work.width) * work.height * work.components,
                                               work.width, work.height, work.components, VIPS_FORMAT_UCHAR);
    }
    const VipsInterpretation interpretation = work.components == 1 ? VIPS_INTERPRETATION_B_W
        : work.components == 3                                     ? VIPS_INTERPRETATION_sRGB
                                                                   : VIPS_INTERPRETATION_CMYK;
    pixels = pixels.copy(vips::VImage::option()->set("interpretation", interpretation));
    pixels = resampled(pixels, work.targetWidth, work.targetHeight);
    if (work.toGray)
        pixels = pixels.colourspace(VIPS_INTERPRETATION_B_W);
    pixels = computedHere(pixels);

    void *buffer = nullptr;
    size_t length = 0;
    pixels.write_to_buffer(".jpg", &buffer, &length,
                           vips::VImage::option()->set("Q", work.quality)->set("strip", true)->set("optimize_coding", true));
    Recompressed result;
    result.data.assign(static_cast<const char *>(buffer), length);
    g_free(buffer);
    if (!work.toGray && result.data.size() >= work.before)
        return std::nullopt;
    result.width = pixels.width();
    result.height = pixels.height();
    result.gray = work.toGray;
    // The JPEG writer stores CMYK inverted under Adobe's marker, as Adobe's programs do, and PDF
    // readers take JPEG samples as stored. A JPEG source read back turns over the same way twice;
    // samples that were never inverted need the decode array to do it.
    result.turnedOver = work.components == 4 && work.source == Work::Source::samples;
    return result;
}

// Palette images keep their palette: each new pixel takes the index nearest to it, so no colour
// appears that the image did not have, and its edges stay as sharp as they were drawn.
std::optional<Recompressed> recompressIndices(const Work &work)
{
    const size_t inRow = (size_t(work.width) * work.bits + 7) / 8;
    const size_t outRow = (size_t(work.targetWidth) * work.bits + 7) / 8;
    const unsigned char *in = work.bytes->getBuffer();
    const int perByte = 8 / work.bits;
    const unsigned mask = (1u << work.bits) - 1;
    std::vector<unsigned char> out(outRow * work.targetHeight, 0);
    std::vector<int> columns(work.targetWidth);
    for (int x = 0; x < work.targetWidth; ++x)
        columns[x] = std::min(work.width - 1, int((x + 0.5) * work.width / work.targetWidth));
    for (int y = 0; y < work.targetHeight; ++y) {
        const unsigned char *row = in + inRow * size_t(std::min(work.height - 1, int((y + 0.5) * work.height / work.targetHeight)));
        unsigned char *target = out.data() + outRow * y;
        for (int x = 0; x < work.targetWidth; ++x) {
            const int sx = columns[x];
            const int shiftIn = (perByte - 1 - sx % perByte) * work.bits;
            const unsigned index = (row[sx / perByte] >> shiftIn) & mask;
            const int shiftOut = (perByte - 1 - x % perByte) * work.bits;
            target[x / perByte] |= (unsigned char)(index << shiftOut);
        }
    }
    Recompressed result;
    result.data = deflate(out.data(), out.size());
    if (result.data.size() >= work.before)
        return std::nullopt;
    result.jpeg = false;
    result.width = work.targetWidth;
    result.height = work.targetHeight;
    return result;
}

std::optional<Recompressed> recompress(const Work &work)
{
    try {
        std::optional<Recompressed> result
            = work.source == Work::Source::indexed ? recompressIndices(work) : recompressPixels(work);
        if (result && work.mask) {
            vips::VImage mask = vips::VImage::new_from_memory(work.mask->getBuffer(),
                                                              size_t(work.maskWidth) * work.maskHeight, work.maskWidth,
                                                              work.maskHeight, 1, VIPS_FORMAT_UCHAR);
            mask = resampled(mask, work.maskTargetWidth, work.maskTargetHeight);
            size_t length = 0;
            void *samples = mask.write_to_memory(&length);
            result->mask = deflate(static_cast<const unsigned char *>(samples), length);
            g_free(samples);
            result->maskWidth = mask.width();
            result->maskHeight = mask.height();
        }
        return result;
    } catch (const std::exception &) {
        // vips::VError and qpdf's own: an image that cannot be decoded or encoded stays as it was.
        return std::nullopt;
    }
}

// What the images of one document at work at once may hold between them (one image is always let
// through, whatever its size).
constexpr size_t kImageMemoryBudget = size_t(32) << 20;

// What one image's work holds at its peak, roughly: its pixels as decoded (JPEG at the reduced
// size it is read at), the resampled image computed into memory, and the encoder's buffers of it.
size_t workingBytes(const Work &work)
{
    const size_t components = size_t(std::max(work.components, 1));
    size_t decoded = size_t(work.width) * size_t(work.height) * components;
    if (work.source == Work::Source::jpeg) {
        const size_t shrink = size_t(jpegShrink(work.width, work.height, work.targetWidth, work.targetHeight));
        decoded /= shrink * shrink;
    }
    const size_t target = size_t(work.targetWidth) * size_t(work.targetHeight) * components;
    const size_t mask = size_t(work.maskWidth) * size_t(work.maskHeight)
        + size_t(work.maskTargetWidth) * size_t(work.maskTargetHeight);
    return decoded + 3 * target + mask;
}

// One pool for the images of every document being compressed at once, as wide as the machine.
QThreadPool &imagePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// A soft mask this program can resample along with its image: 8-bit gray samples it can decode
// losslessly, used by that image alone.
bool resamplableMask(QPDFObjectHandle mask, const std::map<QPDFObjGen, int> &maskUsers)
{
    if (!mask.isStream() || !mask.isIndirect())
        return false;
    const auto users = maskUsers.find(mask.getObjGen());
    if (users == maskUsers.end() || users->second != 1)
        return false;
    QPDFObjectHandle dict = mask.getDict();
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    return bits.isInteger() && bits.getIntValue() == 8 && w.isInteger() && h.isInteger() && w.getIntValue() > 0
        && h.getIntValue() > 0 && w.getIntValue() * h.getIntValue() <= ImagePipeline::maxSourcePixels
        && !dict.hasKey("/Decode") && decodesLosslessly(filterNames(dict.getKey("/Filter")));
}

// Whether a deflated image's samples can be inflated away from qpdf: no predictor, or PNG predictors
// over rows of whole 8-bit pixels, as PDF writers set them.
bool inflatesOnPool(QPDFObjectHandle dict, int components)
{
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isNull())
        return true;
    if (!parms.isDictionary())
        return false;
    const auto number = [&](const char *key, long long fallback) {
        QPDFObjectHandle value = parms.getKey(key);
        return value.isInteger() ? value.getIntValue() : (value.isNull() ? fallback : -1);
    };
    const long long predictor = number("/Predictor", 1);
    if (predictor == 1)
        return true;
    return predictor >= 10 && predictor <= 15 && number("/Colors", 1) == components
        && number("/BitsPerComponent", 8) == 8 && number("/Columns", 1) == dict.getKey("/Width").getIntValue();
}

// Reads what the pool needs for one image, or nothing when it stays as it is.
std::optional<Work> plan(const Detail::ImageUse &use, const CompressionFilter &filter, const std::map<QPDFObjGen, int> &maskUsers)
{
    QPDFObjectHandle image = use.image;
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return std::nullopt;
    // A colour-key mask means exact sample values, which JPEG would break.
    if (dict.hasKey("/Mask"))
        return std::nullopt;
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    if (!bits.isInteger() || !w.isInteger() || !h.isInteger())
        return std::nullopt;
    const long long width = w.getIntValue();
    const long long height = h.getIntValue();
    if (width < 1 || height < 1 || width * height > ImagePipeline::maxSourcePixels)
        return std::nullopt;

    Work work;
    work.width = int(width);
    work.height = int(height);
    work.quality = std::clamp(int(std::lround(filter.quality * 100)), 1, 100);
    // The stored size, from the dictionary where it can be trusted, so that no stream is read twice.
    if (QPDFObjectHandle length = dict.getKey("/Length"); length.isInteger() && length.getIntValue() > 0)
        work.before = size_t(length.getIntValue());
    else
        work.before = image.getRawStreamData()->getSize();

    // Never enlarged: at most the profile's resolution over the largest size the image is drawn
    // at, and at most the profile's cap on the long edge.
    const long long longEdge = std::max(width, height);
    double scale = 1;
    if (const double size = use.inchesPerPixel(); size > 0)
        scale = std::min(scale, filter.dpi * size);
    if (filter.imageSizeMax > 0)
        scale = std::min(scale, double(filter.imageSizeMax) / double(longEdge));
    work.targetWidth = std::clamp(int(std::lround(width * scale)), 1, int(width));
    work.targetHeight = std::clamp(int(std::lround(height * scale)), 1, int(height));
    const bool resampling = work.targetWidth < width || work.targetHeight < height;

    const std::vector<std::string> filters = filterNames(dict.getKey("/Filter"));
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isArray() && space.getArrayNItems() == 4 && space.getArrayItem(0).isNameAndEquals("/Indexed")) {
        // Without resampling a palette image has nothing to give.
        const long long b = bits.getIntValue();
        if (!resampling || (b != 1 && b != 2 && b != 4 && b != 8) || !decodesLosslessly(filters) || dict.hasKey("/Decode"))
            return std::nullopt;
        work.source = Work::Source::indexed;
        work.bits = int(b);
        work.components = 1;
        work.bytes = image.getStreamData(qpdf_dl_generalized);
        if (work.bytes->getSize() < (size_t(width) * work.bits + 7) / 8 * size_t(height))
            return std::nullopt;
    } else {
        work.components = colourComponents(space);
        if (work.components == 0 || bits.getIntValue() != 8)
            return std::nullopt;
        work.toGray = filter.grayscale && work.components == 3;
        // A decode array maps sample values to colours linearly, which resampling and JPEG keep; it
        // only has to describe the components the samples still have.
        if (QPDFObjectHandle decode = dict.getKey("/Decode"); !decode.isNull()) {
            if (work.toGray || !decode.isArray() || decode.getArrayNItems() != 2 * work.components)
                return std::nullopt;
        }
        if (filters.size() == 1 && filters.front() == "/DCTDecode") {
            if (dict.getKey("/DecodeParms").isDictionary())
                return std::nullopt; // an explicit colour transform: the JPEG's own colours cannot be trusted
            work.source = Work::Source::jpeg;
            work.bytes = image.getRawStreamData();
            if (work.components == 4 && !hasAdobeMarker(*work.bytes))
                return std::nullopt;
        } else if (filters.size() == 1 && filters.front() == "/FlateDecode" && inflatesOnPool(dict, work.components)) {
            work.source = Work::Source::samples;
            work.deflated = true;
            work.predicted = dict.getKey("/DecodeParms").isDictionary()
                && dict.getKey("/DecodeParms").getKey("/Predictor").isInteger()
                && dict.getKey("/DecodeParms").getKey("/Predictor").getIntValue() >= 10;
            work.bytes = image.getRawStreamData();
        } else if (decodesLosslessly(filters)) {
            work.source = Work::Source::samples;
            work.bytes = image.getStreamData(qpdf_dl_generalized);
            if (work.bytes->getSize() < size_t(width) * size_t(height) * size_t(work.components))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }

    QPDFObjectHandle mask = dict.getKey("/SMask");
    if (resampling && mask.isStream()) {
        QPDFObjectHandle maskDict = mask.getDict();
        const bool matte = maskDict.hasKey("/Matte");
        if (resamplableMask(mask, maskUsers)) {
            work.maskWidth = int(maskDict.getKey("/Width").getIntValue());
            work.maskHeight = int(maskDict.getKey("/Height").getIntValue());
            work.mask = mask.getStreamData(qpdf_dl_generalized);
            if (work.mask->getSize() < size_t(work.maskWidth) * size_t(work.maskHeight)
                || (matte && (work.maskWidth != width || work.maskHeight != height))) {
                work.mask.reset();
            } else {
                work.maskTargetWidth = std::clamp(int(std::lround(work.maskWidth * scale)), 1, work.maskWidth);
                work.maskTargetHeight = std::clamp(int(std::lround(work.maskHeight * scale)), 1, work.maskHeight);
                if (matte) { // colours premultiplied by the mask need the mask pixel for pixel
                    work.maskTargetWidth = work.targetWidth;
                    work.maskTargetHeight = work.targetHeight;
                }
            }
        }
        if (!work.mask && matte) {
            // The image's colours were premultiplied by a mask that cannot follow it: same size only.
            work.targetWidth = work.width;
            work.targetHeight = work.height;
            if (work.source == Work::Source::indexed)
                return std::nullopt;
        }
    }
    return work;
}

void apply(QPDFObjectHandle image, const Recompressed &result)
{
    QPDFObjectHandle dict = image.getDict();
    image.replaceStreamData(result.data, QPDFObjectHandle::newName(result.jpeg ? "/DCTDecode" : "/FlateDecode"),
                            QPDFObjectHandle::newNull());
    dict.removeKey("/DecodeParms");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(result.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(result.height));
    if (result.jpeg)
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (result.gray)
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    if (result.turnedOver) {
        QPDFObjectHandle decode = dict.getKey("/Decode");
        std::vector<QPDFObjectHandle> turned;
        for (int i = 0; i < 4; ++i) {
            const bool given = decode.isArray() && decode.getArrayNItems() == 8;
            turned.push_back(given ? decode.getArrayItem(2 * i + 1) : QPDFObjectHandle::newInteger(1));
            turned.push_back(given ? decode.getArrayItem(2 * i) : QPDFObjectHandle::newInteger(0));
        }
        dict.replaceKey("/Decode", QPDFObjectHandle::newArray(turned));
    }
}

} // namespace

bool Detail::recompressImages(QPDF &document, const CompressionFilter &filter, std::stop_token stop)
{
    if (!ImageLibrary::start())
        return true;
    std::map<QPDFObjGen, Detail::ImageUse> uses;
    try {
        uses = imageUses(document, stop);
    } catch (const std::exception &) {
        return true; // a page tree qpdf cannot walk: the images stay as they are
    }
    if (stop.stop_requested())
        return false;

    std::map<QPDFObjGen, int> maskUsers;
    for (auto &[id, use] : uses) {
        try {
            if (QPDFObjectHandle mask = use.image.getDict().getKey("/SMask"); mask.isStream() && mask.isIndirect())
                ++maskUsers[mask.getObjGen()];
        } catch (const std::exception &) {
        }
    }
    // A mask drawn as an image of its own is left to that use.
    for (auto &[id, count] : maskUsers) {
        if (uses.contains(id))
            count = 0;
    }

    // The document is read in order on this thread while the pool decodes and encodes; the images
    // waiting for the pool are bounded by count and bytes, so memory stays a few images deep.
    // The images at work at once are also held to a memory budget: a document of large photos
    // would otherwise decode one per processor, several hundred megabytes at once.
    struct Pending
    {
        QPDFObjectHandle image;
        QFuture<std::optional<Recompressed>> result;
        size_t bytes = 0;
        size_t working = 0;
    };
    std::deque<Pending> pending;
    size_t pendingBytes = 0;
    size_t pendingWorking = 0;
    const size_t maxPending = size_t(imagePool().maxThreadCount()) + 1;
    constexpr size_t maxPendingBytes = size_t(256) << 20;
    const auto finishFirst = [&] {
        Pending first = std::move(pending.front());
        pending.pop_front();
        pendingBytes -= first.bytes;
        pendingWorking -= first.working;
        const std::optional<Recompressed> result = first.result.result();
        if (!result || stop.stop_requested())
            return;
        try {
            apply(first.image, *result);
            if (result->mask) {
                QPDFObjectHandle mask = first.image.getDict().getKey("/SMask");
                mask.replaceStreamData(*result->mask, QPDFObjectHandle::newName("/FlateDecode"),
                                       QPDFObjectHandle::newNull());
                QPDFObjectHandle maskDict = mask.getDict();
                maskDict.removeKey("/DecodeParms");
                maskDict.replaceKey("/Width", QPDFObjectHandle::newInteger(result->maskWidth));
                maskDict.replaceKey("/Height", QPDFObjectHandle::newInteger(result->maskHeight));
            }
        } catch (const std::exception &) {
        }
    };
    for (auto &[id, use] : uses) {
        if (stop.stop_requested())
            break;
        std::optional<Work> work;
        try {
            work = plan(use, filter, maskUsers);
        } catch (const std::exception &) {
            // A stream qpdf cannot read or decode stays as it was.
        }
        if (!work)
            continue;
        // What the work holds while it waits and at its peak: deflated samples grow to their full size.
        size_t bytes = work->bytes->getSize() + (work->mask ? work->mask->getSize() : 0);
        if (work->deflated)
            bytes += size_t(work->width) * size_t(work->height) * size_t(work->components);
        const size_t working = workingBytes(*work);
        while (!pending.empty() && pendingWorking + working > kImageMemoryBudget)
            finishFirst();
        pending.push_back({use.image, QtConcurrent::run(&imagePool(), [w = std::move(*work)] { return recompress(w); }),
                           bytes, working});
        pendingBytes += bytes;
        pendingWorking += working;
        while (!pending.empty() && (pending.size() > maxPending || pendingBytes > maxPendingBytes))
            finishFirst();
    }
    while (!pending.empty())
        finishFirst();
    return !stop.stop_requested();
}

} // namespace Tamble::PDFPipeline
