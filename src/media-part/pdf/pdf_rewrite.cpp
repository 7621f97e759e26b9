#include "media-part/pdf/pdf_document.h"

#include "platform/file_name.h"


#include <QFile>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::PDFPipeline {
namespace {

std::atomic<Detail::WriteCall> g_writeCall{nullptr};

void removeQuietly(const QString &path)
{
    ::unlink(FileName::encode(path).constData());
}

// The document's bytes into a file, in large writes. qpdf's own file output goes through stdio,
// whose buffer lets a full disk pass unseen and leaves a cut document behind as if it were whole.
// The writer also calls its pipelines from destructors and other places no exception may leave, so
// a refused write never throws: its error is kept, every byte after it is dropped, and the write is
// ended at the writer's next progress report.
class FileSink final : public Pipeline
{
public:
    explicit FileSink(int fd) : Pipeline("output file", nullptr), m_fd(fd) { m_buffer.reserve(kBufferBytes); }

    void write(unsigned char const *data, size_t length) override
    {
        if (m_error != 0)
            return;
        if (m_buffer.size() + length > kBufferBytes)
            flush();
        if (length >= kBufferBytes)
            writeAll(data, length);
        else if (m_error == 0)
            m_buffer.insert(m_buffer.end(), data, data + length);
    }
    void finish() override { flush(); }

    // The errno of the first write the system refused; 0 while none was.
    int error() const { return m_error; }

private:
    static constexpr size_t kBufferBytes = 256 * 1024;

    void flush()
    {
        writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void writeAll(unsigned char const *data, size_t length)
    {
        const Detail::WriteCall call = g_writeCall.load(std::memory_order_relaxed);
        while (length > 0 && m_error == 0) {
            const ssize_t written = call ? call(m_fd, data, length) : ::write(m_fd, data, length);
            if (written < 0) {
                if (errno != EINTR)
                    m_error = errno;
                continue;
            }
            // A file that takes no more bytes without saying why has no room left.
            if (written == 0) {
                m_error = ENOSPC;
                continue;
            }
            data += written;
            length -= size_t(written);
        }
    }

    int m_fd;
    int m_error = 0;
    std::vector<unsigned char> m_buffer;
};

// Ends a write when the job is stopped or the file refused a write: qpdf reports progress between
// objects, and an exception thrown from the report unwinds the writer.
struct Stopped
{
};
struct Refused
{
};

class StopReporter : public QPDFWriter::ProgressReporter
{
public:
    StopReporter(std::stop_token stop, const FileSink &sink) : m_stop(std::move(stop)), m_sink(sink) {}
    void reportProgress(int) override
    {
        if (m_stop.stop_requested())
            throw Stopped{};
        if (m_sink.error() != 0)
            throw Refused{};
    }

private:
    std::stop_token m_stop;
    const FileSink &m_sink;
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

void Detail::setWriteCall(WriteCall call)
{
    g_writeCall.store(call, std::memory_order_relaxed);
}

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
    FileSink sink(fd);
    try {
        QPDFWriter writer(document);
        writer.setOutputPipeline(&sink);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.registerProgressReporter(std::make_shared<StopReporter>(stop, sink));
        writer.write();
    } catch (const Stopped &) {
        ::close(fd);
        removeQuietly(destination);
        return std::unexpected(Failure::cancelled);
    } catch (const Refused &) {
    } catch (const QPDFSystemError &systemError) {
        // The room the partial document took comes back once it is removed: only the writer's own
        // error tells that the disk was full.
        error = systemError.getErrno();
    } catch (const std::exception &) {
        error = EIO;
    }
    // The first write the file refused says why the document could not be written, whatever the
    // writer made of the bytes it lost.
    if (sink.error() != 0)
        error = sink.error();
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
