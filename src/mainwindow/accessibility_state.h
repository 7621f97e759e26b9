#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// Whether an assistive technology (a screen reader) is using the program: rows then keep their
// actions shown instead of revealing them on hover. Main thread.
class AccessibilityState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    static AccessibilityState &shared();
    static AccessibilityState *create(QQmlEngine *, QJSEngine *);

    bool isActive() const { return m_active; }
    // What the desktop's accessibility answers now, or a stand-in for tests.
    void setActive(bool active);

Q_SIGNALS:
    void isActiveChanged();

private:
    explicit AccessibilityState(QObject *parent = nullptr);
    bool m_active = false;
};

} // namespace Tamble
