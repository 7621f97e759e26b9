#include "finder-extension/image_source_types.h"

#include "platform/uniform_type.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <mutex>

namespace Tamble {
namespace {

// The loaders the program decodes with; libvips' others are never used for a source, so a file
// only they could read is no image to the program either.
constexpr const char *kLoaders[] = {"jpegload", "pngload", "gifload", "webpload", "tiffload", "heifload"};

bool hasHeifDecoder(const QString &suffix)
{
    if (suffix == QLatin1String("avif"))
        return heif_have_decoder_for_format(heif_compression_AV1) != 0;
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif"))
        return heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    return true;
}

QSet<QString> loaderSuffixes()
{
    QSet<QString> suffixes;
    if (VIPS_INIT("tamble-finder-sync") != 0) {
        vips_error_clear();
        return suffixes;
    }
    vips_block_untrusted_set(TRUE);
    heif_init(nullptr);
    for (const char *nickname : kLoaders) {
        const GType type = vips_type_find("VipsOperation", nickname);
        if (!type)
            continue;
        auto *klass = static_cast<VipsObjectClass *>(g_type_class_ref(type));
        const bool blocked = reinterpret_cast<VipsOperationClass *>(klass)->flags & VIPS_OPERATION_BLOCKED;
        const char **suffs = reinterpret_cast<VipsForeignClass *>(klass)->suffs;
        for (; !blocked && suffs && *suffs; ++suffs) {
            QString text = QString::fromUtf8(*suffs).toLower();
            if (text.startsWith(u'.'))
                text.remove(0, 1);
            if (!text.isEmpty() && hasHeifDecoder(text))
                suffixes.insert(text);
        }
        g_type_class_unref(klass);
    }
    return suffixes;
}

} // namespace

const QSet<QString> &imageSourceTypeIdentifiers()
{
    static const QSet<QString> identifiers = [] {
        QSet<QString> out;
        for (const QString &suffix : loaderSuffixes()) {
            if (const auto type = UTType::fromFilenameExtension(suffix, UTType::image()))
                out.insert(type->identifier());
        }
        out.insert(UTType::rawImage().identifier());
        return out;
    }();
    return identifiers;
}

} // namespace Tamble
