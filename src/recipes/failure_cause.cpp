#include "recipes/failure_cause.h"

#include "platform/file_name.h"
#include "platform/system_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Tamble::FailureCause {

namespace {

// Below this much free room a failed write is put down to a full volume: encoders write their
// output in pieces, and the room a failed output took is given back when it is removed.
constexpr qint64 kLowRoomBytes = 4 * 1024 * 1024;

SkipReason fromErrno(int errnum, const QString &path)
{
    return SkipReason::classify(SystemError::posix(errnum), path);
}

} // namespace

std::optional<SkipReason> reading(const QString &path)
{
    // Non-blocking, so that a pipe put where the file was cannot hold the caller.
    const int fd = ::open(FileName::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fromErrno(errno, path);
    ::close(fd);
    return std::nullopt;
}

std::optional<SkipReason> writing(const QString &folder, qint64 neededBytes)
{
    const QByteArray path = FileName::encode(folder);
    struct statvfs volume {};
    if (::statvfs(path.constData(), &volume) != 0)
        return fromErrno(errno, folder);
    if (volume.f_flag & ST_RDONLY)
        return fromErrno(EROFS, folder);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return fromErrno(errno, folder);
    const qint64 room = qint64(volume.f_bavail) * qint64(volume.f_frsize);
    if (room < std::max(kLowRoomBytes, neededBytes))
        return fromErrno(ENOSPC, folder);
    return std::nullopt;
}

} // namespace Tamble::FailureCause
