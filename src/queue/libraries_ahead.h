#pragma once

#include <QList>
#include <QUrl>

#include <chrono>
#include <future>

namespace Tamble::CommandLine {

// Starts loading the libraries a batch will need on threads of their own, by the names of the
// named files and of the files directly in the named folders: the media part (FFmpeg and the
// libraries behind it) for a video or sound file, the image library (libvips and its codecs) for a
// picture. The loading then goes on beside the program's own start (the store, the presets, the
// scan) instead of after intake comes to that file. A batch without either loads nothing more.
// Kept until the command ends: the image library's start must not be cut short by the process's
// end (its libraries' exit handlers would run under it), so the end waits for it, within a bound.
class LibrariesAhead
{
public:
    static constexpr std::chrono::seconds kImageLibraryWait{30};

    explicit LibrariesAhead(const QList<QUrl> &files);
    ~LibrariesAhead();
    LibrariesAhead(const LibrariesAhead &) = delete;
    LibrariesAhead &operator=(const LibrariesAhead &) = delete;

private:
    std::future<void> m_imageLibrary;
};

} // namespace Tamble::CommandLine
