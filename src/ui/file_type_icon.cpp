#include "ui/file_type_icon.h"

#include "platform/uniform_type.h"
#include "ui/symbol_glyph.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QQuickWindow>
#include <QtQml/QQmlEngine>

#include <vector>

namespace Tamble {

namespace IconCache {

namespace {

struct Entry
{
    Key key;
    QIcon icon;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> cache;
    return cache;
}

QIcon svgIcon(const QString &resource)
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(Symbols::render(resource, QSize(side, side), std::nullopt)));
    return icon;
}

QIcon themeIcon(const QStringList &names)
{
    for (const QString &name : names) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

QStringList mimeIconNames(const QString &mimeName)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
    if (!mime.isValid())
        return {};
    return {mime.iconName(), mime.genericIconName()};
}

QIcon dataIcon()
{
    const QIcon icon = themeIcon({QStringLiteral("application-octet-stream"), QStringLiteral("unknown")});
    return icon.isNull() ? fallbackIcon(Unknown{false}) : icon;
}

} // namespace

Key key(const FileTypeIconKind &kind)
{
    const auto *file = std::get_if<FileTypeIconKind::File>(&kind.value);
    if (!file)
        return Folder{};
    // The part after the last dot; a dot that opens the name (".profile") starts no extension.
    const qsizetype dot = file->name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot <= 0 ? QString() : file->name.mid(dot + 1).toLower();
    if (extension.isEmpty())
        return Unknown{file->isPackage};
    return FileExtension{extension};
}

QIcon fallbackIcon(const Key &key)
{
    static const QIcon generic = svgIcon(QStringLiteral(":/tamble/symbols/file.generic.svg"));
    static const QIcon package = svgIcon(QStringLiteral(":/tamble/symbols/file.package.svg"));
    static const QIcon folder = svgIcon(QStringLiteral(":/tamble/symbols/file.folder.svg"));
    if (std::holds_alternative<Folder>(key))
        return folder;
    if (const auto *unknown = std::get_if<Unknown>(&key); unknown && unknown->isPackage)
        return package;
    return generic;
}

QIcon icon(const Key &key)
{
    if (const auto *extension = std::get_if<FileExtension>(&key)) {
        const auto type = UTType::fromFilenameExtension(extension->extension, UTType::data());
        if (!type || type->isDynamic())
            return dataIcon();
        QStringList names;
        for (const QString &mime : type->mimeTypes())
            names += mimeIconNames(mime);
        const QIcon found = themeIcon(names);
        return found.isNull() ? dataIcon() : found;
    }
    if (const auto *unknown = std::get_if<Unknown>(&key)) {
        if (!unknown->isPackage)
            return dataIcon();
        const QIcon found = themeIcon({QStringLiteral("package-x-generic")});
        return found.isNull() ? fallbackIcon(key) : found;
    }
    const QIcon found = themeIcon({QStringLiteral("folder")});
    return found.isNull() ? fallbackIcon(key) : found;
}

QIcon cachedIcon(const FileTypeIconKind &kind)
{
    const Key wanted = key(kind);
    for (const Entry &entry : entries()) {
        if (entry.key == wanted)
            return entry.icon;
    }
    entries().push_back({wanted, icon(wanted)});
    return entries().back().icon;
}

} // namespace IconCache

FileTypeIcon::FileTypeIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_side, m_side);
}

FileTypeIconKind FileTypeIcon::kind() const
{
    if (m_folder)
        return {FileTypeIconKind::Folder{}};
    return {FileTypeIconKind::File{m_fileName, m_isPackage}};
}

void FileTypeIcon::setFileName(const QString &name)
{
    if (m_fileName == name)
        return;
    m_fileName = name;
    update();
    Q_EMIT kindChanged();
}

void FileTypeIcon::setIsPackage(bool isPackage)
{
    if (m_isPackage == isPackage)
        return;
    m_isPackage = isPackage;
    update();
    Q_EMIT kindChanged();
}

void FileTypeIcon::setFolder(bool folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    update();
    Q_EMIT kindChanged();
}

void FileTypeIcon::setSide(qreal side)
{
    if (qFuzzyCompare(m_side, side))
        return;
    m_side = side;
    setImplicitSize(side, side);
    update();
    Q_EMIT sideChanged();
}

void FileTypeIcon::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRectF target((width() - m_side) / 2, (height() - m_side) / 2, m_side, m_side);
    const QSize pixels(qCeil(m_side * ratio), qCeil(m_side * ratio));
    const QPixmap pixmap = IconCache::cachedIcon(kind()).pixmap(pixels);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the square whatever size the theme had.
    painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

} // namespace Tamble
