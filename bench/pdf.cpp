// The PDF benchmark's driver.
//   bench_pdf make pages|brochure OUTPUT.pdf JPEG...   A4 pages of the photos, stored as they are:
//       "pages" puts one photo across each page; "brochure" four to a page at different sizes
//       (across the page, two insets side by side and a thumbnail)
//   bench_pdf compress INPUT.pdf OUTPUT.pdf   the rewrite at the default compressing profile
#include "pipelines/pdf/pdf_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QImageReader>

using namespace Tamble;

namespace {

// Wraps the JPEG file's bytes undecoded in an image XObject, so the photo loses nothing on its way
// into the PDF. A photo that can't be opened or whose size can't be read gives a null object,
// which make() turns into exit status 1.
QPDFObjectHandle photoStream(QPDF &pdf, const QString &photo)
{
    QFile file(photo);
    // The reader opens the file by its name on its own, so this leaves the position of the file
    // above untouched.
    const QSize size = QImageReader(photo).size();
    if (!file.open(QIODevice::ReadOnly) || !size.isValid())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, file.readAll().toStdString());
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(size.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(size.height()));
    // Colour space and depth are stated, not read from the photo, so the photos have to be RGB
    // JPEGs with 8 bits a component.
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    return image;
}

int make(const QString &layout, const QString &output, const QStringList &photos)
{
    // Where each photo of a page goes, in points from the top left of an A4 page: x, y and width.
    struct Place
    {
        double x, y, width;
    };
    // The page is 595 points wide: in the brochure 40 + 515 leaves a right margin of 40, and the
    // second inset ends at 305 + 250 = 555, on the same margin.
    std::vector<Place> places;
    if (layout == u"pages")
        places = {{0, 0, 595}};
    else if (layout == u"brochure")
        places = {{40, 40, 515}, {40, 420, 250}, {305, 420, 250}, {40, 620, 110}};
    else
        return 2;
    QPDF pdf;
    pdf.emptyPDF();
    // Each step fills one page; the last may stay partly empty. Six brochure photos give a page of
    // four and one of two.
    for (qsizetype first = 0; first < photos.size(); first += qsizetype(places.size())) {
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        std::string content;
        for (size_t i = 0; i < places.size() && first + qsizetype(i) < photos.size(); ++i) {
            const QString &photo = photos[first + qsizetype(i)];
            QPDFObjectHandle image = photoStream(pdf, photo);
            if (image.isNull())
                return 1;
            const double aspect = double(image.getDict().getKey("/Height").getIntValue())
                / double(image.getDict().getKey("/Width").getIntValue());
            const Place &p = places[i];
            const double height = p.width * aspect;
            const std::string name = "/Im" + std::to_string(i);
            names.replaceKey(name, image);
            // An image fills a unit square that cm scales and moves, and PDF counts y from the
            // bottom, hence 842 - y - height. A 4000 x 3000 photo in "pages" is 595 wide and
            // 446.25 high, with its lower edge at 395.75. The q and Q pair keeps one photo's
            // matrix from acting on the next.
            content += "q " + std::to_string(p.width) + " 0 0 " + std::to_string(height) + " " + std::to_string(p.x) + " "
                + std::to_string(842 - p.y - height) + " cm " + name + " Do Q\n";
        }
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", names);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    // By default the writer deflates the page contents but doesn't decode DCTDecode streams, so
    // the JPEGs stay as they were.
    QPDFWriter writer(pdf, QFile::encodeName(output).constData());
    writer.write();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 4 && args[0] == u"make")
        return make(args[1], args[2], args.mid(3));
    if (args.size() != 3 || args[0] != u"compress") {
        QTextStream(stderr) << "usage: bench_pdf make pages|brochure OUTPUT.pdf JPEG... | bench_pdf compress INPUT.pdf OUTPUT.pdf\n";
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    // The time covers the whole call from input path to written output, with the application
    // object already set up.
    const auto bytes = PDFPipeline::rewrite(args[1], args[2], PDFPipeline::compressionFilter(PDFPipeline::defaultProfile),
                                            ConvertRecipe::Metadata::keepAll);
    if (!bytes) {
        QTextStream(stderr) << "rewrite failed: " << int(bytes.error()) << '\n';
        return 1;
    }
    QTextStream(stdout) << *bytes << " bytes, " << timer.elapsed() << " ms\n";
    return 0;
}
