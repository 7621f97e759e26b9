#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <stop_token>

namespace Tamble {

// A handle on one piece of the queue's long work (a scan, a planning pass, a run, a pack): it can
// be asked to stop, and others can wait for its end. The work reads the stop token on its own
// thread; everything else happens on the main thread.
class QueueTask
{
public:
    static std::shared_ptr<QueueTask> make() { return std::make_shared<QueueTask>(); }

    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    std::stop_token stopToken() const { return m_stop.get_token(); }

    bool isFinished() const { return m_finished; }
    // Calls `then` on the main thread once the task has ended, on a later turn of the event loop
    // (also when it has ended already); nothing once `context` is gone.
    void whenFinished(QObject *context, std::function<void()> then);
    // The work has ended: the waiters are called.
    void finish();

private:
    struct Waiter
    {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> then;
    };

    std::stop_source m_stop;
    bool m_finished = false;
    QList<Waiter> m_waiters;
};

using QueueTaskHandle = std::shared_ptr<QueueTask>;

// Runs `work` on the main thread on a later turn of the event loop. Safe from any thread.
void postToMainThread(std::function<void()> work);
// The same, dropped when the guarded object is gone by then. Make the guard on the main thread.
void postToMainThread(const QPointer<QObject> &guard, std::function<void()> work);

} // namespace Tamble
