#pragma once

#include "platform/system_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

// File operations that never replace anything.
namespace Tamble::FileOps {

// Moves a file or folder to `to`, failing with EEXIST when something is already there. Uses an
// atomic no-replace rename where the file system has one, else a hard link and unlink (files only).
// Never copies across file systems: that fails with EXDEV.
std::expected<void, SystemError> moveNoReplace(const QString &from, const QString &to);

// Whether anything (a file, a folder, a dangling link) is at the path.
bool exists(const QString &path);

// Whether a new file can be created in the folder: asked of the file system itself (an empty file
// named "<prefix><uuid>" is made and removed at once), so permissions, read-only mounts and
// root's privileges all count as they will for a real write.
bool canCreateFileIn(const QString &folder, const QString &prefix = QStringLiteral(".tamble-probe-"));

// The bytes of a regular file of at most `maxBytes`, or none. Never waits: a pipe, a device or a
// link to one put where a file is expected is refused without being read, as is anything larger.
// With `followLinks` false a symbolic link itself is refused too.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool followLinks = true);

} // namespace Tamble::FileOps
