#pragma once

#include <QObject>

#include <functional>

namespace LarkmoorKit {

// Whether the application's main interface may be installed: open exactly when onboarding is
// completed, as the application's test says. Closed at creation. Main thread only.
class AppUIGate : public QObject
{
    Q_OBJECT
public:
    explicit AppUIGate(std::function<bool()> onboardingCompleted, QObject *parent = nullptr);

    void start();
    void refresh();

    // Delivers the current value at once, then every value assigned, while `context` lives.
    QMetaObject::Connection subscribe(QObject *context, std::function<void(bool)> observer);

Q_SIGNALS:
    // Every assignment, also of an unchanged value; observers that want changes only drop repeats.
    void uiAllowedAssigned(bool allowed);

private:
    std::function<bool()> m_onboardingCompleted;
    bool m_uiAllowed = false;
};

} // namespace LarkmoorKit
