#pragma once

#include <QSet>
#include <QString>

namespace Tamble::ImageLibrary {

// Starts libvips once per process, safe to call from any thread and as often as wanted. Loaders
// that libvips marks untrusted (ImageMagick, SVG, FITS, ...) are blocked: sources come from
// anywhere, and only the hardened decoders may see them. Returns whether libvips is usable.
bool start();

// The file-name suffixes (lower case, without the dot) of the image formats that libvips can
// read or write in this process, as its usable loaders and savers declare them. HEIC/HEIF and AVIF
// are listed only when libheif has a decoder (reading) or an encoder (writing) for HEVC or AV1.
// Asked once and kept.
const QSet<QString> &readableSuffixes();
const QSet<QString> &writableSuffixes();

} // namespace Tamble::ImageLibrary
