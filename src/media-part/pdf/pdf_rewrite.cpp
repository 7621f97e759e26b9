#include "media-part/pdf/pdf_document.h"

#include "platform/file_name.h"


#include <QFile>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>



#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::PDFPipeline {
namespace {

void removeQuietly(const QString &path)
{
    ::unlink(FileName::encode(path).constData());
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

// Whether the document's own encryption can be written again. A rewrite keeps a document's
// encryption, and a key length its version cannot have (for RC4, 40 to 128 bits in whole bytes)
// is read by guessing but written as something no reader can open: such a document is damaged.
bool encryptionCanBeKept(QPDF &document)
{
    QPDFObjectHandle encrypt = document.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary())
        return true;
    QPDFObjectHandle version = encrypt.getKey("/V");
    QPDFObjectHandle length = encrypt.getKey("/Length");
    if (!version.isInteger() || length.isNull())
        return true;
    const long long v = version.getIntValue();
    if (v != 2 && v != 3)
        return true;
    if (!length.isInteger())
        return false;
    const long long bits = length.getIntValue();
    return bits >= 40 && bits <= 128 && bits % 8 == 0;
}

} // namespace

Result<qint64> Detail::write(QPDF &document, const QString &destination, std::stop_token stop)
{
    const QByteArray path = FileName::encode(destination);
    try {
        QPDFWriter writer(document, path.constData());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.registerProgressReporter(std::make_shared<StopReporter>(stop));
        writer.write();
    } catch (const Stopped &) {
        removeQuietly(destination);
        return std::unexpected(Failure::cancelled);
    } catch (const std::exception &) {
        removeQuietly(destination);
        return std::unexpected(Failure::unwritable);
    }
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
    QPDF &document = *opened.document;
    try {
        if (document.getAllPages().empty() || !encryptionCanBeKept(document))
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
    return Detail::write(document, destination, stop);
}

} // namespace Tamble::PDFPipeline
