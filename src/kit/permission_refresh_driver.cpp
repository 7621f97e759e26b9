/*
 * Calls a refresh action when the first hold is taken, then on a timer and at each activation,
 * until the last hold goes. A process-wide object turns the graphical application's state changes
 * into two signals, and an observer owned by the driver passes activations on while a hold exists.
 * The process-wide object connects only if the graphical application exists at its first use, so
 * that use must come after the application's creation.
 */
#include "kit/permission_refresh_driver.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cmath>

namespace LarkmoorKit {

ApplicationActivation &ApplicationActivation::shared()
{
    static ApplicationActivation *activation = [] {
        auto *instance = new ApplicationActivation;
        if (auto *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *activation;
}

ApplicationActivation::ApplicationActivation()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Starting from the present state lets the first leave be reported even when the
        // application was active before this object existed.
        m_wasActive = app->applicationState() == Qt::ApplicationActive;
        // Inactive, then hidden or suspended, is one leave.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool active = state == Qt::ApplicationActive;
            if (active)
                Q_EMIT becameActive();
            else if (m_wasActive)
                Q_EMIT resignedActive();
            m_wasActive = active;
        });
    }
}

AppActiveRefreshObserver::AppActiveRefreshObserver(std::function<void()> handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&ApplicationActivation::shared(), &ApplicationActivation::becameActive, this, [this] {
        // A later turn; an observer gone by then runs nothing.
        QMetaObject::invokeMethod(this, [this] { m_handler(); }, Qt::QueuedConnection);
    });
}

PermissionRefreshDriver::PermissionRefreshDriver(double intervalSeconds, std::function<void()> onRefresh, QObject *parent)
    : QObject(parent), m_interval(intervalSeconds), m_onRefresh(std::move(onRefresh))
{
}

void PermissionRefreshDriver::acquire()
{
    if (m_acquisitions++ > 0)
        return;
    m_onRefresh();
    auto *timer = new QTimer(this);
    timer->setInterval(int(std::lround(m_interval * 1000.0)));
    connect(timer, &QTimer::timeout, this, [this] { m_onRefresh(); });
    timer->start();
    m_timer = timer;
    m_foregroundRefresher = std::make_unique<AppActiveRefreshObserver>([this] { m_onRefresh(); });
}

void PermissionRefreshDriver::release()
{
    m_acquisitions = std::max(m_acquisitions - 1, 0);
    if (m_acquisitions > 0)
        return;
    if (m_timer) {
        m_timer->stop();
        // The refresh action may call `release` from inside this timer's own timeout, so deletion
        // waits for the event loop.
        m_timer->deleteLater();
    }
    m_timer = nullptr;
    m_foregroundRefresher.reset();
}

} // namespace LarkmoorKit
