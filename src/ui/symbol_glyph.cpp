#include "ui/symbol_glyph.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

#include <memory>
#include <unordered_map>

namespace Tamble {

namespace Symbols {

QString resourcePath(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = QStringLiteral(":/tamble/symbols/%1.svg").arg(name);
    return QFile::exists(path) ? path : QString();
}

QImage render(const QString &resource, QSize pixelSize, std::optional<QColor> tint)
{
    if (pixelSize.isEmpty())
        return {};
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return image;
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(QSizeF(pixelSize), Qt::KeepAspectRatio);
    const QRectF target((pixelSize.width() - drawn.width()) / 2, (pixelSize.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    if (tint) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint);
    }
    return image;
}

} // namespace Symbols

namespace {

qreal pixelRatio(const QQuickItem *item)
{
    return item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
}

void drawImage(QPainter *painter, const QRectF &target, const QImage &image)
{
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

// What makes two glyphs look the same: the drawing, its pixel size and its colour.
struct GlyphLook
{
    QString resource;
    QSize pixels;
    QRgb color;

    friend bool operator==(const GlyphLook &, const GlyphLook &) = default;
    friend size_t qHash(const GlyphLook &look, size_t seed = 0)
    {
        return qHashMulti(seed, look.resource, look.pixels.width(), look.pixels.height(), look.color);
    }
};

// The glyph textures of one window, each made once and shared by every glyph node that shows the
// same look; a texture goes with the last node showing it. Used on the thread that renders the
// window, where nodes are made and destroyed.
class GlyphTextures
{
public:
    static std::shared_ptr<GlyphTextures> of(const QQuickWindow *window, bool make)
    {
        QMutexLocker lock(&s_mutex);
        std::weak_ptr<GlyphTextures> &slot = s_windows[window];
        std::shared_ptr<GlyphTextures> textures = slot.lock();
        if (!textures && make) {
            textures = std::make_shared<GlyphTextures>();
            slot = textures;
        } else if (!textures) {
            s_windows.remove(window);
        }
        return textures;
    }

    QSGTexture *take(const GlyphLook &look, QQuickWindow *window)
    {
        Entry &entry = m_entries[look];
        if (!entry.texture) {
            const QImage image = Symbols::render(look.resource, look.pixels, QColor::fromRgba(look.color));
            // Small pictures share the scene graph's atlas.
            entry.texture.reset(window->createTextureFromImage(image, QQuickWindow::TextureCanUseAtlas));
        }
        ++entry.users;
        return entry.texture.get();
    }

    void give(const GlyphLook &look)
    {
        const auto it = m_entries.find(look);
        if (it != m_entries.end() && --it->second.users == 0)
            m_entries.erase(it);
    }

    int count() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        std::unique_ptr<QSGTexture> texture;
        int users = 0;
    };
    struct Hash
    {
        size_t operator()(const GlyphLook &look) const { return qHash(look); }
    };
    std::unordered_map<GlyphLook, Entry, Hash> m_entries;

    static inline QMutex s_mutex;
    static inline QHash<const QQuickWindow *, std::weak_ptr<GlyphTextures>> s_windows;
};

// A glyph on screen: an image node showing the shared texture of its look, held while it lives.
class GlyphNode : public QSGNode
{
public:
    GlyphNode(QQuickWindow *window, std::shared_ptr<GlyphTextures> textures)
        : m_image(window->createImageNode()), m_textures(std::move(textures))
    {
        m_image->setOwnsTexture(false);
        m_image->setFiltering(QSGTexture::Linear);
        appendChildNode(m_image);
    }

    ~GlyphNode() override
    {
        // The image node goes before the texture it shows can.
        removeChildNode(m_image);
        delete m_image;
        if (m_look)
            m_textures->give(*m_look);
    }

    void show(const GlyphLook &look, const QRectF &rect, QQuickWindow *window)
    {
        if (m_look != look) {
            QSGTexture *texture = m_textures->take(look, window);
            if (m_look)
                m_textures->give(*m_look);
            m_look = look;
            m_image->setTexture(texture);
        }
        m_image->setRect(rect);
    }

private:
    QSGImageNode *m_image;
    std::shared_ptr<GlyphTextures> m_textures;
    std::optional<GlyphLook> m_look;
};

} // namespace

SymbolGlyph::SymbolGlyph(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    updateImplicitSize();
}

int SymbolGlyph::textureCount(const QQuickWindow *window)
{
    const std::shared_ptr<GlyphTextures> textures = GlyphTextures::of(window, false);
    return textures ? textures->count() : 0;
}

void SymbolGlyph::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolGlyph::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolGlyph::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    updateImplicitSize();
    update();
    Q_EMIT fontChanged();
}

// A glyph stands as tall as the font's capitals and lower-case ascenders, square.
void SymbolGlyph::updateImplicitSize()
{
    const qreal side = std::ceil(QFontMetricsF(m_font).ascent());
    setImplicitSize(side, side);
}

void SymbolGlyph::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void SymbolGlyph::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemDevicePixelRatioHasChanged)
        update();
}

QSGNode *SymbolGlyph::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *shown = window();
    const QString resource = Symbols::resourcePath(m_name);
    const qreal side = std::min(width(), height());
    const qreal ratio = pixelRatio(this);
    const QSize pixels(qCeil(side * ratio), qCeil(side * ratio));
    if (!shown || resource.isEmpty() || pixels.isEmpty()) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<GlyphNode *>(old);
    if (!node)
        node = new GlyphNode(shown, GlyphTextures::of(shown, true));
    node->show({resource, pixels, m_color.rgba()}, QRectF((width() - side) / 2, (height() - side) / 2, side, side), shown);
    return node;
}

BrandMark::BrandMark(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Width follows the height through the glyph's aspect ratio.
    connect(this, &QQuickItem::heightChanged, this, [this] {
        const QSizeF natural = naturalSize();
        setImplicitWidth(height() * natural.width() / natural.height());
    });
    setImplicitSize(naturalSize().width(), naturalSize().height());
}

QSizeF BrandMark::naturalSize()
{
    QSvgRenderer renderer(QStringLiteral(":/tamble/symbols/brand.glyph.svg"));
    return renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF(48, 48);
}

void BrandMark::setTint(const QColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
    Q_EMIT tintChanged();
}

void BrandMark::paint(QPainter *painter)
{
    const qreal ratio = pixelRatio(this);
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    const std::optional<QColor> tint = m_tint.isValid() ? std::optional<QColor>(m_tint) : std::nullopt;
    drawImage(painter, QRectF(0, 0, width(), height()),
              Symbols::render(QStringLiteral(":/tamble/symbols/brand.glyph.svg"), pixels, tint));
}

AppIconImage::AppIconImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void AppIconImage::setSize(qreal size)
{
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    Q_EMIT sizeChanged();
}

void AppIconImage::paint(QPainter *painter)
{
    const qreal ratio = pixelRatio(this);
    const QRectF target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const QSize pixels(qCeil(m_size * ratio), qCeil(m_size * ratio));
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        drawImage(painter, target, icon.pixmap(pixels).toImage());
        return;
    }
    drawImage(painter, target, Symbols::render(QStringLiteral(":/tamble/symbols/brand.glyph.svg"), pixels, std::nullopt));
}

} // namespace Tamble
