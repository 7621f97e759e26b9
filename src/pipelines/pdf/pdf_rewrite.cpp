/*
 * Writes a new PDF from an existing one, optionally recompressing its images and removing
 * metadata. rewrite opens the source, edits the document in memory and hands it to Detail::write,
 * which saves it through qpdf. In between, Detail::recompressImages gathers the images with the
 * largest page that shows them, then passes them one by one to recompressImage, where libvips
 * decodes, scales and encodes them as JPEG. An image that cannot be handled stays as it was, while
 * a stop request ends the whole job as cancelled.
 */
#include "pipelines/pdf/pdf_document.h"

#include "pipelines/image/image_library.h"
#include "pipelines/image/image_pipeline.h"

#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vips/vips8>

#include <glib.h>

#include <cmath>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::PDFPipeline {
namespace {

// The result of unlink is ignored, because the callers are already returning a failure of their
// own.
void removeQuietly(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// The components of a colour space that recompression can carry through JPEG: gray and RGB,
// device or ICC based. 0 for everything else (CMYK, indexed, separations...), which stays as it is.
int jpegComponents(QPDFObjectHandle space)
{
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/CalGray")
            return 1;
        if (name == "/DeviceRGB" || name == "/CalRGB")
            return 3;
        return 0;
    }
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream())
            return 0;
        // /N is the profile's number of components; 4, as in a CMYK profile, ends at the 0 below.
        QPDFObjectHandle n = profile.getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3))
            return int(n.getIntValue());
    }
    return 0;
}

// Gives the filters in decoding order, whether /Filter is one name or an array, and an empty list
// when there is none. An array item that is not a name still takes a place in the list, where it
// matches no accepted filter and makes decodeImage refuse the image.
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

// The image's pixels as libvips sees them, or none when this image is not one recompression
// handles. `storage` keeps decoded samples alive as long as the image reads from them.
std::optional<vips::VImage> decodeImage(QPDFObjectHandle image, int width, int height, int components,
                                        std::shared_ptr<Buffer> &storage)
{
    QPDFObjectHandle dict = image.getDict();
    const std::vector<std::string> filters = filterNames(dict.getKey("/Filter"));
    // Only a lone DCTDecode is handed to libvips as a JPEG. A chain such as FlateDecode followed
    // by DCTDecode goes on to the loop below, which refuses it.
    if (filters.size() == 1 && filters.front() == "/DCTDecode") {
        if (dict.getKey("/DecodeParms").isDictionary())
            return std::nullopt; // an explicit colour transform: the JPEG's own colours cannot be trusted
        storage = image.getRawStreamData();
        vips::VImage decoded = vips::VImage::new_from_buffer(
            storage->getBuffer(), storage->getSize(), "",
            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("autorotate", false));
        // The dictionary and the JPEG's own header can disagree. A four-band JPEG under
        // /DeviceRGB, for example, is refused here, since the component count was taken from the
        // colour space.
        if (decoded.width() != width || decoded.height() != height || decoded.bands() != components
            || decoded.format() != VIPS_FORMAT_UCHAR)
            return std::nullopt;
        return decoded;
    }
    for (const std::string &name : filters) {
        if (name != "/FlateDecode" && name != "/LZWDecode" && name != "/RunLengthDecode" && name != "/ASCII85Decode"
            && name != "/ASCIIHexDecode")
            return std::nullopt;
    }
    storage = image.getStreamData(qpdf_dl_generalized);
    // Rows of 8-bit samples have no padding, so a 100 x 50 RGB image needs 100 * 50 * 3 = 15000
    // bytes. With fewer, libvips would read past the end of the buffer; extra bytes are ignored.
    if (storage->getSize() < size_t(width) * size_t(height) * size_t(components))
        return std::nullopt;
    vips::VImage samples = vips::VImage::new_from_memory(storage->getBuffer(), size_t(width) * height * components,
                                                         width, height, components, VIPS_FORMAT_UCHAR);
    // Bare samples carry no colour meaning, so they are tagged with one; the conversion to gray in
    // recompressImage starts from this tag.
    return samples.copy(vips::VImage::option()->set(
        "interpretation", components == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// Recompresses one image stream in place when that makes it smaller (or gray, when asked).
void recompressImage(QPDFObjectHandle image, int longEdgeCap, const CompressionFilter &filter)
{
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return;
    // A colour-key mask or a decode array means exact sample values; JPEG would break both.
    if (dict.hasKey("/Mask") || dict.hasKey("/Decode"))
        return;
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    if (!bits.isInteger() || bits.getIntValue() != 8 || !w.isInteger() || !h.isInteger())
        return;
    const long long width = w.getIntValue();
    const long long height = h.getIntValue();
    if (width < 1 || height < 1 || width * height > ImagePipeline::maxSourcePixels)
        return;
    const int components = jpegComponents(dict.getKey("/ColorSpace"));
    if (components == 0)
        return;

    // Declared before the images that read from it, so that it is destroyed after them. libvips
    // computes lazily and may read this memory as late as write_to_buffer.
    std::shared_ptr<Buffer> storage;
    std::optional<vips::VImage> decoded = decodeImage(image, int(width), int(height), components, storage);
    if (!decoded)
        return;
    vips::VImage pixels = *decoded;
    // Images are only ever shrunk: a 3300 x 2550 scan with a cap of 1650 is scaled by 0.5 to 1650
    // x 1275, and one already within the cap keeps its size. A cap of 0 means no limit.
    const long long longEdge = std::max(width, height);
    if (longEdgeCap > 0 && longEdge > longEdgeCap)
        pixels = pixels.resize(double(longEdgeCap) / double(longEdge),
                               vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    // An image that is gray already does not count as turned, so it still has to get smaller to be
    // replaced.
    const bool turnsGray = filter.grayscale && components == 3;
    if (turnsGray)
        pixels = pixels.colourspace(VIPS_INTERPRETATION_B_W);

    void *buffer = nullptr;
    size_t length = 0;
    // Maps the profile's 0 to 1 onto the encoder's scale: 0.6 becomes 60, and 0 is raised to 1,
    // the lowest Q libvips accepts.
    const int q = std::clamp(int(std::lround(filter.quality * 100)), 1, 100);
    pixels.write_to_buffer(".jpg", &buffer, &length,
                           vips::VImage::option()->set("Q", q)->set("strip", true)->set("optimize_coding", true));
    // Copied so that the buffer libvips allocated can be released at once with g_free.
    std::string jpeg(static_cast<const char *>(buffer), length);
    g_free(buffer);

    // The size as stored, still encoded, is what counts in the file. If 40000 bytes would become
    // 41000, the old stream stays, unless the image turned gray: then the new one is used at any
    // size.
    const size_t before = image.getRawStreamData()->getSize();
    if (!turnsGray && jpeg.size() >= before)
        return;
    const int newWidth = pixels.width();
    const int newHeight = pixels.height();
    // From here on the dictionary has to describe the new stream. A reader going by the old width,
    // height or colour space would misread the JPEG. An image that was not turned gray keeps its
    // /ColorSpace entry, ICC profile included.
    image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    dict.removeKey("/DecodeParms");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (turnsGray)
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
}

// Ends a write when the job is stopped: qpdf reports progress between objects, and an exception
// thrown from the report unwinds the writer.
struct Stopped
{
};

class StopReporter : public QPDFWriter::ProgressReporter
{
public:
    explicit StopReporter(std::stop_token stop) : m_stop(std::move(stop)) {}
    void reportProgress(int) override
    {
        if (m_stop.stop_requested())
            throw Stopped{};
    }

private:
    std::stop_token m_stop;
};

} // namespace

std::optional<QString> profileKey(const PDFProfile &profile)
{
    for (const NamedProfile &named : namedProfiles) {
        if (named.profile == profile)
            return QString::fromLatin1(named.key);
    }
    return std::nullopt;
}

std::optional<CompressionFilter> compressionFilter(const PDFProfile &profile)
{
    // The quality test is a negated range so that NaN, which fails both comparisons, is refused
    // too. An imageSizeMax of 0 passes and means no limit.
    if (profile.dpi < 1 || !(profile.quality >= 0 && profile.quality <= 1) || profile.imageSizeMax < 0)
        return std::nullopt;
    return CompressionFilter{profile.dpi, profile.quality, profile.imageSizeMax, profile.grayscale};
}

// A file that cannot be examined counts as 0 bytes, so the result does not tell it from an empty
// one.
qint64 fileSize(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

bool Detail::recompressImages(QPDF &document, const CompressionFilter &filter, std::stop_token stop)
{
    // False is kept for a stop request. When libvips cannot start, the answer is true and the
    // document is written with its images unchanged.
    if (!ImageLibrary::start())
        return true;
    // Each image once, sized for the largest page that shows it: its pixels beyond the profile's
    // resolution over that page cannot be seen at any zoom the profile is made for.
    struct Use
    {
        QPDFObjectHandle image;
        double pageLongEdgeInches = 0;
    };
    // Keyed by object and generation number, so a logo shown on many pages is one entry and goes
    // through lossy JPEG once.
    std::map<QPDFObjGen, Use> uses;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(document).getAllPages()) {
        if (stop.stop_requested())
            return false;
        double inches = 0;
        try {
            const QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
            // Points to inches: a 612 x 792 crop box gives 792 / 72 = 11.
            inches = std::max(std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)) / 72.0;
            page.forEachImage(true, [&](QPDFObjectHandle &image, QPDFObjectHandle &, const std::string &) {
                // A direct object has no number of its own to serve as a key.
                if (!image.isIndirect())
                    return;
                Use &use = uses[image.getObjGen()];
                use.image = image;
                use.pageLongEdgeInches = std::max(use.pageLongEdgeInches, inches);
            });
        } catch (const std::exception &) {
            // A page whose resources qpdf cannot read keeps its images as they are.
        }
    }
    for (auto &[id, use] : uses) {
        if (stop.stop_requested())
            return false;
        // 11 inches at 150 dpi give a cap of 1650 pixels. The bound of 1e9 keeps the conversion to
        // int in range for enormous boxes.
        int cap = int(std::min(std::ceil(use.pageLongEdgeInches * filter.dpi), 1e9));
        if (cap < 1)
            cap = 0;
        // The tighter limit wins: a cap of 1650 and an imageSizeMax of 1000 give 1000. Without a
        // cap from the page, imageSizeMax stands alone.
        if (filter.imageSizeMax > 0)
            cap = cap > 0 ? std::min(cap, filter.imageSizeMax) : filter.imageSizeMax;
        try {
            recompressImage(use.image, cap, filter);
        } catch (const std::exception &) {
            // vips::VError and qpdf's own: an image that cannot be decoded or encoded stays as it was.
        }
    }
    return true;
}

Result<qint64> Detail::write(QPDF &document, const QString &destination, std::stop_token stop)
{
    const QByteArray path = QFile::encodeName(destination);
    try {
        QPDFWriter writer(document, path.constData());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.registerProgressReporter(std::make_shared<StopReporter>(stop));
        writer.write();
    } catch (const Stopped &) {
        // Unwinding has destroyed the writer before this handler runs, so it no longer uses the
        // partial file when that is unlinked.
        removeQuietly(destination);
        return std::unexpected(Failure::cancelled);
    } catch (const std::exception &) {
        removeQuietly(destination);
        return std::unexpected(Failure::unwritable);
    }
    // Catches a stop that came after the last progress report, so that a cancelled job does not
    // report success.
    if (stop.stop_requested()) {
        removeQuietly(destination);
        return std::unexpected(Failure::cancelled);
    }
    return fileSize(destination);
}

Result<qint64> rewrite(const QString &source, const QString &destination, const std::optional<CompressionFilter> &filter,
                       ConvertRecipe::Metadata metadata, std::stop_token stop)
{
    Detail::Opened opened = Detail::open(source, false, true);
    if (opened.access == DocumentAccess::locked)
        return std::unexpected(Failure::locked);
    if (opened.access != DocumentAccess::open)
        return std::unexpected(Failure::unreadable);
    // Refers into `opened`, which must therefore live until Detail::write has returned.
    QPDF &document = *opened.document;
    try {
        if (document.getAllPages().empty())
            return std::unexpected(Failure::unreadable);
        if (filter && !Detail::recompressImages(document, *filter, stop))
            return std::unexpected(Failure::cancelled);
        if (metadata == ConvertRecipe::Metadata::stripAll) {
            QPDFObjectHandle info = document.getTrailer().getKey("/Info");
            if (info.isDictionary()) {
                for (const char *key : {"/Title", "/Author", "/Creator", "/Producer", "/Subject", "/Keywords"})
                    info.removeKey(key);
            }
            // The XMP packet repeats the same facts; keeping it would keep what was stripped.
            document.getRoot().removeKey("/Metadata");
        }
    } catch (const std::exception &) {
        return std::unexpected(Failure::unreadable);
    }
    // The destination is first touched here; the earlier returns leave it as it was.
    return Detail::write(document, destination, stop);
}

} // namespace Tamble::PDFPipeline
