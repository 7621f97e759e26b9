#pragma once

#include "platform/uniform_type.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Tamble {

// What the image side of the program can read and write in this process. The lists are asked of
// the image libraries once, on first use, and kept; every function may be called from any thread.

// Identifiers of the image types the encoders can write: libvips' savers, plus BMP, which the
// program writes with its own small writer. WebP is not listed unless libvips has a saver for it;
// the program's own WebP encoder makes it writable regardless (see writableImageTypes()).
const QSet<QString> &writableImageTypeIdentifiers();
// Identifiers of the image types the decoders can read: libvips' loaders, plus camera raw through LibRaw.
const QSet<QString> &readableImageTypeIdentifiers();
// The readable identifiers as types (all of them are registry types).
const QList<UTType> &readableImageTypes();

// The identifier is readable, or the type conforms to a readable type.
bool isReadableImageType(const UTType &type);

// The image types offered as conversion targets, in this order: JPEG, PNG, WebP, HEIC, AVIF,
// TIFF, GIF, BMP, less the ones that cannot be written. WebP is always there.
QList<UTType> writableImageTypes();
// The same list against a given set of writable identifiers.
QList<UTType> writableImageTypes(const QSet<QString> &writableIdentifiers);

// The type an output meant to have `type` is written as, and whether that differs from `type`.
struct FallbackType
{
    UTType type;
    bool changed = false;

    bool operator==(const FallbackType &) const = default;
};
FallbackType fallbackOutputType(const UTType &type);
// The same rule against a given list of writable identifiers.
FallbackType fallbackOutputType(const UTType &type, const QSet<QString> &writableIdentifiers);

// The short label of a type: "JPEG", "PNG", "WebP", "RAW", "MP4"...
QString imageTypeLabel(const UTType &type);

// Identifiers of the lossy formats that fall back to JPEG and default to quality 90.
bool isLossyImageIdentifier(const QString &identifier);

} // namespace Tamble
