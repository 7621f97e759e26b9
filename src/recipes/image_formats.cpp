/*
 * Turns the file suffixes ImageLibrary reports into type identifiers and answers from them which
 * image types can be read, written or offered as targets. Suffixes become identifiers first, and
 * the write side then keeps only types the pipeline encodes. Results sit in function-local
 * statics, built on first use and shared by later calls. Single-type questions try the lists
 * without HEIF where they can, so libheif is loaded only when the answer depends on it. The
 * fallback functions use the write answers to pick a replacement type.
 */
#include "recipes/image_formats.h"

#include "pipelines/image/image_library.h"

#include <algorithm>

namespace Tamble {
namespace {

// A suffix with no known image type is dropped, and two suffixes of one type leave a single
// identifier.
QSet<QString> identifiersForSuffixes(const QSet<QString> &suffixes)
{
    QSet<QString> out;
    for (const QString &suffix : suffixes) {
        if (const auto type = UTType::fromFilenameExtension(suffix, UTType::image()))
            out.insert(type->identifier());
    }
    return out;
}

// The still-image types the image pipeline has an encoder for, in the order they are offered.
const QList<UTType> &encodableTypes()
{
    static const QList<UTType> types{UTType::jpeg(), UTType::png(), UTType::webP(), UTType::heic(),
                                     UTType::avif(), UTType::tiff(), UTType::gif(), UTType::bmp()};
    return types;
}

// Identifiers that UTType does not know are skipped. The order follows the set's hashing, so
// callers must not rely on it.
QList<UTType> typesOf(const QSet<QString> &identifiers)
{
    QList<UTType> out;
    for (const QString &identifier : identifiers) {
        if (const auto type = UTType::fromIdentifier(identifier))
            out.append(*type);
    }
    return out;
}

// The identifier is one of the types, or the type conforms to one of them.
bool isAmong(const UTType &type, const QSet<QString> &identifiers, const QList<UTType> &types)
{
    // The exact lookup is cheap and settles the common case before the walk over conformances.
    if (identifiers.contains(type.identifier()))
        return true;
    return std::any_of(types.cbegin(), types.cend(), [&type](const UTType &each) { return type.conforms(each); });
}

// Whether this machine reads or writes a HEIF type is known only to libheif, which is loaded for
// it: a type that is none of them is answered without it.
bool mayBeHeif(const UTType &type)
{
    static const QSet<QString> identifiers = identifiersForSuffixes(ImageLibrary::heifSuffixes());
    static const QList<UTType> types = typesOf(identifiers);
    return isAmong(type, identifiers, types);
}

// What libvips can save and the pipeline can encode: a saver alone (JPEG 2000, FITS, ...) would
// let a job be planned that no encoder then writes. WebP and BMP are our own encoders.
QSet<QString> encodableAmong(const QSet<QString> &savedSuffixes)
{
    const QSet<QString> saved = identifiersForSuffixes(savedSuffixes);
    QSet<QString> out;
    for (const UTType &type : encodableTypes()) {
        if (type == UTType::webP() || type == UTType::bmp() || saved.contains(type.identifier()))
            out.insert(type.identifier());
    }
    return out;
}

bool isWritableImageType(const UTType &type)
{
    // Conformance only chooses which list to ask. The answer itself needs an exact identifier, so
    // a type that merely conforms to a writable one is not writable.
    if (mayBeHeif(type))
        return writableImageTypeIdentifiers().contains(type.identifier());
    static const QSet<QString> withoutHeif = encodableAmong(ImageLibrary::writableNonHeifSuffixes());
    return withoutHeif.contains(type.identifier());
}

FallbackType fallbackFor(const UTType &type, bool writable)
{
    if (writable)
        return {type, false};
    // JPEG and HEIC are tested here because the lossy list leaves them out. With no writer, AVIF
    // becomes JPEG and TIFF becomes PNG, both marked as changed.
    if (type == UTType::jpeg() || type == UTType::heic() || isLossyImageIdentifier(type.identifier()))
        return {UTType::jpeg(), true};
    return {UTType::png(), true};
}

} // namespace

const QSet<QString> &writableImageTypeIdentifiers()
{
    // Initialisation of a local static is thread-safe, and the returned reference stays valid
    // while the program runs.
    static const QSet<QString> identifiers = encodableAmong(ImageLibrary::writableSuffixes());
    return identifiers;
}

const QSet<QString> &readableImageTypeIdentifiers()
{
    static const QSet<QString> identifiers = [] {
        QSet<QString> out = identifiersForSuffixes(ImageLibrary::readableSuffixes());
        // Camera raw is added by hand because it is read through LibRaw, not a libvips loader.
        // Types conforming to it then count as readable too.
        out.insert(UTType::rawImage().identifier());
        return out;
    }();
    return identifiers;
}

const QList<UTType> &readableImageTypes()
{
    static const QList<UTType> types = typesOf(readableImageTypeIdentifiers());
    return types;
}

bool isReadableImageType(const UTType &type)
{
    static const QSet<QString> withoutHeif = [] {
        QSet<QString> out = identifiersForSuffixes(ImageLibrary::readableNonHeifSuffixes());
        out.insert(UTType::rawImage().identifier());
        return out;
    }();
    static const QList<UTType> withoutHeifTypes = typesOf(withoutHeif);
    if (isAmong(type, withoutHeif, withoutHeifTypes))
        return true;
    // Only a possible HEIF type gets this far to ask for the full list, which brings in libheif.
    return mayBeHeif(type) && isAmong(type, readableImageTypeIdentifiers(), readableImageTypes());
}

QList<UTType> writableImageTypes()
{
    return writableImageTypes(writableImageTypeIdentifiers());
}

QList<UTType> writableImageTypes(const QSet<QString> &writable)
{
    QList<UTType> out;
    // Walking the encodable types keeps the offered order and ignores identifiers the pipeline
    // cannot encode. An empty set still yields WebP alone.
    for (const UTType &type : encodableTypes()) {
        if (type == UTType::webP() || writable.contains(type.identifier()))
            out.append(type);
    }
    return out;
}

bool isLossyImageIdentifier(const QString &identifier)
{
    static const QSet<QString> lossy{QStringLiteral("public.avif"), QStringLiteral("public.heics"),
                                     QStringLiteral("public.jpeg-2000"), QStringLiteral("org.webmproject.webp")};
    return lossy.contains(identifier);
}

FallbackType fallbackOutputType(const UTType &type, const QSet<QString> &writableIdentifiers)
{
    return fallbackFor(type, type == UTType::webP() || writableIdentifiers.contains(type.identifier()));
}

FallbackType fallbackOutputType(const UTType &type)
{
    return fallbackFor(type, isWritableImageType(type));
}

QString imageTypeLabel(const UTType &type)
{
    // Tested first, since upper-casing an extension would lose the mixed case.
    if (type == UTType::webP())
        return QStringLiteral("WebP");
    if (type.conforms(UTType::rawImage()))
        return QStringLiteral("RAW");
    const QString extension = type.preferredFilenameExtension();
    if (!extension.isEmpty())
        return extension.toUpper();
    // Without an extension, the part after the last dot serves: "public.jpeg-2000" would give
    // "JPEG-2000".
    return type.identifier().section(u'.', -1).toUpper();
}

} // namespace Tamble
