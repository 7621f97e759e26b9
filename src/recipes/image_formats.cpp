#include "recipes/image_formats.h"

#include "pipelines/image/image_library.h"

namespace Tamble {
namespace {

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

} // namespace

const QSet<QString> &writableImageTypeIdentifiers()
{
    // What libvips can save and the pipeline can encode: a saver alone (JPEG 2000, FITS, ...) would
    // let a job be planned that no encoder then writes. WebP and BMP are our own encoders.
    static const QSet<QString> identifiers = [] {
        const QSet<QString> saved = identifiersForSuffixes(ImageLibrary::writableSuffixes());
        QSet<QString> out;
        for (const UTType &type : encodableTypes()) {
            if (type == UTType::webP() || type == UTType::bmp() || saved.contains(type.identifier()))
                out.insert(type.identifier());
        }
        return out;
    }();
    return identifiers;
}

const QSet<QString> &readableImageTypeIdentifiers()
{
    static const QSet<QString> identifiers = [] {
        QSet<QString> out = identifiersForSuffixes(ImageLibrary::readableSuffixes());
        out.insert(UTType::rawImage().identifier());
        return out;
    }();
    return identifiers;
}

const QList<UTType> &readableImageTypes()
{
    static const QList<UTType> types = [] {
        QList<UTType> out;
        for (const QString &identifier : readableImageTypeIdentifiers()) {
            if (const auto type = UTType::fromIdentifier(identifier))
                out.append(*type);
        }
        return out;
    }();
    return types;
}

bool isReadableImageType(const UTType &type)
{
    if (readableImageTypeIdentifiers().contains(type.identifier()))
        return true;
    for (const UTType &readable : readableImageTypes()) {
        if (type.conforms(readable))
            return true;
    }
    return false;
}

QList<UTType> writableImageTypes()
{
    return writableImageTypes(writableImageTypeIdentifiers());
}

QList<UTType> writableImageTypes(const QSet<QString> &writable)
{
    QList<UTType> out;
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
    if (type == UTType::webP() || writableIdentifiers.contains(type.identifier()))
        return {type, false};
    if (type == UTType::jpeg() || type == UTType::heic() || isLossyImageIdentifier(type.identifier()))
        return {UTType::jpeg(), true};
    return {UTType::png(), true};
}

FallbackType fallbackOutputType(const UTType &type)
{
    return fallbackOutputType(type, writableImageTypeIdentifiers());
}

QString imageTypeLabel(const UTType &type)
{
    if (type == UTType::webP())
        return QStringLiteral("WebP");
    if (type.conforms(UTType::rawImage()))
        return QStringLiteral("RAW");
    const QString extension = type.preferredFilenameExtension();
    if (!extension.isEmpty())
        return extension.toUpper();
    return type.identifier().section(u'.', -1).toUpper();
}

} // namespace Tamble
