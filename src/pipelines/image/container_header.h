#pragma once

#include "pipelines/image/image_library.h"

#include <QByteArrayView>

#include <optional>

namespace Tamble::ImageLibrary {

// How many of a file's first bytes readContainerHeader() looks at; a header that runs on past them
// is left to the decoder.
constexpr qsizetype kContainerHeaderBytes = 64 * 1024;

// The header of a plain JPEG (baseline or progressive, 8-bit, grey or three components, no Exif
// block) or a plain PNG (still, without Exif, colour profile or compressed text), read from the
// file's first bytes without the image library: the same answer the library's loader gives, at a
// fraction of its cost. None for anything else, and for anything the loader might read otherwise,
// refuse or warn about (a damaged table, a bad checksum, stray bytes between markers, a header
// cut short, an unfamiliar chunk or marker): the caller then asks the library itself. Only ever
// reads inside `bytes`.
std::optional<Header> readContainerHeader(QByteArrayView bytes);

} // namespace Tamble::ImageLibrary
