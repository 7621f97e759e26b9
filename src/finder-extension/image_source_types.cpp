#include "finder-extension/image_source_types.h"

#include "platform/uniform_type.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <dlfcn.h>

namespace Tamble {
namespace {

// The loaders the program decodes with; libvips' others are never used for a source, so a file
// only they could read is no image to the program either.
constexpr const char *kLoaders[] = {"jpegload", "pngload", "gifload", "webpload", "tiffload", "heifload"};

// libvips and libheif are opened only when the answer is not in the cache below: linked in, they
// and the hundred libraries behind them cost every menu several times the menu's own work.
constexpr const char *kVipsLibraries[] = {"libvips.so.42", "libvips.so"};
constexpr const char *kHeifLibraries[] = {"libheif.so.1", "libheif.so"};

// The form of the cached answer; a new one makes every older answer stale.
constexpr const char *kCacheForm = "2";

#ifndef TAMBLE_VIPS_LIBDIR
#define TAMBLE_VIPS_LIBDIR "/usr/lib"
#endif
#ifndef TAMBLE_HEIF_LIBDIR
#define TAMBLE_HEIF_LIBDIR TAMBLE_VIPS_LIBDIR
#endif

void *openFirst(const auto &names)
{
    for (const char *name : names) {
        if (void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    return nullptr;
}

template <typename F>
F symbol(void *handle, const char *name)
{
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

QSet<QString> loaderSuffixes()
{
    QSet<QString> suffixes;
    void *vips = openFirst(kVipsLibraries);
    void *heif = openFirst(kHeifLibraries);
    const auto vipsInit = symbol<int (*)(const char *)>(vips, "vips_init");
    const auto errorClear = symbol<void (*)()>(vips, "vips_error_clear");
    const auto blockUntrusted = symbol<void (*)(gboolean)>(vips, "vips_block_untrusted_set");
    const auto typeFind = symbol<GType (*)(const char *, const char *)>(vips, "vips_type_find");
    const auto classRef = symbol<gpointer (*)(GType)>(vips, "g_type_class_ref");
    const auto classUnref = symbol<void (*)(gpointer)>(vips, "g_type_class_unref");
    const auto heifInit = symbol<heif_error (*)(heif_init_params *)>(heif, "heif_init");
    const auto heifHasDecoder = symbol<int (*)(heif_compression_format)>(heif, "heif_have_decoder_for_format");
    if (!vipsInit || !errorClear || !blockUntrusted || !typeFind || !classRef || !classUnref)
        return suffixes;
    if (vipsInit("tamble-finder-sync") != 0) {
        errorClear();
        return suffixes;
    }
    blockUntrusted(TRUE);
    if (heifInit)
        heifInit(nullptr);
    const auto hasHeifDecoder = [&](const QString &suffix) {
        if (suffix == QLatin1String("avif"))
            return heifHasDecoder && heifHasDecoder(heif_compression_AV1) != 0;
        if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif"))
            return heifHasDecoder && heifHasDecoder(heif_compression_HEVC) != 0;
        return true;
    };
    for (const char *nickname : kLoaders) {
        const GType type = typeFind("VipsOperation", nickname);
        if (!type)
            continue;
        auto *klass = static_cast<VipsObjectClass *>(classRef(type));
        const bool blocked = reinterpret_cast<VipsOperationClass *>(klass)->flags & VIPS_OPERATION_BLOCKED;
        const char **suffs = reinterpret_cast<VipsForeignClass *>(klass)->suffs;
        for (; !blocked && suffs && *suffs; ++suffs) {
            QString text = QString::fromUtf8(*suffs).toLower();
            if (text.startsWith(u'.'))
                text.remove(0, 1);
            if (!text.isEmpty() && hasHeifDecoder(text))
                suffixes.insert(text);
        }
        classUnref(klass);
    }
    // The libraries stay loaded: libvips cannot be shut down and started again in one process.
    return suffixes;
}

QString cachePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("tamble-finder-sync/image-suffixes"));
}

// What the answer was drawn from: the loaders asked for and the libraries (with libvips' modules,
// where its HEIF loader lives) that answered. An update of any of them asks them again; nothing else
// does, so that no menu after the first pays for loading them.
QByteArray answerStamp()
{
    QByteArray stamp = kCacheForm;
    for (const char *loader : kLoaders)
        stamp += ' ' + QByteArray(loader);
    const QDir vips(QStringLiteral(TAMBLE_VIPS_LIBDIR));
    const QDir heif(QStringLiteral(TAMBLE_HEIF_LIBDIR));
    const QString modules = vips.filePath(QStringLiteral("vips-modules-%1.%2").arg(VIPS_MAJOR_VERSION).arg(VIPS_MINOR_VERSION));
    for (const QString &path : {vips.filePath(QStringLiteral("libvips.so.42")), modules,
                                QDir(modules).filePath(QStringLiteral("vips-heif.so")), heif.filePath(QStringLiteral("libheif.so.1"))}) {
        const QFileInfo info(path);
        const QString real = info.canonicalFilePath();
        stamp += ' ' + (real.isEmpty() ? path : real).toUtf8() + ':' +
                 (info.exists() ? QByteArray::number(info.size()) + ':' + QByteArray::number(info.lastModified().toMSecsSinceEpoch())
                                : QByteArray("-"));
    }
    return stamp;
}

std::optional<QSet<QString>> cachedSuffixes(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > 16384 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 2 || lines.at(0) != answerStamp())
        return std::nullopt;
    QSet<QString> suffixes;
    for (const QByteArray &suffix : lines.at(1).split(' ')) {
        if (!suffix.isEmpty())
            suffixes.insert(QString::fromUtf8(suffix));
    }
    return suffixes;
}

QSet<QString> suffixes()
{
    const QString path = cachePath();
    if (auto cached = cachedSuffixes(path))
        return *cached;
    const QSet<QString> found = loaderSuffixes();
    // An empty answer (libvips missing or failing) is not kept: the next menu asks again.
    if (!path.isEmpty() && !found.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath())) {
        QStringList sorted(found.begin(), found.end());
        sorted.sort();
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(answerStamp() + '\n' + sorted.join(u' ').toUtf8() + '\n');
            file.commit();
        }
    }
    return found;
}

} // namespace

const QSet<QString> &imageSourceTypeIdentifiers()
{
    static const QSet<QString> identifiers = [] {
        QSet<QString> out;
        for (const QString &suffix : suffixes()) {
            if (const auto type = UTType::fromFilenameExtension(suffix, UTType::image()))
                out.insert(type->identifier());
        }
        out.insert(UTType::rawImage().identifier());
        return out;
    }();
    return identifiers;
}

void prepareImageSourceTypes()
{
    imageSourceTypeIdentifiers();
}

} // namespace Tamble
