/*
 * Draws the parts of a card for Qt Quick: slices that stack into one outlined card, corner pieces
 * of a plain colour that make square contents look rounded, and a blurred shadow around a shape.
 * The setters here compare first and then emit one change signal per class, which the constructor
 * ties to update(); a size change schedules an update too. For the slice and the corners, Qt Quick
 * then calls updatePaintNode, which turns the current fields into scene graph nodes. A slice
 * paints pictures for its rounded ends alone and uses rectangles elsewhere, while the shadow is
 * rendered whole into an image on each paint.
 */
#include "ui/card_shapes.h"

#include "ui/palette.h"
#include "ui/shared_textures.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <cmath>

namespace Tamble {

namespace {

// A quarter circle from the current point, drawn as the arc that meets both edges of a corner.
void corner(QPainterPath &path, const QRectF &box, qreal start)
{
    // With radius 0 the box shrinks to the corner point itself, so a line to its centre gives a
    // square corner.
    if (box.width() <= 0) {
        path.lineTo(box.center());
        return;
    }
    // Qt counts angles counter-clockwise from three o'clock, so -90 turns clockwise: a start of
    // 180 runs from the left edge to the top one.
    path.arcTo(box, start, -90);
}

} // namespace

CardSlice::CardSlice(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAntialiasing(true);
    // The hairline colour is read while nodes are built, so a change of appearance needs new nodes
    // although no property of the slice changed.
    connect(&Palette::shared(), &Palette::appearanceChanged, this, [this] { update(); });
    connect(this, &CardSlice::shapeChanged, this, [this] { update(); });
}

// Runs clockwise from the top left. An end that is not the card's own keeps square corners, so
// neighbouring slices meet without a notch.
QPainterPath CardSlice::fillPath(const QRectF &rect, bool isTop, bool isBottom, qreal radius)
{
    // Keeps two arcs on one side from overlapping: a slice of 100 by 30 with radius 20 gets 15. A
    // negative radius counts as 0.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    const qreal rt = isTop ? r : 0;
    const qreal rb = isBottom ? r : 0;
    QPainterPath path;
    path.moveTo(rect.left() + rt, rect.top());
    path.lineTo(rect.right() - rt, rect.top());
    if (rt > 0)
        path.arcTo(QRectF(rect.right() - 2 * rt, rect.top(), 2 * rt, 2 * rt), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - rb);
    if (rb > 0)
        path.arcTo(QRectF(rect.right() - 2 * rb, rect.bottom() - 2 * rb, 2 * rb, 2 * rb), 0, -90);
    path.lineTo(rect.left() + rb, rect.bottom());
    if (rb > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * rb, 2 * rb, 2 * rb), 270, -90);
    path.lineTo(rect.left(), rect.top() + rt);
    if (rt > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * rt, 2 * rt), 180, -90);
    path.closeSubpath();
    return path;
}

// The stroke's centre line, from the foot of the left side over the top to the right side. It
// stays open where another slice joins, so no line crosses the card there. With a bottom end the
// last arc comes back to the starting point.
QPainterPath CardSlice::outlinePath(const QRectF &rect, bool isTop, bool isBottom, qreal radius)
{
    // Half a point inside the edge, a pen one point wide stays within the slice: at 100 wide the
    // sides run at 0.5 and 99.5 and cover 0 to 1 and 99 to 100.
    const QRectF b = rect.adjusted(0.5, 0, -0.5, 0);
    const qreal r = std::max<qreal>(0, radius);
    // Only an end that has a line is moved in; at a join the sides run to the very edge, so they
    // meet those of the next slice.
    const qreal top = b.top() + (isTop ? 0.5 : 0);
    const qreal bottom = isBottom ? b.bottom() - 0.5 : b.bottom();
    const qreal rb = isBottom ? r : 0;
    const qreal rt = isTop ? r : 0;
    QPainterPath path;
    path.moveTo(b.left(), bottom - rb);
    path.lineTo(b.left(), top + rt);
    if (isTop) {
        corner(path, QRectF(b.left(), top, 2 * r, 2 * r), 180);
        path.lineTo(b.right() - r, top);
        corner(path, QRectF(b.right() - 2 * r, top, 2 * r, 2 * r), 90);
    } else {
        // Starts a second, separate line for the right side; a lineTo here would draw across the
        // join.
        path.moveTo(b.right(), top);
    }
    path.lineTo(b.right(), bottom - rb);
    if (isBottom) {
        corner(path, QRectF(b.right() - 2 * r, bottom - 2 * r, 2 * r, 2 * r), 0);
        path.lineTo(b.left() + r, bottom);
        corner(path, QRectF(b.left(), bottom - 2 * r, 2 * r, 2 * r), 270);
    }
    return path;
}

void CardSlice::setIsTop(bool isTop)
{
    if (m_isTop == isTop)
        return;
    m_isTop = isTop;
    Q_EMIT shapeChanged();
}

void CardSlice::setIsBottom(bool isBottom)
{
    if (m_isBottom == isBottom)
        return;
    m_isBottom = isBottom;
    Q_EMIT shapeChanged();
}

void CardSlice::setFill(const QColor &fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    Q_EMIT shapeChanged();
}

void CardSlice::setRadius(qreal radius)
{
    // The comparison is relative, so a radius of 0 equals nothing but 0, and any step away from it
    // counts as a change.
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT shapeChanged();
}

// Draws the whole slice in item units. The picture lambda in updatePaintNode calls it with a
// shifted and scaled painter to get one part of it.
void CardSlice::paint(QPainter *painter) const
{
    const QRectF bounds(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(fillPath(bounds, m_isTop, m_isBottom, m_radius), m_fill);
    // Flat caps end the side lines exactly at a join instead of reaching past it.
    QPen pen(Palette::shared().hairlineColor(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->strokePath(outlinePath(bounds, m_isTop, m_isBottom, m_radius), pen);
}

void CardSlice::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Nodes are in the item's own coordinates, so a mere move needs no new ones.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Ends in one of four ways: no node for an empty slice, one band for an unpainted one, a single
// picture for a rounded slice too small to divide, or else bands with corner pictures.
QSGNode *CardSlice::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // The node's kind follows the shape: rebuilt whenever anything changed, which is rare.
    delete old;
    QQuickWindow *shown = window();
    if (!shown || width() <= 0 || height() <= 0)
        return nullptr;
    const QColor hairline = Palette::shared().hairlineColor();
    auto rectangle = [shown](const QRectF &rect, const QColor &color) {
        QSGRectangleNode *node = shown->createRectangleNode();
        node->setRect(rect);
        node->setColor(color);
        return node;
    };
    // The fill of a band across the slice, then the hairline down each side, one point wide inside
    // the edge: what the painted outline, 0.5 inside the edge, covers.
    auto sides = [&](const QRectF &band) {
        QSGNode *node = rectangle(band, m_fill);
        // In a band narrower than 2 the two lines share the width instead of overlapping: 1.2 wide
        // gives 0.6 each.
        const qreal line = std::min<qreal>(1, band.width() / 2);
        node->appendChildNode(rectangle(QRectF(band.left(), band.top(), line, band.height()), hairline));
        node->appendChildNode(rectangle(QRectF(band.right() - line, band.top(), line, band.height()), hairline));
        return node;
    };
    if (!isPainted())
        return sides(QRectF(0, 0, width(), height()));

    // A rounded slice: only its corners are pictures, each the pixels the whole slice painted at
    // once has there; the rest is rectangles. Painted whole, a header or a last row held a picture
    // as wide as the card (and the graphics driver a copy of it).
    const qreal scale = shown->effectiveDevicePixelRatio();
    // Rounded up so that a partly covered last pixel is kept: 100.3 at scale 1.5 is 150.45, so
    // 151.
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    // The part is in device pixels of the whole slice, not in item units.
    auto picture = [&](const QRect &part) {
        QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is made into a texture.
            QPainter painter(&image);
            // Shifting before scaling keeps the offset in pixels: a point p of the item lands at p
            // * scale less the part's corner.
            painter.translate(-part.topLeft());
            painter.scale(scale, scale);
            paint(&painter);
        }
        QSGImageNode *node = shown->createImageNode();
        node->setTexture(shown->createTextureFromImage(image));
        // The texture goes with its node, which the next update deletes.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // Back in item units, so that one pixel of the picture covers one device pixel.
        node->setRect(QRectF(part.x() / scale, part.y() / scale, part.width() / scale, part.height() / scale));
        return node;
    };
    // A corner holds the arcs of the fill and of the outline, with room for the outline's width.
    const int corner = int(std::ceil((std::max<qreal>(0, m_radius) + 2) * scale));
    const int topBand = m_isTop ? corner : 0;
    const int bottomBand = m_isBottom ? corner : 0;
    // Corner pictures would overlap here: with corners of 24, a slice 40 pixels wide is less than
    // 48 and is painted as one picture.
    if (pixels.width() < 2 * corner || pixels.height() < topBand + bottomBand)
        return picture(QRect(QPoint(0, 0), pixels));

    QSGNode *node = new QSGNode;
    const qreal bodyTop = topBand / scale;
    // Above a rounded end the body stops at the pixel row where the corner pictures start;
    // otherwise it runs to the item's exact height, without the rounding up in pixels.
    const qreal bodyBottom = m_isBottom ? (pixels.height() - bottomBand) / scale : height();
    // The bands at the ends can use up the whole height, which leaves no body.
    if (bodyBottom > bodyTop)
        node->appendChildNode(sides(QRectF(0, bodyTop, width(), bodyBottom - bodyTop)));
    // Between the corners a rounded end is its fill with the outline's straight part along the edge.
    const qreal between = corner / scale;
    // Both edges come from whole pixels, so the band meets the pictures: 300 wide at scale 2 with
    // corners of 24 gives (600 - 24) / 2 - 12 = 276, and 12 + 276 + 12 is 300.
    const qreal betweenWidth = (pixels.width() - corner) / scale - between;
    if (m_isTop) {
        QSGNode *band = rectangle(QRectF(between, 0, betweenWidth, bodyTop), m_fill);
        band->appendChildNode(rectangle(QRectF(between, 0, betweenWidth, 1), hairline));
        node->appendChildNode(band);
        node->appendChildNode(picture(QRect(0, 0, corner, corner)));
        node->appendChildNode(picture(QRect(pixels.width() - corner, 0, corner, corner)));
    }
    if (m_isBottom) {
        QSGNode *band = rectangle(QRectF(between, bodyBottom, betweenWidth, height() - bodyBottom), m_fill);
        band->appendChildNode(rectangle(QRectF(between, height() - 1, betweenWidth, 1), hairline));
        node->appendChildNode(band);
        const int top = pixels.height() - corner;
        node->appendChildNode(picture(QRect(0, top, corner, corner)));
        node->appendChildNode(picture(QRect(pixels.width() - corner, top, corner, corner)));
    }
    return node;
}

CardCorners::CardCorners(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &CardCorners::shapeChanged, this, [this] { update(); });
}

// A square of the colour with a quarter disc erased, which leaves the sliver outside the arc.
// Corners count clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
// left. updatePaintNode places them by the same numbers.
QImage CardCorners::cornerPicture(int pixels, int corner, const QColor &color)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clear erases by coverage, so the brush's colour does not matter and the smoothed arc leaves
    // partly transparent pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The circle whose quarter rounds this corner: its centre is the picture's inner corner.
    const bool right = corner == 1 || corner == 2;
    const bool bottom = corner == 2 || corner == 3;
    // For 20 pixels and corner 2 the box is (-20, -20, 40, 40), centred on the picture's top left.
    painter.drawEllipse(QRectF(right ? -pixels : 0, bottom ? -pixels : 0, 2 * pixels, 2 * pixels));
    return image;
}

void CardCorners::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT shapeChanged();
}

void CardCorners::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT shapeChanged();
}

void CardCorners::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Unlike a slice, this keeps its node between updates and only gives the four children new
// pictures and places.
QSGNode *CardCorners::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *shown = window();
    // A corner's arc can be no larger than half the card's side, as the card's own rounding.
    const qreal radius = std::min({m_radius, width() / 2, height() / 2});
    if (!shown || radius <= 0 || m_color.alpha() == 0) {
        delete old;
        return nullptr;
    }
    QSGNode *node = old;
    if (!node) {
        // The children are made once, in corner order; the loop below takes a child's position as
        // its corner number.
        node = new QSGNode;
        for (int corner = 0; corner < 4; ++corner)
            node->appendChildNode(new SharedTextureNode(shown));
    }
    const int pixels = int(std::ceil(radius * shown->effectiveDevicePixelRatio()));
    const QColor color = m_color;
    int corner = 0;
    for (QSGNode *child = node->firstChild(); child; child = child->nextSibling(), ++corner) {
        const bool right = corner == 1 || corner == 2;
        const bool bottom = corner == 2 || corner == 3;
        const QRectF place(right ? width() - radius : 0, bottom ? height() - radius : 0, radius, radius);
        // The key holds the three things cornerPicture depends on, so anything new that alters the
        // picture must join it. The lambda refers to locals of this function and must not be kept
        // beyond the call.
        static_cast<SharedTextureNode *>(child)->show(
            {QStringLiteral("card.corner.%1").arg(corner), QSize(pixels, pixels), color.rgba()}, place,
            [&] { return cornerPicture(pixels, corner, color); });
    }
    return node;
}

ShadowBox::ShadowBox(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ShadowBox::shadowChanged, this, [this] { update(); });
}

namespace {

// Three passes of a box blur over the alpha of a premultiplied single-colour image come close to
// a Gaussian of the same radius.
void blurAlpha(QImage &image, int radius)
{
    // Below 1 the shape stays sharp.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = qAlpha(line[x]);
    }
    std::vector<int> scratch(alpha.size());
    // An odd width keeps the box centred on its pixel, so the blur does not shift the shape.
    const int box = 2 * radius + 1;
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int l = 0; l < lines; ++l) {
            // These two map a position along a row or a column, so one loop serves both
            // directions.
            auto at = [&](int i) -> int & {
                return horizontal ? alpha[size_t(l) * w + i] : alpha[size_t(i) * w + l];
            };
            auto out = [&](int i) -> int & {
                return horizontal ? scratch[size_t(l) * w + i] : scratch[size_t(i) * w + l];
            };
            // The sum for the first pixel; positions outside the line take the value of its
            // nearest end.
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                out(i) = sum / box;
                sum += at(std::min(i + radius + 1, length - 1)) - at(std::max(i - radius, 0));
            }
        }
        // The result becomes the next pass's input, so an even and an odd pass need no copy.
        alpha.swap(scratch);
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = alpha[size_t(y) * w + x];
            const QRgb c = line[x];
            // At least 1, as a pixel that was fully transparent before the blur would otherwise
            // divide by zero.
            const int full = std::max(qAlpha(c), 1);
            // The colour is one colour throughout: scale its premultiplied channels to the new alpha.
            line[x] = qRgba(qRed(c) * a / full, qGreen(c) * a / full, qBlue(c) * a / full, a);
        }
    }
}

} // namespace

// Draws the shape moved by the offset, blurs it, applies the colour's alpha, then cuts out the
// unmoved shape, so nothing of the shadow shows through a translucent card above it. An empty size
// gives a null image.
QImage ShadowBox::render(QSizeF shape, qreal radius, qreal blur, QPointF offset, qreal margin, const QColor &color)
{
    const QSize size(qCeil(shape.width() + 2 * margin), qCeil(shape.height() + 2 * margin));
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor opaque = color;
        // Blurring at full alpha keeps all 256 steps of the falloff; the colour's own alpha comes
        // in when the result is drawn into the second image.
        opaque.setAlpha(255);
        painter.setBrush(opaque);
        painter.drawRoundedRect(QRectF(QPointF(margin, margin) + offset, shape), radius, radius);
    }
    // A blur radius is about twice the standard deviation; one box pass spans its width.
    blurAlpha(image, qRound(blur / 2));
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setOpacity(color.alphaF());
    painter.drawImage(0, 0, image);
    // Back to full opacity, or the cut below would erase only in part.
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(QPointF(margin, margin), shape), radius, radius);
    return tinted;
}

void ShadowBox::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT shadowChanged();
}

void ShadowBox::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT shadowChanged();
}

// A larger blur also widens margin(), and paint takes the shape from the item's size less its
// margins, so the item has to grow with it for the shape to keep its size.
void ShadowBox::setBlur(qreal blur)
{
    if (qFuzzyCompare(m_blur, blur))
        return;
    m_blur = blur;
    Q_EMIT shadowChanged();
}

void ShadowBox::setOffsetX(qreal x)
{
    if (qFuzzyCompare(m_offset.x(), x))
        return;
    m_offset.setX(x);
    Q_EMIT shadowChanged();
}

void ShadowBox::setOffsetY(qreal y)
{
    if (qFuzzyCompare(m_offset.y(), y))
        return;
    m_offset.setY(y);
    Q_EMIT shadowChanged();
}

// Room on each side for the shadow to fade out: three box passes of about half the blur each reach
// about 1.5 times the blur, and the offset moves that further. Blur 12 with an offset of 4 down
// gives 18 + 4 = 22.
qreal ShadowBox::margin() const
{
    return std::ceil(m_blur * 1.5 + std::max(std::abs(m_offset.x()), std::abs(m_offset.y())));
}

void ShadowBox::paint(QPainter *painter)
{
    if (m_color.alpha() == 0)
        return;
    const qreal m = margin();
    // The item covers the shape and its margins: 144 wide with a margin of 22 leaves a shape of
    // 100. An item no larger than its margins draws nothing.
    const QSizeF shape(width() - 2 * m, height() - 2 * m);
    if (shape.isEmpty())
        return;
    painter->drawImage(QPointF(0, 0), render(shape, m_radius, m_blur, m_offset, m, m_color));
}

} // namespace Tamble
