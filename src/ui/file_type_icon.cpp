#include "ui/file_type_icon.h"

#include "platform/uniform_type.h"
#include "ui/shared_textures.h"
#include "ui/symbol_glyph.h"

#include <QFileInfo>
#include <QIconEngine>
#include <QMimeDatabase>
#include <QPainter>
#include <QQuickWindow>
#include <QtQml/QQmlEngine>

#include <array>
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

// One of the program's own drawings as an icon, rendered when a size is asked for and kept by no
// one but the asker: the window asks once per kind and size and keeps the picture in a shared
// texture, and all seven sizes of three drawings rendered ahead weighed a megabyte. It draws as a
// set of the seven sizes drew: the smallest that covers the size asked for (else the largest),
// scaled down to it.
class SymbolIconEngine : public QIconEngine
{
public:
    explicit SymbolIconEngine(QString resource) : m_resource(std::move(resource)) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        int side = kSides.back();
        for (int candidate : kSides) {
            if (candidate * candidate >= size.width() * size.height()) {
                side = candidate;
                break;
            }
        }
        QImage picture = Symbols::render(m_resource, QSize(side, side), std::nullopt);
        const QSize shown = QSize(side, side).scaled(size, Qt::KeepAspectRatio).boundedTo(QSize(side, side));
        if (shown != picture.size())
            picture = picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(picture));
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return QSize(kSides.back(), kSides.back()).scaled(size, Qt::KeepAspectRatio).boundedTo(size);
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_resource); }
    QString key() const override { return QStringLiteral("tamble.symbol"); }

private:
    static constexpr std::array<int, 7> kSides{16, 24, 32, 48, 64, 128, 256};
    QString m_resource;
};

QIcon svgIcon(const QString &resource)
{
    return QIcon(new SymbolIconEngine(resource));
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

namespace {

// The name of a key among the window's shared pictures.
QString lookName(const IconCache::Key &key)
{
    if (const auto *extension = std::get_if<IconCache::FileExtension>(&key))
        return QStringLiteral("file type icon: .") + extension->extension;
    if (const auto *unknown = std::get_if<IconCache::Unknown>(&key))
        return unknown->isPackage ? QStringLiteral("file type icon: package") : QStringLiteral("file type icon: unknown");
    return QStringLiteral("file type icon: folder");
}

} // namespace

FileTypeIcon::FileTypeIcon(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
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

void FileTypeIcon::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void FileTypeIcon::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A hidden icon holds no picture (see updatePaintNode): shown again, it draws anew.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemVisibleHasChanged)
        update();
}

QSGNode *FileTypeIcon::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *shown = window();
    const qreal ratio = shown ? shown->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(m_side * ratio), qCeil(m_side * ratio));
    // The scene graph asks hidden items for their nodes too: the type icon every queue row keeps
    // hidden behind its thumbnail would otherwise look up and render its icon for nothing.
    if (!shown || !isVisible() || pixels.isEmpty()) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<SharedTextureNode *>(old);
    if (!node)
        node = new SharedTextureNode(shown);
    const FileTypeIconKind shownKind = kind();
    node->show({lookName(IconCache::key(shownKind)), pixels},
               QRectF((width() - m_side) / 2, (height() - m_side) / 2, m_side, m_side), [&] {
                   QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
                   picture.fill(Qt::transparent);
                   const QPixmap pixmap = IconCache::cachedIcon(shownKind).pixmap(pixels);
                   QPainter painter(&picture);
                   painter.setRenderHint(QPainter::SmoothPixmapTransform);
                   // Stretched to the square whatever size the theme had.
                   painter.drawPixmap(QRectF(picture.rect()), pixmap, QRectF(pixmap.rect()));
                   return picture;
               });
    return node;
}

} // namespace Tamble
