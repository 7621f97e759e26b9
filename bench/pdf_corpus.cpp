// The PDF stress run's driver.
//   bench_pdf_corpus make FOLDER COUNT [SEED]   writes COUNT documents of several pages, each with
//       images in every encoding and colour space the image recompression reads, and the ones it
//       leaves alone: JPEG gray, RGB and CMYK (with and without Adobe's marker, with a colour
//       transform), deflated samples with and without PNG predictors, gray, RGB, CMYK (also with a
//       decode array), ICC-based, calibrated and Lab colour, palettes of 1, 2, 4 and 8 bits, 1-bit
//       gray and stencil masks, 16-bit samples, soft masks (the image's size, smaller, with a matte,
//       shared by two images), a colour-key mask, filter chains and raw samples; from 1 x 1 to
//       2400 pixels, drawn on the page and inside forms at sizes that call for resampling or not.
//   bench_pdf_corpus preset   saves "Stress PDF zip" in the store of the home in use: "Shrink PDF"
//       at the screen profile, its outputs packed into a zip. Run with HOME and the XDG folders
//       pointing at that home; a second run adds nothing.
#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vips/vips8>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Tamble;

namespace {

using Bytes = std::string;
using Handle = QPDFObjectHandle;

// The order matters: makeDocument takes everything up to dctColourTransform for a JPEG, so a new
// JPEG kind belongs before it and other kinds after it. The last entry, count, is no kind but the
// number of them (30), used to wrap the running index.
enum class Kind {
    dctGray, dctRGB, dctCMYK, dctCMYKNoMarker, dctColourTransform,
    flateGray, flateRGB, flateCMYK, flateCMYKDecode, predictedGray, predictedRGB, predictedCMYK,
    iccRGB, iccGray, calRGB, lab, indexed8, indexed4, indexed2, indexed1, bilevel, stencil, sixteenBit,
    maskSame, maskSmaller, maskMatte, maskShared, hexFlate, raw, colourKey,
    count
};

// Compresses into a zlib stream, the form FlateDecode expects. The finish call has to come before
// the buffer is read: it flushes the end of the compressed data, and Pl_Buffer doesn't hand out
// its contents before it.
Bytes deflated(const Bytes &data)
{
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(data.data()), data.size());
    flate.finish();
    auto out = buffer.getBufferSharedPointer();
    return Bytes(reinterpret_cast<const char *>(out->getBuffer()), out->getSize());
}

// Rows with PNG predictors before them, every filter type in turn.
Bytes predicted(const Bytes &samples, size_t rowBytes, size_t pixelBytes)
{
    // The samples have to be whole rows; each grows by one byte in the output, the one that names
    // its filter.
    const size_t rows = samples.size() / rowBytes;
    Bytes out;
    out.reserve(samples.size() + rows);
    for (size_t y = 0; y < rows; ++y) {
        const auto *row = reinterpret_cast<const unsigned char *>(samples.data() + y * rowBytes);
        const unsigned char *up = y > 0 ? row - rowBytes : nullptr;
        // Row 0 is stored plain, row 1 takes the byte to the left, row 2 the one above, row 3
        // their average, row 4 the Paeth choice, and row 5 starts again.
        const int type = int(y % 5);
        out.push_back(char(type));
        for (size_t x = 0; x < rowBytes; ++x) {
            // The neighbours come from the unfiltered samples, since a decoder has restored them
            // by the time it needs them. Those beyond the left or upper edge count as 0, as PNG
            // lays down.
            const int a = x >= pixelBytes ? row[x - pixelBytes] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= pixelBytes ? up[x - pixelBytes] : 0;
            int p = 0;
            switch (type) {
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = (a + b) / 2; break;
            case 4: {
                // Paeth takes the neighbour nearest to a + b - c. With a = 100, b = 120 and c =
                // 110 the estimate is 110, the distances are 10, 10 and 0, and c is chosen. Ties
                // go to a, then b; a decoder repeats the same choice, so another order would spoil
                // the picture.
                const int e = a + b - c;
                const int pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            // Differences wrap at 256: a sample of 3 with a prediction of 10 is stored as 249, and
            // the decoder's 249 + 10 = 259 wraps back to 3.
            out.push_back(char((row[x] - p) & 0xFF));
        }
    }
    return out;
}

Bytes hex(const Bytes &data)
{
    static const char digits[] = "0123456789ABCDEF";
    Bytes out;
    out.reserve(data.size() * 2 + 1);
    // The bytes are read as unsigned so that the shift gives an index from 0 to 15 for values
    // above 127 too.
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    // The end mark of ASCIIHexDecode data.
    out.push_back('>');
    return out;
}

// A picture's samples: gradients, a few discs and some noise, so that JPEG and deflate have work
// like a photo's or a chart's.
Bytes samples(std::mt19937 &random, int width, int height, int components, int bytesPerSample = 1)
{
    Bytes out(size_t(width) * height * components * bytesPerSample, '\0');
    std::uniform_int_distribution<int> noise(-4, 4);
    // The lower bound of 1 in the divisors here and below keeps a zero size from dividing by zero.
    const double cx = random() % std::max(width, 1), cy = random() % std::max(height, 1);
    const double radius = 1 + random() % std::max(1, std::min(width, height));
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = std::hypot(x - cx, y - cy) < radius;
            for (int c = 0; c < components; ++c) {
                // Each component weighs the two gradients differently, so the channels differ. At
                // x = 32, y = 16 of a 64 x 64 picture, component 1 gets (127 * 2 + 63 * 2) / 3 =
                // 126. The sum can pass 255 near the far corner, and the inversion below then goes
                // negative; the clamp after the noise brings both back into range.
                int v = (x * 255 / std::max(width, 1) * (c + 1) + y * 255 / std::max(height, 1) * (3 - c)) / 3;
                if (inside)
                    v = 255 - v;
                v = std::clamp(v + noise(random), 0, 255);
                // For 16-bit samples the same byte is written twice, so 0x80 becomes 0x8080: the
                // full range is kept and the byte order makes no difference.
                for (int b = 0; b < bytesPerSample; ++b)
                    out[at++] = char(v);
            }
        }
    }
    return out;
}

Bytes jpeg(const Bytes &pixels, int width, int height, int components)
{
    // The image refers to the caller's pixels without copying them, so they have to live until the
    // JPEG is written below.
    vips::VImage image = vips::VImage::new_from_memory(const_cast<char *>(pixels.data()), pixels.size(), width, height,
                                                       components, VIPS_FORMAT_UCHAR);
    // This only labels the samples and converts none of them; the label tells the JPEG writer how
    // to read the channels, so that four are taken as CMYK.
    image = image.copy(vips::VImage::option()->set(
        "interpretation", components == 4 ? VIPS_INTERPRETATION_CMYK
                          : components == 3 ? VIPS_INTERPRETATION_sRGB
                                            : VIPS_INTERPRETATION_B_W));
    void *buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg", &buffer, &length, vips::VImage::option()->set("Q", 90));
    // The encoded bytes belong to the caller, allocated by GLib: they are copied out first and
    // then released with g_free.
    Bytes out(static_cast<const char *>(buffer), length);
    g_free(buffer);
    return out;
}

// The JPEG without its Adobe segment.
Bytes withoutAdobeMarker(const Bytes &jpeg)
{
    // The first two bytes are the start-of-image marker, which has no length; the walk over the
    // segments begins after it.
    Bytes out = jpeg.substr(0, 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        // The big-endian length counts its own two bytes but not the two of the marker, so a
        // segment takes 2 + length bytes. An Adobe segment with length 14 drops 16 bytes.
        const size_t length = (size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]);
        // After the start of scan comes compressed data without segment lengths, so the walk ends
        // here and the rest is copied as it is, scan header included.
        if (marker == 0xDA)
            break;
        if (marker != 0xEE)
            out += jpeg.substr(at, 2 + length);
        at += 2 + length;
    }
    return out + jpeg.substr(at);
}

// Samples of 1, 2, 4 or 8 bits for palettes, bilevel images and stencils: cells of 7 x 5 pixels
// that step through the values, with about one pixel in three moved on by one. These depths divide
// 8, so no sample crosses a byte boundary.
Bytes packed(std::mt19937 &random, int width, int height, int bits)
{
    // PDF starts each row on a new byte: 17 pixels of 1 bit take 3 bytes, the last one mostly
    // padding.
    const size_t rowBytes = (size_t(width) * bits + 7) / 8;
    Bytes out(rowBytes * height, '\0');
    const int levels = 1 << bits;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = ((x / 7 + y / 5) + int(random() % 3 == 0)) % levels;
            const size_t bit = size_t(x) * bits;
            // The leftmost pixel goes into the highest bits. With 2 bits, x = 5 starts at bit 10,
            // which is byte 1 shifted left by 4. The samples are OR-ed in, so the buffer has to
            // start as zeros.
            out[y * rowBytes + bit / 8] |= char(index << (8 - bits - bit % 8));
        }
    }
    return out;
}

// The data has to be encoded already as the filter says; nothing is encoded here. A null space or
// filter leaves its key out, which stencils and raw samples need. The handle refers to the stream
// itself, so callers can add further keys through its getDict().
Handle imageStream(QPDF &pdf, const Bytes &data, int width, int height, int bits, Handle space, Handle filter)
{
    Handle image = Handle::newStream(&pdf, data);
    Handle dict = image.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Image"));
    dict.replaceKey("/Width", Handle::newInteger(width));
    dict.replaceKey("/Height", Handle::newInteger(height));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(bits));
    if (!space.isNull())
        dict.replaceKey("/ColorSpace", space);
    if (!filter.isNull())
        dict.replaceKey("/Filter", filter);
    return image;
}

Handle name(const char *text)
{
    return Handle::newName(text);
}

// Any count other than 1 and 3 is taken as CMYK; the callers pass 1, 3 or 4.
Handle spaceOf(int components)
{
    return name(components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK");
}

// A soft mask is itself a gray image. Its size is its own, as a reader stretches it over the image
// it belongs to.
Handle grayMask(QPDF &pdf, std::mt19937 &random, int width, int height)
{
    return imageStream(pdf, deflated(samples(random, width, height, 1)), width, height, 8, name("/DeviceGray"),
                       name("/FlateDecode"));
}

// Builds one image of the given kind. The helpers below draw fresh samples from the shared
// generator at each call, so one more or one fewer call changes every later picture of the corpus.
Handle makeImage(QPDF &pdf, std::mt19937 &random, Kind kind, int width, int height, Handle &sharedMask)
{
    const auto dct = [&](int components) {
        return imageStream(pdf, jpeg(samples(random, width, height, components), width, height, components), width,
                           height, 8, spaceOf(components), name("/DCTDecode"));
    };
    const auto flate = [&](int components, Handle space) {
        return imageStream(pdf, deflated(samples(random, width, height, components)), width, height, 8, space,
                           name("/FlateDecode"));
    };
    const auto withPredictors = [&](int components) {
        Handle image = imageStream(
            pdf, deflated(predicted(samples(random, width, height, components), size_t(width) * components, components)),
            width, height, 8, spaceOf(components), name("/FlateDecode"));
        // A predictor of 10 or more says that each row names its own filter. Colors and Columns
        // have to match the samples, since the decoder works out the row length from them: 17 RGB
        // pixels make 51 bytes, plus the filter byte.
        image.getDict().replaceKey("/DecodeParms",
                                   Handle::parse("<< /Predictor 15 /Colors " + std::to_string(components)
                                                 + " /BitsPerComponent 8 /Columns " + std::to_string(width) + " >>"));
        return image;
    };
    const auto indexed = [&](int bits) {
        const int entries = 1 << bits;
        Bytes palette;
        for (int i = 0; i < entries; ++i) {
            palette.push_back(char(random() & 0xFF));
            // Green rises evenly over the palette while red and blue are random: four entries get
            // 0, 85, 170 and 255.
            palette.push_back(char(i * 255 / std::max(entries - 1, 1)));
            palette.push_back(char(random() & 0xFF));
        }
        // The number in the array is the highest index, not the count of entries, and the string
        // holds three bytes for each entry.
        Handle space = Handle::newArray({name("/Indexed"), name("/DeviceRGB"), Handle::newInteger(entries - 1),
                                         Handle::newString(palette)});
        return imageStream(pdf, deflated(packed(random, width, height, bits)), width, height, bits, space,
                           name("/FlateDecode"));
    };
    const auto masked = [&](int maskWidth, int maskHeight) {
        Handle image = flate(3, name("/DeviceRGB"));
        image.getDict().replaceKey("/SMask", pdf.makeIndirectObject(grayMask(pdf, random, maskWidth, maskHeight)));
        return image;
    };
    switch (kind) {
    case Kind::dctGray: return dct(1);
    case Kind::dctRGB: return dct(3);
    case Kind::dctCMYK: return dct(4);
    case Kind::dctCMYKNoMarker:
        return imageStream(pdf, withoutAdobeMarker(jpeg(samples(random, width, height, 4), width, height, 4)), width,
                           height, 8, spaceOf(4), name("/DCTDecode"));
    case Kind::dctColourTransform: {
        Handle image = dct(3);
        // The JPEG is made just as for dctRGB; only this entry, which asks the decoder for no
        // colour transform, sets the two kinds apart.
        image.getDict().replaceKey("/DecodeParms", Handle::parse("<< /ColorTransform 0 >>"));
        return image;
    }
    case Kind::flateGray: return flate(1, spaceOf(1));
    case Kind::flateRGB: return flate(3, spaceOf(3));
    case Kind::flateCMYK: return flate(4, spaceOf(4));
    case Kind::flateCMYKDecode: {
        Handle image = flate(4, spaceOf(4));
        // Each pair runs from 1 to 0 and so turns the ink round: a sample of 0 means full ink and
        // 255 none.
        image.getDict().replaceKey("/Decode", Handle::parse("[1 0 1 0 1 0 1 0]"));
        return image;
    }
    case Kind::predictedGray: return withPredictors(1);
    case Kind::predictedRGB: return withPredictors(3);
    case Kind::predictedCMYK: return withPredictors(4);
    case Kind::iccRGB:
    case Kind::iccGray: {
        const int n = kind == Kind::iccRGB ? 3 : 1;
        // The 128 zero bytes are no usable ICC profile, so a reader has the component count and
        // the alternate space to go by. N has to match the samples, or the row length would come
        // out wrong.
        Handle profile = Handle::newStream(&pdf, Bytes(128, '\0'));
        profile.getDict().replaceKey("/N", Handle::newInteger(n));
        profile.getDict().replaceKey("/Alternate", spaceOf(n));
        return flate(n, Handle::newArray({name("/ICCBased"), pdf.makeIndirectObject(profile)}));
    }
    case Kind::calRGB: return flate(3, Handle::parse("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"));
    // With no Range given, a and b run over PDF's default of -100 to 100, while the first
    // component runs from 0 to 100.
    case Kind::lab: return flate(3, Handle::parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]"));
    case Kind::indexed8: return indexed(8);
    case Kind::indexed4: return indexed(4);
    case Kind::indexed2: return indexed(2);
    case Kind::indexed1: return indexed(1);
    case Kind::bilevel:
        return imageStream(pdf, deflated(packed(random, width, height, 1)), width, height, 1, name("/DeviceGray"),
                           name("/FlateDecode"));
    case Kind::stencil: {
        Handle image = imageStream(pdf, deflated(packed(random, width, height, 1)), width, height, 1,
                                   Handle::newNull(), name("/FlateDecode"));
        // A stencil has no colours of its own: its bits say where the current fill colour is
        // painted, so it must not have a colour space. Its bits are made as for the bilevel kind.
        image.getDict().replaceKey("/ImageMask", Handle::newBool(true));
        return image;
    }
    case Kind::sixteenBit:
        return imageStream(pdf, deflated(samples(random, width, height, 3, 2)), width, height, 16, spaceOf(3),
                           name("/FlateDecode"));
    case Kind::maskSame: return masked(width, height);
    // A third of each side, rounded down but at least 1: a 17 x 9 image gets a 5 x 3 mask, a 1 x 1
    // image a 1 x 1 mask.
    case Kind::maskSmaller: return masked(std::max(1, width / 3), std::max(1, height / 3));
    case Kind::maskMatte: {
        Handle image = masked(width, height);
        // A matte says the colours are already blended with the given one, here black. PDF asks
        // for a mask of the image's own size in that case, which is why the mask is made with the
        // full width and height.
        image.getDict().getKey("/SMask").getDict().replaceKey("/Matte", Handle::parse("[0 0 0]"));
        return image;
    }
    case Kind::maskShared: {
        if (sharedMask.isNull())
            sharedMask = pdf.makeIndirectObject(grayMask(pdf, random, width, height));
        Handle image = flate(3, spaceOf(3));
        image.getDict().replaceKey("/SMask", sharedMask);
        return image;
    }
    case Kind::hexFlate:
        // Filters are listed in the order a reader undoes them, so the data is deflated first and
        // written as hex after that.
        return imageStream(pdf, hex(deflated(samples(random, width, height, 3))), width, height, 8, spaceOf(3),
                           Handle::newArray({name("/ASCIIHexDecode"), name("/FlateDecode")}));
    case Kind::raw: return imageStream(pdf, samples(random, width, height, 1), width, height, 8, spaceOf(1), Handle::newNull());
    case Kind::colourKey: {
        Handle image = flate(3, spaceOf(3));
        // Pixels whose three components all lie between 0 and 40 aren't painted. The samples are
        // deflated because a JPEG's losses could push values across that limit.
        image.getDict().replaceKey("/Mask", Handle::parse("[0 40 0 40 0 40]"));
        return image;
    }
    case Kind::count: break;
    }
    return Handle::newNull();
}

// Fixed notation with three decimals, because numbers in PDF content can't have an exponent.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// One document: 1 to 4 A4 pages of 1 to 6 images each, some inside a form that scales them again.
// The kinds go round in turn, so that every run of documents meets all of them.
void makeDocument(const QString &path, std::mt19937 &random, int &nextKind)
{
    QPDF pdf;
    pdf.emptyPDF();
    Handle sharedMask = Handle::newNull();
    const int pages = 1 + int(random() % 4);
    for (int p = 0; p < pages; ++p) {
        Handle xobjects = Handle::newDictionary();
        Handle formObjects = Handle::newDictionary();
        std::string content, formContent;
        const int images = 1 + int(random() % 6);
        for (int i = 0; i < images; ++i) {
            // The running index lives in make() and goes on from document to document, so a short
            // document doesn't start the kinds again.
            const Kind kind = Kind(nextKind++ % int(Kind::count));
            // Mostly small and middling pictures, now and then a tiny or a large one.
            static constexpr int sizes[][2] = {{1, 1}, {3, 2}, {17, 9}, {64, 64}, {120, 90}, {200, 150}, {333, 250},
                                               {640, 480}, {480, 640}, {1200, 900}, {2400, 1600}};
            const int pick = int(random() % 60);
            const bool dct = kind <= Kind::dctColourTransform;
            // Large ones as JPEGs alone, which keeps the corpus a few hundred megabytes.
            const int which = pick < 2 ? pick : pick < 57 ? 2 + pick % 7 : pick < 59 || !dct ? 9 : 10;
            const int width = sizes[which][0], height = sizes[which][1];
            Handle image = pdf.makeIndirectObject(makeImage(pdf, random, kind, width, height, sharedMask));
            const std::string key = "/Im" + std::to_string(i);
            // Drawn from a thumbnail to the whole page, so that some need resampling and some not.
            const double drawnWidth = 10 + double(random() % 585);
            const double drawnHeight = drawnWidth * height / width;
            const double x = double(random() % 400), y = double(random() % 600);
            const std::string place = "q " + number(drawnWidth) + " 0 0 " + number(drawnHeight) + " " + number(x) + " "
                + number(y) + " cm " + key + " Do Q\n";
            // The third and sixth images of a page go into its form, so a page with one or two
            // images has none. The keys count over the whole page and stay distinct in both
            // dictionaries.
            if (i % 3 == 2) {
                formObjects.replaceKey(key, image);
                formContent += place;
            } else {
                xobjects.replaceKey(key, image);
                content += place;
            }
        }
        if (!formContent.empty()) {
            Handle form = Handle::newStream(&pdf, formContent);
            Handle dict = form.getDict();
            dict.replaceKey("/Type", name("/XObject"));
            dict.replaceKey("/Subtype", name("/Form"));
            dict.replaceKey("/BBox", Handle::parse("[0 0 595 842]"));
            // The form halves what it draws and moves it by 100 points: an image placed 300 points
            // wide inside shows at 150, with twice the resolution its own matrix suggests. Reading
            // the size right takes both matrices.
            dict.replaceKey("/Matrix", Handle::parse("[0.5 0 0 0.5 100 100]"));
            Handle resources = Handle::newDictionary();
            resources.replaceKey("/XObject", formObjects);
            dict.replaceKey("/Resources", resources);
            xobjects.replaceKey("/Fm0", pdf.makeIndirectObject(form));
            content += "q /Fm0 Do Q\n";
        }
        Handle page = Handle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", Handle::newStream(&pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    // The streams as they were made: no filter added, none taken off.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
}

int make(const QString &folder, int count, unsigned seed)
{
    // The vips library has to be started before the first JPEG is encoded; if that fails, the
    // folder isn't created either.
    if (VIPS_INIT("bench_pdf_corpus") != 0 || !QDir().mkpath(folder))
        return 1;
    // One generator serves all documents in turn, so a seed gives the same pictures and layouts
    // again with the same standard library, and a larger COUNT only adds documents after the same
    // first ones.
    std::mt19937 random(seed);
    int nextKind = 0;
    for (int i = 0; i < count; ++i) {
        makeDocument(QDir(folder).filePath(QString::asprintf("doc-%04d.pdf", i)), random, nextKind);
        // A different kind leads each document.
        nextKind += 1 + int(random() % 5);
    }
    return 0;
}

int savePreset()
{
    // The application name, the language and the onboarding flag are set before the shared preset
    // store is first asked for, and the presets are then looked up by their English names.
    QCoreApplication::setApplicationName(BundleInfo::name());
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    PresetStore &store = PresetStore::shared();
    const QString presetName = QStringLiteral("Stress PDF zip");
    const QList<Preset *> saved = store.presets();
    // A preset already saved under this name is left as it is, so changed values below don't reach
    // a home that has it.
    if (std::any_of(saved.cbegin(), saved.cend(), [&](const Preset *p) { return p->name() == presetName; }))
        return 0;
    const auto shrink = std::find_if(saved.cbegin(), saved.cend(),
                                     [](const Preset *p) { return p->name() == QStringLiteral("Shrink PDF"); });
    if (shrink == saved.cend()) {
        std::fprintf(stderr, "no \"Shrink PDF\" preset to start from\n");
        return 1;
    }
    // The changes go into a local copy: the PDF profile is replaced as a whole, the packaging is
    // set, and the rest stays as in "Shrink PDF".
    ConvertRecipe recipe = (*shrink)->recipe();
    recipe.pdf = PDFProfile{96, 0.5, 1600, false};
    recipe.packaging = ConvertRecipe::Packaging::zip;
    if (!store.commit(PresetStore::Edit{presetName, QStringLiteral("doc"), false, recipe})) {
        std::fprintf(stderr, "could not save the preset\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Without a SEED the generator starts from 1, so plain runs repeat the same corpus.
    if ((args.size() == 3 || args.size() == 4) && args[0] == u"make")
        return make(args[1], args[2].toInt(), args.size() == 4 ? args[3].toUInt() : 1);
    if (args.size() == 1 && args[0] == u"preset")
        return savePreset();
    QTextStream(stderr) << "usage: bench_pdf_corpus make FOLDER COUNT [SEED] | bench_pdf_corpus preset\n";
    return 2;
}
