/*
 * Caches the result of a completion test and announces each reading; subscribers get the cached
 * value without the test being run, hence false before the first refresh.
 */
#include "kit/app_ui_gate.h"

namespace LarkmoorKit {

AppUIGate::AppUIGate(std::function<bool()> onboardingCompleted, QObject *parent)
    : QObject(parent), m_onboardingCompleted(std::move(onboardingCompleted))
{
}

void AppUIGate::start()
{
    refresh();
}

void AppUIGate::refresh()
{
    m_uiAllowed = m_onboardingCompleted();
    Q_EMIT uiAllowedAssigned(m_uiAllowed);
}

QMetaObject::Connection AppUIGate::subscribe(QObject *context, std::function<void(bool)> observer)
{
    // Must come before connecting, which moves the observer away.
    observer(m_uiAllowed);
    return connect(this, &AppUIGate::uiAllowedAssigned, context, std::move(observer));
}

} // namespace LarkmoorKit
