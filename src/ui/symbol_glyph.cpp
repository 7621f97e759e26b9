/*
 * Renders SVG resources at device pixel size and puts them on screen by two routes. SymbolGlyph
 * hands a shared texture node its look and a callback, which draws the picture only when the
 * window has none of that look. The painted items render theirs within paint() and scale it into
 * their target. Setters store a value and ask for an update; the drawing comes later and uses the
 * values current then.
 */
#include "ui/symbol_glyph.h"

#include "ui/shared_textures.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace Tamble {

namespace Symbols {

QString resourcePath(const QString &name)
{
    // A slash is refused, so that a name stays within the one folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = QStringLiteral(":/tamble/symbols/%1.svg").arg(name);
    return QFile::exists(path) ? path : QString();
}

QImage render(const QString &resource, QSize pixelSize, std::optional<QColor> tint)
{
    // An empty size gives a null image, whereas an unreadable resource below gives a transparent
    // one of the size asked for.
    if (pixelSize.isEmpty())
        return {};
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return image;
    // A drawing of 24 by 12 in 48 by 48 pixels scales to 48 by 24 and starts 12 pixels down.
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(QSizeF(pixelSize), Qt::KeepAspectRatio);
    const QRectF target((pixelSize.width() - drawn.width()) / 2, (pixelSize.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    if (tint) {
        // SourceIn weighs the tint by the alpha already in the image, so this must follow the
        // rendering. A half-transparent tint halves that alpha too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint);
    }
    return image;
}

} // namespace Symbols

namespace {

qreal pixelRatio(const QQuickItem *item)
{
    // An item outside a window has no screen to ask and counts as unscaled.
    return item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
}

void drawImage(QPainter *painter, const QRectF &target, const QImage &image)
{
    // The image was sized in whole device pixels and may not match the target exactly, so it is
    // resampled smoothly.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace

SymbolGlyph::SymbolGlyph(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents);
    updateImplicitSize();
}

void SymbolGlyph::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
    // Also announces `known`, which is worked out from the name.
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
    // An ascent of 11.2 gives a side of 12. Only the implicit size is set, so a size given to the
    // item still wins.
    const qreal side = std::ceil(QFontMetricsF(m_font).ascent());
    setImplicitSize(side, side);
}

void SymbolGlyph::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone needs no new picture, as the node's rectangle is in the item's own coordinates.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void SymbolGlyph::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A hidden glyph holds no picture (see updatePaintNode): shown again, it draws anew.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemVisibleHasChanged)
        update();
}

// May run on the render thread, while the main thread is blocked, so the item's members can be
// read here.
QSGNode *SymbolGlyph::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *shown = window();
    const QString resource = Symbols::resourcePath(m_name);
    const qreal side = std::min(width(), height());
    const qreal ratio = pixelRatio(this);
    // A side of 15 at a ratio of 1.5 is 22.5 pixels, rounded up to 23.
    const QSize pixels(qCeil(side * ratio), qCeil(side * ratio));
    // The scene graph asks hidden items for their nodes too: a glyph in a row's hidden badge or
    // chip would otherwise render its picture and keep its texture for nothing.
    if (!shown || !isVisible() || resource.isEmpty() || pixels.isEmpty()) {
        // Destroying the node gives its texture back to the window's store. `old` may be null,
        // which delete accepts.
        delete old;
        return nullptr;
    }
    // The cast holds because this method returns no other kind of node.
    auto *node = static_cast<SharedTextureNode *>(old);
    if (!node)
        node = new SharedTextureNode(shown);
    const QColor tint = m_color;
    // The callback captures locals by reference, which works because show() calls it at once or
    // not at all and does not keep it.
    node->show({resource, pixels, tint.rgba()}, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
               [&] { return Symbols::render(resource, pixels, tint); });
    return node;
}

BrandMark::BrandMark(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Width follows the height through the glyph's aspect ratio.
    connect(this, &QQuickItem::heightChanged, this, [this] {
        // At a natural size of 60 by 40, a height of 20 gives an implicit width of 30.
        const QSizeF natural = naturalSize();
        setImplicitWidth(height() * natural.width() / natural.height());
    });
    setImplicitSize(naturalSize().width(), naturalSize().height());
}

QSizeF BrandMark::naturalSize()
{
    QSvgRenderer renderer(QStringLiteral(":/tamble/symbols/brand.glyph.svg"));
    // The square fallback keeps a usable aspect ratio when the drawing can't be read.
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
    // An unset tint is an invalid colour and becomes no tint, which leaves the drawing its own
    // colours.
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
    // An item with an explicit size keeps its geometry when the implicit size changes, so the
    // repaint is asked for here.
    update();
    Q_EMIT sizeChanged();
}

void AppIconImage::paint(QPainter *painter)
{
    const qreal ratio = pixelRatio(this);
    // A size of 64 in an item of 100 by 80 puts the square at 18, 8.
    const QRectF target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    const QSize pixels(qCeil(m_size * ratio), qCeil(m_size * ratio));
    // Read on each paint: an icon set later shows from the next repaint on.
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        // QIcon may return a smaller picture than asked for; drawing it into the target stretches
        // it to size.
        drawImage(painter, target, icon.pixmap(pixels).toImage());
        return;
    }
    drawImage(painter, target, Symbols::render(QStringLiteral(":/tamble/symbols/brand.glyph.svg"), pixels, std::nullopt));
}

} // namespace Tamble
