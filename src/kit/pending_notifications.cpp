#include "kit/pending_notifications.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <memory>

namespace LarkmoorKit::PendingNotifications {

void retractAll(PendingNotificationRetracting &center)
{
    center.removeAllPendingNotificationRequests();
}

void retractAll(PendingNotificationRetracting &center, double timeoutSeconds, std::function<void()> completion)
{
    struct ReplyLatch
    {
        bool hasFired = false;
        std::function<void()> completion;
    };
    auto latch = std::make_shared<ReplyLatch>();
    latch->completion = std::move(completion);
    // Runs only on the main thread, so the latch needs no lock.
    auto deliver = [latch] {
        if (latch->hasFired)
            return;
        latch->hasFired = true;
        latch->completion();
    };
    QObject *mainThread = QCoreApplication::instance();
    center.removeAllPendingNotificationRequests();
    center.getPendingNotificationRequests([mainThread, deliver](const QStringList &) {
        QMetaObject::invokeMethod(mainThread, deliver, Qt::QueuedConnection);
    });
    const auto delay = std::chrono::milliseconds(qint64(std::ceil(std::max(0.0, timeoutSeconds) * 1000.0)));
    // The deadline runs on the main thread too, whichever thread asked.
    QTimer::singleShot(delay, mainThread, deliver);
}

} // namespace LarkmoorKit::PendingNotifications
