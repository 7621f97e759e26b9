#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// The dashed rounded outline round a place files can be dropped (the empty window's drop card, the
// window while files are dragged over it), just inside the item's edge: 2 wide, 8 drawn and 6 left
// out, round the corners of `radius`. Painted with the same strokes a 2D canvas would make, without a canvas's
// script context and its shared texture, so a window that shows one at start draws it in its first
// frame at little cost.
class DropOutline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit DropOutline(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void radiusChanged();

private:
    QColor m_color = Qt::black;
    qreal m_radius = 0;
};

} // namespace Tamble
