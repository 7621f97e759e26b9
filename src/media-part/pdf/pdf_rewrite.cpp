#include "media-part/pdf/pdf_document.h"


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
    ::unlink(QFile::encodeName(path).constData());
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
    return Detail::write(document, destination, stop);
}

} // namespace Tamble::PDFPipeline
