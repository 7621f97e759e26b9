#pragma once
// Finds and drives the items of a QML window offscreen.

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace Tamble::SettingsTesting {

// The first item of that objectName in the window, through the visual tree (where repeated and
// loaded items live) and each item's own children.
inline QQuickItem *findItem(QWindow *window, const QString &objectName)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return nullptr;
    std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = search(child))
                return found;
        }
        return item->findChild<QQuickItem *>(objectName, Qt::FindDirectChildrenOnly);
    };
    return search(quick->contentItem());
}

// Whether the item and all its ancestors are visible.
inline bool isShown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Lets the window draw until its layouts have settled: wrapped texts change their heights only
// after a frame, and their layouts move their items on the next.
inline void settle(QWindow *window)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return;
    for (int frame = 0; frame < 3; ++frame) {
        QSignalSpy drawn(quick, &QQuickWindow::afterRendering);
        quick->update();
        drawn.wait(1000);
    }
}

// A left click in the middle of a visible item, once the window has settled.
inline void clickItem(QWindow *window, QQuickItem *item)
{
    settle(window);
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

} // namespace Tamble::SettingsTesting
