/*
 * Holds a logind sleep inhibitor for an object's lifetime, and can put off taking any such hold
 * until some time has passed. The inhibitor is a file descriptor: the constructor asks for it, the
 * destructor closes it, and -1 means nothing is held. The deferred hold runs on its own thread,
 * which waits, takes the hold, then waits again until the destructor asks it to stop.
 */
#include "platform/process_activity.h"

#include "platform/bundle_info.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace Tamble {

ProcessActivity::ProcessActivity(const QString &reason)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << BundleInfo::name() << reason << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    // The Qt object closes its own descriptor when it goes out of scope. The duplicate keeps the
    // lock, which logind ends once the last copy is closed.
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (descriptor.isValid())
        m_fd = ::dup(descriptor.fileDescriptor());
}

ProcessActivity::~ProcessActivity()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DeferredHold::DeferredHold(std::chrono::milliseconds after, std::function<std::shared_ptr<void>()> take)
    : m_thread([after, take = std::move(take)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock locker(mutex);
          // Woken only by the stop: returns once it comes or the time has passed.
          wake.wait_for(locker, stop, after, [] { return false; });
          if (stop.stop_requested() || !take)
              return;
          // The mutex is local and only serves the condition variable, so it need not be held
          // during a call that may block.
          locker.unlock();
          const std::shared_ptr<void> hold = take();
          locker.lock();
          // Parks the thread with the hold in a local variable. The stop ends the wait, and
          // leaving the lambda drops this reference.
          wake.wait(locker, stop, [] { return false; });
      })
{
}

DeferredHold::~DeferredHold()
{
    // The request wakes whichever wait the thread is in, so the join lasts only as long as a
    // running take().
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Tamble
