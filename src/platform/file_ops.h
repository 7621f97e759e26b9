#pragma once

#include "platform/system_error.h"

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

// Sets a file's modification and access times (Linux keeps no settable creation time).
std::expected<void, SystemError> setFileTimes(const QString &path, const QDateTime &modified,
                                               const std::optional<QDateTime> &accessed = std::nullopt);

} // namespace Tamble::FileOps
