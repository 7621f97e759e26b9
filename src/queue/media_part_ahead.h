#pragma once

#include <QList>
#include <QUrl>

namespace Tamble::CommandLine {

// Starts loading the media part (FFmpeg and the libraries behind it) on a thread of its own when
// one of the named files, or a file directly in one of the named folders, is a video or sound file
// by its name: the loading then goes on beside the program's own start (the store, the presets,
// the scan) instead of after intake comes to that file. A batch without one loads nothing more.
void loadMediaPartAhead(const QList<QUrl> &files);

} // namespace Tamble::CommandLine
