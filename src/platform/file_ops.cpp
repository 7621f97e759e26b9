/*
 * Moves, probes and reads files through direct system calls, with names encoded by FileName so
 * that those outside UTF-8 work too. A move tries the atomic rename first and falls back only when
 * that is unsupported, with separate ways for folders and for other entries. Its errors carry the
 * errno of the step that failed, while the probe and the reader answer just with false or no
 * value.
 */
#include "platform/file_ops.h"

#include "platform/file_name.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tamble::FileOps {
namespace {

int renameNoReplace(const char *from, const char *to)
{
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    // Reports the same error as a kernel without the call, so the caller's fallback covers both.
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

std::expected<void, SystemError> moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = FileName::encode(from);
    const QByteArray target = FileName::encode(to);
    if (renameNoReplace(source.constData(), target.constData()) == 0)
        return {};
    const int error = errno;
    // Only these errors can mean that the no-replace rename is unsupported. Others, such as EEXIST
    // or EXDEV, are the final answer.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return std::unexpected(SystemError::posix(error));

    // The file system has no atomic no-replace rename: a hard link cannot replace either.
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return std::unexpected(SystemError::posix(errno));
    // Folders cannot be hard-linked, so they need a plain rename. That would replace an empty
    // folder at the target, hence the look at the target first.
    if (S_ISDIR(st.st_mode)) {
        if (exists(to))
            return std::unexpected(SystemError::posix(EEXIST));
        if (::rename(source.constData(), target.constData()) != 0)
            return std::unexpected(SystemError::posix(errno));
        return {};
    }
    if (::link(source.constData(), target.constData()) != 0)
        return std::unexpected(SystemError::posix(errno));
    if (::unlink(source.constData()) != 0) {
        // Saved before the next call can overwrite errno. Removing the new link leaves the file
        // under its old name only.
        const int unlinkError = errno;
        ::unlink(target.constData());
        return std::unexpected(SystemError::posix(unlinkError));
    }
    return {};
}

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(FileName::encode(path).constData(), &st) == 0;
}

bool canCreateFileIn(const QString &folder, const QString &prefix)
{
    const QString probe = QDir(folder).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QByteArray name = FileName::encode(probe);
    // O_EXCL makes the open fail if the name exists, so the file unlinked below is one created
    // here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool followLinks)
{
    // O_NONBLOCK keeps the open from waiting for a pipe's writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(FileName::encode(path).constData(), flags);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    // The open descriptor is examined, not the path, so the type and size belong to the file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        // Read to the cap, not to the size: a file growing meanwhile must not make this endless.
        QByteArray bytes;
        bytes.resize(qsizetype(std::min<qint64>(maxBytes, qint64(st.st_size))));
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes means the file shrank after fstat(); what was read so far is still
            // returned, cut to its length. Only a read error gives no value.
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += n;
        }
        if (!failed) {
            bytes.truncate(done);
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
}

} // namespace Tamble::FileOps
