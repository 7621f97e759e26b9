#include "ui/drop_outline.h"

#include <QPainter>
#include <QPainterPath>

namespace Tamble {

DropOutline::DropOutline(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DropOutline::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void DropOutline::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void DropOutline::paint(QPainter *painter)
{
    constexpr qreal lineWidth = 2;
    if (width() <= lineWidth || height() <= lineWidth)
        return;
    // The stroke's middle runs half a line inside the edge, so the whole line is inside the item.
    // Flat ends, mitred joins with a limit of 10: a 2D canvas's defaults.
    QPen pen(QBrush(m_color), lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({4, 3});
    pen.setMiterLimit(10);
    QPainterPath path;
    const qreal inset = lineWidth / 2;
    path.addRoundedRect(QRectF(inset, inset, width() - lineWidth, height() - lineWidth), m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->strokePath(path, pen);
}

} // namespace Tamble
