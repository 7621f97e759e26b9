#pragma once

#include "recipes/skip_reason.h"

#include <QString>

#include <optional>

// The decoders and encoders say that reading or writing failed, not why. When they fail, the file
// system is asked: a file that cannot be opened, or a folder that takes no writes or has no room
// left, names the real cause instead of a damaged file or a generic failure.
namespace Tamble::FailureCause {

// Why the file cannot be opened for reading (no permission, gone, ...); none when it opens.
std::optional<SkipReason> reading(const QString &path);

// Why nothing can be written into the folder: gone, no permission, a read-only volume, or less
// free room than `neededBytes` (at least a few megabytes). None when it looks writable.
std::optional<SkipReason> writing(const QString &folder, qint64 neededBytes = 0);

} // namespace Tamble::FailureCause
