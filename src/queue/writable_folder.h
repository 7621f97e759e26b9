#pragma once

#include <QString>

#include <chrono>

// Whether the program can create a file in a folder is tested, not predicted: an empty probe file
// is made and at once removed in the nearest folder that exists, and the answer is kept for five
// seconds per folder. Main thread only.
namespace Tamble {

inline constexpr const char *kWriteProbePrefix = ".tamble-probe-";
inline constexpr std::chrono::seconds kWritableFolderCacheLifetime{5};

// Whether a file can be created in the folder (or, for a folder that does not exist yet, in the
// nearest folder above it that does). Answers from the cache within five seconds of the last probe.
bool isWritableFolder(const QString &folder);
bool isWritableFolder(const QString &folder, std::chrono::steady_clock::time_point now);
void clearWritableFolderCache();

// The path itself when it is a folder on disk, else the nearest folder above it; the topmost
// component tried when none is.
QString nearestExistingFolder(const QString &path);
// Whether a probe file could be created in the folder. The probe is removed again.
bool probeWrite(const QString &folder);

} // namespace Tamble
