// The PDF benchmark's driver.
//   bench_pdf make OUTPUT.pdf JPEG...    one A4 page per JPEG, the photo stored as it is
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

int make(const QString &output, const QStringList &photos)
{
    QPDF pdf;
    pdf.emptyPDF();
    for (const QString &photo : photos) {
        QFile file(photo);
        const QSize size = QImageReader(photo).size();
        if (!file.open(QIODevice::ReadOnly) || !size.isValid())
            return 1;
        const QByteArray bytes = file.readAll();
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, bytes.toStdString());
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(size.width()));
        image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(size.height()));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        image.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        const double height = 595.0 * size.height() / size.width();
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                         &pdf, "q 595 0 0 " + std::to_string(height) + " 0 " + std::to_string(842 - height)
                                                   + " cm /Im0 Do Q"));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(output).constData());
    writer.write();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args[0] == u"make")
        return make(args[1], args.mid(2));
    if (args.size() != 3 || args[0] != u"compress") {
        QTextStream(stderr) << "usage: bench_pdf make OUTPUT.pdf JPEG... | bench_pdf compress INPUT.pdf OUTPUT.pdf\n";
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const auto bytes = PDFPipeline::rewrite(args[1], args[2], PDFPipeline::compressionFilter(PDFPipeline::defaultProfile),
                                            ConvertRecipe::Metadata::keepAll);
    if (!bytes) {
        QTextStream(stderr) << "rewrite failed: " << int(bytes.error()) << '\n';
        return 1;
    }
    QTextStream(stdout) << *bytes << " bytes, " << timer.elapsed() << " ms\n";
    return 0;
}
