// Image recompression of PDF rewrites: each image sized by where it is drawn, what must stay exact
// kept exact, and the document still drawing the same.
#include "pipelines/image/image_library.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vips/vips8>

#include <glib.h>
#include <gtest/gtest.h>

#include <array>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

using Handle = QPDFObjectHandle;

// Builds small PDFs by hand: images carry a "/Case" key, so that they can be found again after a
// rewrite renumbers every object.
class Builder
{
public:
    Builder() { pdf.emptyPDF(); }

    Handle jpeg(const char *name, int width, int height)
    {
        const QString path = dir.filePath(QString::fromUtf8(name) + QStringLiteral(".jpg"));
        writePhotoJPEG(path, width, height, int(qHash(QByteArray(name)) % 100));
        return image(name, readFile(path).toStdString(), width, height, Handle::newName("/DeviceRGB"), 8,
                     Handle::newName("/DCTDecode"));
    }

    // Uncompressed samples; the writer deflates them.
    Handle image(const char *name, const std::string &data, int width, int height, Handle space, int bits,
                 Handle filter = Handle::newNull())
    {
        Handle stream = pdf.newStream(data);
        Handle dict = stream.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Image"));
        dict.replaceKey("/Width", Handle::newInteger(width));
        dict.replaceKey("/Height", Handle::newInteger(height));
        dict.replaceKey("/ColorSpace", space);
        dict.replaceKey("/BitsPerComponent", Handle::newInteger(bits));
        dict.replaceKey("/Case", Handle::newString(name));
        if (!filter.isNull())
            dict.replaceKey("/Filter", filter);
        return stream;
    }

    Handle form(const std::string &content, Handle resources, const char *matrix)
    {
        Handle stream = pdf.newStream(content);
        Handle dict = stream.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Form"));
        dict.replaceKey("/BBox", Handle::parse("[0 0 1000 1000]"));
        dict.replaceKey("/Matrix", Handle::parse(matrix));
        dict.replaceKey("/Resources", resources);
        return stream;
    }

    Handle tilingPattern(const std::string &content, Handle resources, const char *matrix)
    {
        Handle stream = form(content, resources, matrix);
        Handle dict = stream.getDict();
        dict.removeKey("/Type");
        dict.removeKey("/Subtype");
        dict.replaceKey("/PatternType", Handle::newInteger(1));
        dict.replaceKey("/PaintType", Handle::newInteger(1));
        dict.replaceKey("/TilingType", Handle::newInteger(1));
        dict.replaceKey("/XStep", Handle::newInteger(1000));
        dict.replaceKey("/YStep", Handle::newInteger(1000));
        return stream;
    }

    // A US Letter page (8.5 x 11 inches).
    void page(const std::string &content, Handle resources)
    {
        Handle page = Handle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }

    void write(const QString &path)
    {
        QPDFWriter writer(pdf, QFile::encodeName(path).constData());
        writer.write();
    }

    QTemporaryDir dir;
    QPDF pdf;
};

Handle xobjects(std::initializer_list<std::pair<const char *, Handle>> entries)
{
    Handle names = Handle::newDictionary();
    for (const auto &[name, object] : entries)
        names.replaceKey(name, object);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/XObject", names);
    return resources;
}

// Every image of a written PDF by its "/Case" key.
std::map<std::string, Handle> imagesByCase(QPDF &pdf)
{
    std::map<std::string, Handle> found;
    for (Handle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Case").isString())
            found[object.getDict().getKey("/Case").getUTF8Value()] = object;
    }
    return found;
}

int widthOf(Handle image)
{
    return int(image.getDict().getKey("/Width").getIntValue());
}

int heightOf(Handle image)
{
    return int(image.getDict().getKey("/Height").getIntValue());
}

bool qpdfChecks(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    return check.waitForFinished(60000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

QImage render(const QString &path, int page, double dpi)
{
    const auto document = Poppler::Document::load(path);
    if (!document || page >= document->numPages())
        return {};
    return document->page(page)->renderToImage(dpi, dpi);
}

constexpr PDFPipeline::CompressionFilter email{144, 0.7, 2400, false};

class PDFRecompression : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Rewrites `source` through the filter and opens the result.
    std::unique_ptr<QPDF> rewritten(const QString &source, PDFPipeline::CompressionFilter filter = email)
    {
        const QString output = source + QStringLiteral(".out.pdf");
        const auto bytes = PDFPipeline::rewrite(source, output, filter, ConvertRecipe::Metadata::keepAll);
        if (!bytes || !qpdfChecks(output))
            return nullptr;
        auto pdf = std::make_unique<QPDF>();
        pdf->processFile(QFile::encodeName(output).constData());
        return pdf;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(PDFRecompression, ImagesAreSizedByTheLargestPlaceTheyAreDrawn)
{
    Builder b;
    const Handle inset = b.jpeg("inset", 3000, 3000);
    const Handle twice = b.jpeg("twice", 1200, 1200);
    const Handle inForm = b.jpeg("form", 1200, 1200);
    const Handle turned = b.jpeg("turned", 1200, 1200);
    const Handle tall = b.jpeg("stretched", 1200, 600);
    const Handle inPattern = b.jpeg("pattern", 1200, 1200);
    const Handle unused = b.jpeg("unused", 2000, 2000);
    const Handle huge = b.jpeg("huge", 3000, 1000);
    const Handle small = b.jpeg("small", 400, 400);

    // One inch square on a Letter page.
    b.page("q 72 0 0 72 100 600 cm /Im0 Do Q", xobjects({{"/Im0", inset}}));
    // Half an inch here, two inches on the next page.
    b.page("q 36 0 0 36 0 0 cm /Im0 Do Q", xobjects({{"/Im0", twice}}));
    b.page("q 144 0 0 144 0 0 cm /Im0 Do Q q 0.25 0 0 0.25 0 0 cm /Im0 Do Q", xobjects({{"/Im0", twice}}));
    // A form drawing the image at 1 inch, its matrix doubling it, placed at 1.5 times: 3 inches.
    const Handle form = b.form("q 72 0 0 72 0 0 cm /Im0 Do Q", xobjects({{"/Im0", inForm}}), "[2 0 0 2 0 0]");
    b.page("q 1.5 0 0 1.5 10 10 cm /Fm0 Do Q", xobjects({{"/Fm0", form}}));
    // Turned a quarter: still one inch across.
    b.page("q 0 72 -72 0 300 300 cm /Im0 Do Q", xobjects({{"/Im0", turned}}));
    // Stretched to 1 inch across and 2 inches down: its rows need 144 pixels, its columns 288.
    b.page("q 72 0 0 144 0 0 cm /Im0 Do Q", xobjects({{"/Im0", tall}}));
    // Tiles of a pattern scaled to half: 144 points in the cell are 1 inch on the page.
    Handle patterns = Handle::newDictionary();
    patterns.replaceKey("/P0", b.pdf.makeIndirectObject(
                                   b.tilingPattern("q 144 0 0 144 0 0 cm /Im0 Do Q", xobjects({{"/Im0", inPattern}}),
                                                   "[0.5 0 0 0.5 0 0]")));
    Handle patternResources = Handle::newDictionary();
    patternResources.replaceKey("/Pattern", patterns);
    b.page("/Pattern cs /P0 scn 0 0 612 792 re f", patternResources);
    // Listed but never drawn: the page rule (11 inches at 144 per inch).
    b.page("0 0 m 10 10 l S", xobjects({{"/Im0", unused}}));
    // Drawn across 30 inches: more than it has, so the size cap alone applies; a small one drawn
    // large is never enlarged.
    b.page("q 2160 0 0 720 0 0 cm /Im0 Do Q q 720 0 0 720 0 0 cm /Im1 Do Q", xobjects({{"/Im0", huge}, {"/Im1", small}}));
    // A form that draws itself draws its image once, at 1 inch.
    Handle selfDrawn = b.form("q 72 0 0 72 0 0 cm /Im0 Do Q /Fm0 Do", xobjects({{"/Im0", b.jpeg("recursive", 600, 600)}}),
                              "[1 0 0 1 0 0]");
    selfDrawn.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Fm0", selfDrawn);
    b.page("/Fm0 Do", xobjects({{"/Fm0", selfDrawn}}));
    const QString source = path("drawn.pdf");
    b.write(source);

    const auto out = rewritten(source);
    ASSERT_TRUE(out);
    auto images = imagesByCase(*out);
    struct Expected
    {
        const char *name;
        int width, height;
    };
    const Expected expected[] = {
        {"inset", 144, 144},   {"twice", 288, 288},  {"form", 432, 432},       {"turned", 144, 144},
        {"stretched", 576, 288}, {"pattern", 144, 144}, {"unused", 1584, 1584}, {"huge", 2400, 800},
        {"small", 400, 400},   {"recursive", 144, 144},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(images.contains(e.name));
        Handle image = images[e.name];
        EXPECT_NEAR(widthOf(image), e.width, e.width / 10.0);
        EXPECT_NEAR(heightOf(image), e.height, e.height / 10.0);
        EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    }
    // Every page still draws its image: the inset is not white where it stands.
    const QImage first = render(source + QStringLiteral(".out.pdf"), 0, 72);
    ASSERT_FALSE(first.isNull());
    const QColor centre = first.pixelColor(136, 792 - 636);
    EXPECT_LT(centre.lightness(), 235) << centre.name().toStdString();
    const QImage tiled = render(source + QStringLiteral(".out.pdf"), 6, 72);
    ASSERT_FALSE(tiled.isNull());
    EXPECT_LT(tiled.pixelColor(36, 756).lightness(), 235);
}

namespace {

// Samples of a width x height image whose left and right halves hold `left` and `right` (one value
// per component each).
std::string halves(int width, int height, const std::vector<unsigned char> &left, const std::vector<unsigned char> &right)
{
    std::string data;
    data.reserve(size_t(width) * height * left.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto &value = x < width / 2 ? left : right;
            data.append(reinterpret_cast<const char *>(value.data()), value.size());
        }
    }
    return data;
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST_F(PDFRecompression, MasksPalettesCMYKAndInlineImagesDrawAsBefore)
{
    Builder b;
    // Red with a soft mask that hides its left half.
    Handle masked = b.image("masked", halves(1200, 1200, {220, 30, 30}, {220, 30, 30}), 1200, 1200,
                                  Handle::newName("/DeviceRGB"), 8);
    Handle mask = b.image("mask", halves(1200, 1200, {0}, {255}), 1200, 1200, Handle::newName("/DeviceGray"), 8);
    masked.getDict().replaceKey("/SMask", mask);
    // Two colours of a four-colour palette, two bits a pixel.
    std::string indices;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1200; x += 4)
            indices.push_back(char(x < 600 ? 0x55 : 0xAA)); // index 1 on the left, 2 on the right
    }
    Handle palette = Handle::parse("[/Indexed /DeviceRGB 3 <000000 1040E0 F0C020 FFFFFF>]");
    Handle indexed = b.image("indexed", indices, 1200, 1200, palette, 2);
    // Cyan beside magenta in CMYK.
    Handle cmyk = b.image("cmyk", halves(1200, 1200, {255, 0, 0, 0}, {0, 255, 0, 0}), 1200, 1200,
                                Handle::newName("/DeviceCMYK"), 8);
    // A CMYK JPEG stored inverted under Adobe's marker, turned back by its decode array, as Adobe's
    // programs write them.
    ASSERT_TRUE(ImageLibrary::start());
    const std::string cmykSamples = halves(1200, 1200, {255, 0, 0, 0}, {0, 255, 0, 0});
    void *jpegBytes = nullptr;
    size_t jpegLength = 0;
    vips::VImage::new_from_memory(const_cast<char *>(cmykSamples.data()), cmykSamples.size(), 1200, 1200, 4,
                                  VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
        .write_to_buffer(".jpg", &jpegBytes, &jpegLength, vips::VImage::option()->set("Q", 95));
    Handle cmykJpeg = b.image("cmyk jpeg", std::string(static_cast<const char *>(jpegBytes), jpegLength), 1200, 1200,
                              Handle::newName("/DeviceCMYK"), 8, Handle::newName("/DCTDecode"));
    g_free(jpegBytes);
    cmykJpeg.getDict().replaceKey("/Decode", Handle::parse("[1 0 1 0 1 0 1 0]"));
    // A gradient stored with PNG predictors, each row under another of the five.
    std::string predictedRows;
    {
        constexpr int side = 1200;
        std::vector<unsigned char> previous(side * 3, 0), row(side * 3);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                row[x * 3] = (unsigned char)(x * 255 / side);
                row[x * 3 + 1] = (unsigned char)(y * 255 / side);
                row[x * 3 + 2] = (unsigned char)((x / 3 + y / 5) % 256);
            }
            const int type = y % 5;
            predictedRows.push_back(char(type));
            for (int i = 0; i < side * 3; ++i) {
                const int a = i >= 3 ? row[i - 3] : 0;
                const int b = y > 0 ? previous[i] : 0;
                const int c = y > 0 && i >= 3 ? previous[i - 3] : 0;
                const int p = a + b - c;
                const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                    : std::abs(p - b) <= std::abs(p - c)                                                   ? b
                                                                                                          : c;
                const int predicted[] = {0, a, b, (a + b) / 2, paeth};
                predictedRows.push_back(char(row[i] - predicted[type]));
            }
            previous = row;
        }
    }
    Pl_Buffer deflatedRows("rows");
    Pl_Flate deflating("deflate", &deflatedRows, Pl_Flate::a_deflate);
    deflating.write(reinterpret_cast<const unsigned char *>(predictedRows.data()), predictedRows.size());
    deflating.finish();
    const std::shared_ptr<Buffer> deflatedBytes = deflatedRows.getBufferSharedPointer();
    Handle predicted = b.image("predicted",
                               std::string(reinterpret_cast<const char *>(deflatedBytes->getBuffer()), deflatedBytes->getSize()),
                               1200, 1200, Handle::newName("/DeviceRGB"), 8, Handle::newName("/FlateDecode"));
    predicted.getDict().replaceKey("/DecodeParms", Handle::parse("<< /Predictor 15 /Colors 3 /Columns 1200 >>"));
    // A colour-key mask needs exact samples: kept as it is.
    Handle keyed = b.image("keyed", halves(600, 600, {10, 200, 10}, {255, 255, 255}), 600, 600,
                                 Handle::newName("/DeviceRGB"), 8);
    keyed.getDict().replaceKey("/Mask", Handle::parse("[250 255 250 255 250 255]"));

    b.page("q 72 0 0 72 72 648 cm /Im0 Do Q q 72 0 0 72 216 648 cm /Im1 Do Q q 72 0 0 72 360 648 cm /Im2 Do Q"
           " q 72 0 0 72 72 504 cm /Im3 Do Q q 72 0 0 72 504 648 cm /Im4 Do Q q 72 0 0 72 504 504 cm /Im5 Do Q"
           // A 2 x 1 inline image, green beside blue, drawn an inch across.
           " q 72 0 0 72 216 504 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \x10\xC0\x10\x10\x10\xC0 EI Q",
           xobjects({{"/Im0", masked}, {"/Im1", indexed}, {"/Im2", cmyk}, {"/Im3", keyed}, {"/Im4", cmykJpeg}, {"/Im5", predicted}}));
    const QString source = path("exact.pdf");
    b.write(source);
    const QImage before = render(source, 0, 72);
    ASSERT_FALSE(before.isNull());

    const auto out = rewritten(source);
    ASSERT_TRUE(out);
    auto images = imagesByCase(*out);
    for (const char *name : {"masked", "mask", "indexed", "cmyk", "cmyk jpeg", "predicted", "keyed"})
        ASSERT_TRUE(images.contains(name)) << name;

    // The mask follows its image to the same size and stays lossless.
    EXPECT_EQ(widthOf(images["masked"]), 144);
    EXPECT_TRUE(images["masked"].getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_EQ(widthOf(images["mask"]), 144);
    EXPECT_EQ(heightOf(images["mask"]), 144);
    EXPECT_TRUE(images["mask"].getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    // The palette image keeps its palette and depth, and only its own indices.
    Handle shrunk = images["indexed"];
    EXPECT_EQ(widthOf(shrunk), 144);
    EXPECT_EQ(shrunk.getDict().getKey("/BitsPerComponent").getIntValue(), 2);
    EXPECT_EQ(shrunk.getDict().getKey("/ColorSpace").unparseResolved(), palette.unparseResolved());
    const std::shared_ptr<Buffer> samples = shrunk.getStreamData();
    ASSERT_EQ(samples->getSize(), size_t(144 / 4 * 144));
    EXPECT_EQ(samples->getBuffer()[0], 0x55);
    EXPECT_EQ(samples->getBuffer()[144 / 4 - 1], 0xAA);
    EXPECT_EQ(widthOf(images["cmyk"]), 144);
    EXPECT_EQ(widthOf(images["cmyk jpeg"]), 144);
    EXPECT_EQ(widthOf(images["predicted"]), 144);
    EXPECT_EQ(widthOf(images["keyed"]), 600);
    EXPECT_FALSE(images["keyed"].getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));

    // Drawn, every image looks as it did: the page's pixels in the middle of each half of each
    // image, and of the inline image, are what they were.
    const QImage after = render(source + QStringLiteral(".out.pdf"), 0, 72);
    ASSERT_EQ(after.size(), before.size());
    struct Spot
    {
        const char *what;
        int x, y; // page pixels at 72 per inch, from the top left
    };
    const Spot spots[] = {
        {"masked, hidden half", 90, 126},   {"masked, shown half", 126, 126},  {"indexed, left", 234, 126},
        {"indexed, right", 270, 126},       {"cmyk, cyan", 378, 126},          {"cmyk, magenta", 414, 126},
        {"keyed, drawn", 90, 270},          {"keyed, see-through", 126, 270},  {"inline, green", 234, 270},
        {"inline, blue", 270, 270},         {"cmyk jpeg, cyan", 522, 126},     {"cmyk jpeg, magenta", 558, 126},
        {"predicted, top left", 510, 222},  {"predicted, middle", 540, 252},   {"predicted, bottom right", 570, 282},
    };
    for (const Spot &s : spots) {
        const QColor was = before.pixelColor(s.x, s.y);
        const QColor is = after.pixelColor(s.x, s.y);
        EXPECT_TRUE(near(was, is, 24)) << s.what << ": " << was.name().toStdString() << " became " << is.name().toStdString();
    }
    // The spots are not all the page's white: the masked half and see-through part are, the rest are not.
    EXPECT_TRUE(near(after.pixelColor(90, 126), Qt::white, 8));
    EXPECT_FALSE(near(after.pixelColor(126, 126), Qt::white, 60));
    EXPECT_FALSE(near(after.pixelColor(378, 126), Qt::white, 60));
    EXPECT_FALSE(near(after.pixelColor(522, 126), Qt::white, 60));
}

// Documents of many small images keep every pool thread resampling at once, each image in a
// pipeline of its own that is built and freed within moments. Each image is a colour of its own
// under a little noise (so that JPEG pays): after the rewrite it must still be that colour, every
// time, and the process must live.
TEST_F(PDFRecompression, ManySmallImagesResampledAtOnceComeOutWhole)
{
    constexpr int kImages = 400;
    constexpr int kRewrites = 12;
    const auto colourOf = [](int i) {
        return std::array<int, 3>{20 + i * 37 % 216, 20 + i * 91 % 216, 20 + i * 53 % 216};
    };
    Builder b;
    Handle names = Handle::newDictionary();
    std::string content;
    unsigned noise = 1;
    for (int i = 0; i < kImages; ++i) {
        const std::string name = "noisy " + std::to_string(i);
        const int side = 40 + i % 50;
        std::string samples;
        for (int p = 0; p < side * side; ++p) {
            for (int value : colourOf(i)) {
                noise = noise * 1103515245 + 12345;
                samples.push_back(char(value + int(noise >> 16) % 21 - 10));
            }
        }
        const std::string key = "/Im" + std::to_string(i);
        names.replaceKey(key, b.image(name.c_str(), samples, side, side, Handle::newName("/DeviceRGB"), 8));
        // A fifth of an inch: 29 pixels at 144 per inch, fewer than each image has.
        content += "q 14.4 0 0 14.4 " + std::to_string(20 + i % 20 * 28) + " " + std::to_string(20 + i / 20 * 36)
            + " cm " + key + " Do Q\n";
    }
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/XObject", names);
    b.page(content, resources);
    const QString source = path("noisy.pdf");
    b.write(source);
    ASSERT_TRUE(ImageLibrary::start());

    for (int round = 0; round < kRewrites; ++round) {
        SCOPED_TRACE(round);
        const QString output = source + QStringLiteral(".out.pdf");
        ASSERT_TRUE(PDFPipeline::rewrite(source, output, email, ConvertRecipe::Metadata::keepAll));
        QPDF out;
        out.processFile(QFile::encodeName(output).constData());
        auto images = imagesByCase(out);
        ASSERT_EQ(images.size(), size_t(kImages));
        for (auto &[name, image] : images) {
            ASSERT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode")) << name;
            EXPECT_EQ(widthOf(image), 29) << name;
            const std::shared_ptr<Buffer> bytes = image.getRawStreamData();
            vips::VImage decoded = vips::VImage::new_from_buffer(bytes->getBuffer(), bytes->getSize(), "");
            ASSERT_EQ(decoded.bands(), 3) << name;
            const std::array<int, 3> expected = colourOf(std::stoi(name.substr(6)));
            for (int band = 0; band < 3; ++band)
                EXPECT_NEAR(decoded.extract_band(band).avg(), expected[band], 6) << name << ", band " << band;
        }
    }
}

// A JPEG is read at a reduced size (a half, a quarter, an eighth) when that is still as large as
// it must become, whatever its size: odd sides, and sides shorter than the reduction, such as a
// single pixel or a thin strip.
TEST_F(PDFRecompression, JPEGsOfAnySizeAreReadReduced)
{
    struct Case
    {
        const char *name;
        int width, height;
        double across, down; // inches on the page
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"odd sides", 1201, 801, 1, 801.0 / 1201, 144, 96},
        {"even sides", 1200, 800, 1, 800.0 / 1200, 144, 96},
        {"short", 600, 5, 1, 0.01, 173, 1},
        // Drawn a thousandth of an inch across: one pixel is all they need.
        {"one pixel", 1, 1, 0.001, 0.001, 1, 1},
        {"strip", 7, 1, 0.001, 0.001, 1, 1},
        {"sliver", 9, 3, 0.001, 0.001, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.page("q " + std::to_string(c.across * 72) + " 0 0 " + std::to_string(c.down * 72) + " 72 72 cm /Im0 Do Q",
               xobjects({{"/Im0", b.jpeg(c.name, c.width, c.height)}}));
        const QString source = path(c.name) + QStringLiteral(".pdf");
        b.write(source);
        const auto out = rewritten(source);
        ASSERT_TRUE(out);
        auto images = imagesByCase(*out);
        ASSERT_TRUE(images.contains(c.name));
        Handle image = images[c.name];
        EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
        // A JPEG of a few pixels written again may be no smaller and then stays as it was.
        const bool unchanged = widthOf(image) == c.width && heightOf(image) == c.height;
        if (c.width * c.height > 100 || !unchanged) {
            EXPECT_NEAR(widthOf(image), c.expectedWidth, 1);
            EXPECT_NEAR(heightOf(image), c.expectedHeight, 1);
        }
    }
}
