#include "media-part/pdf/pdf_document.h"

#include "platform/file_name.h"


#include <QFile>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <vector>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::PDFPipeline {
namespace {

void removeQuietly(const QString &path)
{
    ::unlink(FileName::encode(path).constData());
}

// The document's bytes into a file, in large writes, failing at the first one the system refuses:
// qpdf's own file output goes through stdio, whose buffer lets a full disk pass unseen and leaves
// a cut document behind as if it were whole.
class FileSink final : public Pipeline
{
public:
    explicit FileSink(int fd) : Pipeline("output file", nullptr), m_fd(fd) { m_buffer.reserve(kBufferBytes); }

    void write(unsigned char const *data, size_t length) override
    {
        if (m_buffer.size() + length > kBufferBytes)
            flush();
        if (length >= kBufferBytes)
            writeAll(data, length);
        else
            m_buffer.insert(m_buffer.end(), data, data + length);
    }
    void finish() override { flush(); }

private:
    static constexpr size_t kBufferBytes = 256 * 1024;

    void flush()
    {
        writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void writeAll(unsigned char const *data, size_t length)
    {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, length);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw QPDFSystemError("write", errno);
            }
            data += written;
            length -= size_t(written);
        }
    }

    int m_fd;
    std::vector<unsigned char> m_buffer;
};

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
    const auto failed = [&](int error) {
        removeQuietly(destination);
        return std::unexpected(error == ENOSPC || error == EDQUOT ? Failure::diskFull : Failure::unwritable);
    };
    const int fd = ::open(FileName::encode(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(errno == ENOSPC || errno == EDQUOT ? Failure::diskFull : Failure::unwritable);
    int error = 0;
    try {
        FileSink sink(fd);
        QPDFWriter writer(document);
        writer.setOutputPipeline(&sink);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.registerProgressReporter(std::make_shared<StopReporter>(stop));
        writer.write();
    } catch (const Stopped &) {
        ::close(fd);
        removeQuietly(destination);
        return std::unexpected(Failure::cancelled);
    } catch (const QPDFSystemError &systemError) {
        // The room the partial document took comes back once it is removed: only the writer's own
        // error tells that the disk was full.
        error = systemError.getErrno();
    } catch (const std::exception &) {
        error = EIO;
    }
    // A file system that writes late reports what it could not keep when the file is closed.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return failed(error);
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
