/*
 * Keeps one process-wide object in step with Qt's accessibility activation: an observer passes
 * each change to setActive, which stores it and signals only a real change.
 */
#include "mainwindow/accessibility_state.h"

#include <QAccessible>
#include <QQmlEngine>

namespace Tamble {

namespace {

class Observer : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override { AccessibilityState::shared().setActive(active); }
};

} // namespace

AccessibilityState &AccessibilityState::shared()
{
    static AccessibilityState *instance = [] {
        auto *state = new AccessibilityState;
        static Observer observer;
        QAccessible::installActivationObserver(&observer);
        state->m_active = QAccessible::isActive();
        return state;
    }();
    return *instance;
}

AccessibilityState *AccessibilityState::create(QQmlEngine *, QJSEngine *)
{
    AccessibilityState *state = &shared();
    // Without this the QML engine could take ownership of the singleton and delete it with itself,
    // leaving shared() returning a dead object.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

AccessibilityState::AccessibilityState(QObject *parent) : QObject(parent) {}

void AccessibilityState::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT isActiveChanged();
}

} // namespace Tamble
