#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>

#include <sys/stat.h>

namespace Tamble::ImageLibrary {

// Starts libvips once per process, safe to call from any thread and as often as wanted. Loaders
// that libvips marks untrusted (ImageMagick, SVG, FITS, ...) are blocked: sources come from
// anywhere, and only the hardened decoders may see them. The operation cache is off: a batch
// touches each file once, and a cached load would keep a user's file open and keep answering for
// it after it changed. Returns whether libvips is usable.
bool start();

// Readies the environment libvips' start reads, while the program has one thread: adding a variable
// once threads run may move the table of variables under another thread reading it. A program
// whose first use of libvips may come on a worker thread calls this first thing.
void prepareEnvironment();

// The environment for another program this one starts: without the prefix prepareEnvironment()
// set for libvips' start, while libvips has not started and taken it out yet. Inherited, it would
// hide that program's own libvips modules (HEIF among them).
QProcessEnvironment environmentForPrograms();

// Loads libvips' HEIF loader and saver, libheif and the codecs behind it, once per process, after
// start(): the first HEIF picture read (a file whose first bytes may be one) or written loads them,
// and other work never does. Returns whether libvips is usable.
bool startHeif();

// Gives the heap memory a run freed but the allocator still holds back to the system. Safe from
// any thread.
void releaseMemory();

// The file-name suffixes (lower case, without the dot) of the image formats that libvips can
// read (through the loaders readHeader() uses) or write (through the savers the image pipeline
// writes with: JPEG, PNG, TIFF, GIF, HEIF, each present and not blocked) in this process.
// HEIC/HEIF and AVIF are listed only when libheif has a decoder (reading) or an encoder (writing)
// for HEVC or AV1, which asking loads libheif. Asked once, on first use, and kept.
const QSet<QString> &readableSuffixes();
const QSet<QString> &writableSuffixes();

// The suffixes HEIF pictures go by, which only libheif can answer for; and the lists above less
// those, answered without loading libheif.
const QSet<QString> &heifSuffixes();
const QSet<QString> &readableNonHeifSuffixes();
const QSet<QString> &writableNonHeifSuffixes();

// What the header of an image file says about its first image, read without decoding pixels.
struct Header
{
    int width = 0;  // as stored, before the orientation is applied
    int height = 0;
    int orientation = 1; // Exif orientation 1...8; 1 when the file states none
    std::optional<double> pixelsPerInch; // horizontal resolution, when the file states one
    int imageCount = 1;  // frames of an animation, pages of a multi-page file
    bool hasGPS = false; // the file's EXIF (or camera raw tags) hold a GPS position block

    bool operator==(const Header &) const = default;
};

// Opens an image file read-only and reads its header: camera raw through LibRaw, everything else
// as the libvips loader that recognises the file's first bytes reads it (JPEG, PNG, GIF, WebP,
// TIFF, HEIF/AVIF); a plain JPEG or PNG header is read without the loader, to the same answer.
// None when no decoder can open it or read its first image. Answers are kept for the process while
// the file stays the same one (device, inode, size, modification and change times).
std::optional<Header> readHeader(const QString &path, bool cameraRaw);
// The same for a file whose state the caller has just read (stat(), following a link).
std::optional<Header> readHeader(const QString &path, bool cameraRaw, const struct stat &state);

// The header of a file other than a camera raw as the libvips loader reads it, each time afresh:
// what readHeader() answers for every file, whichever way it reads it.
std::optional<Header> readLibraryHeader(const QString &path);

// The class (a GType) of a libvips operation by its nickname ("jpegload_source", ...); 0 when
// there is none. The loaders readHeader() uses are found without setting up every other class.
std::size_t operationClass(const QByteArray &nickname);

// The nickname of the libvips loader ("jpegload_source", ...) among those readHeader() uses that
// recognises the file's first bytes; none when no such loader does.
std::optional<QByteArray> sourceLoader(const QString &path);

} // namespace Tamble::ImageLibrary
