#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// One row's share of a card drawn row by row: only the first slice rounds and closes the top,
// only the last the bottom, and the slices between draw just their side edges, so stacked slices
// read as one card outlined once. The outline is the palette's hairline.
//
// A slice between the first and the last is three rectangles of the scene graph: a list of
// hundreds of rows keeps no picture of each (a painted row held two row-sized images, its own and
// the graphics driver's copy). A rounded slice is rectangles too, with a small picture of each
// rounded corner.
class CardSlice : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isTop READ isTop WRITE setIsTop NOTIFY shapeChanged)
    Q_PROPERTY(bool isBottom READ isBottom WRITE setIsBottom NOTIFY shapeChanged)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)

public:
    explicit CardSlice(QQuickItem *parent = nullptr);

    // The fill: the rectangle with its top corners rounded for a top slice, its bottom corners
    // for a bottom one.
    static QPainterPath fillPath(const QRectF &rect, bool isTop, bool isBottom, qreal radius);
    // The open outline, kept 0.5 inside the drawn sides so a centred 1-pt line stays in bounds.
    static QPainterPath outlinePath(const QRectF &rect, bool isTop, bool isBottom, qreal radius);

    bool isTop() const { return m_isTop; }
    void setIsTop(bool isTop);
    bool isBottom() const { return m_isBottom; }
    void setIsBottom(bool isBottom);
    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // Whether the slice shows painted pictures (of its rounded corners): only a rounded one does.
    bool isPainted() const { return m_isTop || m_isBottom; }
    // Draws the whole slice at the item's size: what its nodes show together.
    void paint(QPainter *painter) const;

Q_SIGNALS:
    void shapeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    bool m_isTop = false;
    bool m_isBottom = false;
    QColor m_fill = Qt::white;
    qreal m_radius = 10;
};

// What lies past a card's rounded corners, drawn over the card's content so that the content is cut
// at the corners. The scene graph clips only to rectangles here (Qt Quick's software renderer, and
// windows drawn without a stencil buffer), so the corners are covered in the colour behind the card
// instead. Each corner is a small picture shared by every card of the window with the same corners.
class CardCorners : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)

public:
    explicit CardCorners(QQuickItem *parent = nullptr);

    // One corner's picture, `pixels` square: `color` outside the arc of radius `pixels`, clear
    // inside. `corner` counts clockwise from the top left.
    static QImage cornerPicture(int pixels, int corner, const QColor &color);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

Q_SIGNALS:
    void shapeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QColor m_color = Qt::white;
    qreal m_radius = 10;
};

// A soft shadow cast by a rounded rectangle. The item covers the shape plus room for the blur
// and offset (`margin` on every side); the shape itself is the item inset by `margin`, and the
// shadow shows only around it, so that it can lie over what the shape's corners cover.
class ShadowBox : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
    Q_PROPERTY(qreal margin READ margin NOTIFY shadowChanged)

public:
    explicit ShadowBox(QQuickItem *parent = nullptr);

    // The shadow of a shape of `size` (pixels) with corner radius, blur and offset, drawn into an
    // image `margin` larger on every side, clear where the shape itself lies.
    static QImage render(QSizeF shape, qreal radius, qreal blur, QPointF offset, qreal margin, const QColor &color);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    qreal offsetX() const { return m_offset.x(); }
    void setOffsetX(qreal x);
    qreal offsetY() const { return m_offset.y(); }
    void setOffsetY(qreal y);
    qreal margin() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shadowChanged();

private:
    QColor m_color = QColor(0, 0, 0, 46);
    qreal m_radius = 14;
    qreal m_blur = 20;
    QPointF m_offset{0, 8};
};

} // namespace Tamble
