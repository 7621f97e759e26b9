/*
 * Sorts a copy of an item's child list by position, then restacks the real children to match.
 */
#include "ui/focus_order.h"

#include <QQuickItem>

#include <algorithm>

namespace Tamble {

void FocusOrder::followPlaces(QQuickItem *container)
{
    if (!container)
        return;
    QList<QQuickItem *> items = container->childItems();
    std::stable_sort(items.begin(), items.end(), [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    if (items == container->childItems())
        return;
    // Each child goes behind one already placed, so one forward pass is enough.
    for (qsizetype i = 1; i < items.size(); ++i)
        items[i]->stackAfter(items[i - 1]);
}

} // namespace Tamble
