#pragma once

#include <QString>

#include <memory>

namespace Tamble {

// A failure reported by the system, with the failure underneath it when there is one. The file
// domain uses the codes of the classic file-error table (4 no such file, 257 no permission to read,
// 640 out of space, ...); the POSIX domain carries an errno value.
struct SystemError
{
    enum class Domain { file, posix, other };

    enum FileCode : int {
        fileNoSuchFile = 4,
        fileLocking = 255,
        fileReadUnknown = 256,
        fileReadNoPermission = 257,
        fileReadCorruptFile = 259,
        fileReadNoSuchFile = 260,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        fileWriteOutOfSpace = 640,
        fileWriteVolumeReadOnly = 642,
    };

    Domain domain = Domain::other;
    int code = 0;
    QString message;
    std::shared_ptr<const SystemError> underlying;

    static SystemError posix(int errnum);
    static SystemError file(int fileCode, int underlyingErrno = 0);
    static SystemError other(QString message);

    // A sentence describing the failure, for logs.
    QString localizedDescription() const;
};

} // namespace Tamble
