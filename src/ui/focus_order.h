#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace Tamble {

// Tab follows the order of an item's children, which a view that makes its items on demand does
// not keep in the order they are shown.
class FocusOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static FocusOrder *create(QQmlEngine *, QJSEngine *) { return new FocusOrder; }

    // Puts the children of `container` in the order of their places, top to bottom, then left to
    // right, so Tab reaches them as they read. Items of equal place keep their order.
    Q_INVOKABLE static void followPlaces(QQuickItem *container);
};

} // namespace Tamble
