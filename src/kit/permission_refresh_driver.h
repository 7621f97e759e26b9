#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace LarkmoorKit {

// Tells when the application becomes active, and when it stops being active (the user's focus
// went to another program), following the graphical application's state.
class ApplicationActivation : public QObject
{
    Q_OBJECT
public:
    static ApplicationActivation &shared();

Q_SIGNALS:
    void becameActive();
    void resignedActive();

private:
    ApplicationActivation();

    bool m_wasActive = false;
};

// Runs a handler on a later turn of the main thread each time the application becomes active, for
// as long as the observer lives.
class AppActiveRefreshObserver : public QObject
{
    Q_OBJECT
public:
    explicit AppActiveRefreshObserver(std::function<void()> handler, QObject *parent = nullptr);

private:
    std::function<void()> m_handler;
};

// Keeps a refresh action running while anybody holds it: the first hold runs the action at once,
// starts a repeating timer and refreshes on every activation; the last release stops both.
// Main thread only.
class PermissionRefreshDriver : public QObject
{
    Q_OBJECT
public:
    PermissionRefreshDriver(double intervalSeconds, std::function<void()> onRefresh, QObject *parent = nullptr);

    void acquire();
    // Harmless without a hold.
    void release();

private:
    double m_interval;
    std::function<void()> m_onRefresh;
    QPointer<QTimer> m_timer;
    int m_acquisitions = 0;
    std::unique_ptr<AppActiveRefreshObserver> m_foregroundRefresher;
};

} // namespace LarkmoorKit
