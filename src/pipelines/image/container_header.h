#pragma once

#include "pipelines/image/image_library.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

#include <optional>

namespace Tamble::ImageLibrary {

// How many of a file's first bytes readContainerHeader() looks at; a header that runs on past them
// is left to the decoder.
constexpr qsizetype kContainerHeaderBytes = 64 * 1024;

// The header of a plain JPEG (baseline or progressive, 8-bit, grey or three components, with its
// Exif block), a PNG (still, with its Exif block, colour profile, text and chunks the decoder
// passes over), a GIF (read whole) or a HEIF still image coded in HEVC (one picture or a grid of them, with its Exif block),
// read from the file's first bytes without the image library: the same answer the library's
// loader gives, at a fraction of its cost. None for anything else, and for anything the loader
// might read otherwise, refuse or warn about (a damaged table, a bad checksum, stray bytes between
// markers, a header cut short, an unfamiliar chunk, marker, box or property): the caller then asks
// the library itself. `fileSize` is the size of the whole file, of which `bytes` are the first
// (all of them when it is negative). Reads inside `bytes`, and a HEIF's Exif block that lies past
// them through `more` (the bytes at an offset of the file, fewer when it cannot).
using MoreBytes = std::function<QByteArray(qint64 offset, qsizetype length)>;
std::optional<Header> readContainerHeader(QByteArrayView bytes, qint64 fileSize = -1, const MoreBytes &more = {});

} // namespace Tamble::ImageLibrary
