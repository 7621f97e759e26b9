#include "queue/queue_task.h"

#include <QCoreApplication>

namespace Tamble {

void postToMainThread(std::function<void()> work)
{
    // The hop goes through the application object, which outlives everything the work touches.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

void postToMainThread(const QPointer<QObject> &guard, std::function<void()> work)
{
    // Whether the object still exists is asked on the main thread, where it lives.
    postToMainThread([guard, work = std::move(work)] {
        if (guard)
            work();
    });
}

void QueueTask::whenFinished(QObject *context, std::function<void()> then)
{
    Waiter waiter{context, context != nullptr, std::move(then)};
    if (!m_finished) {
        m_waiters.append(std::move(waiter));
        return;
    }
    if (waiter.hasContext)
        postToMainThread(waiter.context, std::move(waiter.then));
    else
        postToMainThread(std::move(waiter.then));
}

void QueueTask::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter &waiter : waiters) {
        if (waiter.hasContext)
            postToMainThread(waiter.context, waiter.then);
        else
            postToMainThread(waiter.then);
    }
}

} // namespace Tamble
