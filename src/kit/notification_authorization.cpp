/*
 * Finds out whether the program can show notifications by asking the bus for a notification
 * server, and keeps the answer in a center that others can watch. The probe talks D-Bus and
 * returns futures; the center reads it through refresh(), the one place that changes m_status and
 * emits the signal. Activation, polling and requests all lead there, so a request's own result is
 * not used but followed by a new reading. Continuations are bound to the center, so they run on
 * its thread and are dropped when it is destroyed.
 */
#include "kit/notification_authorization.h"

#include "kit/settlement.h"
#include "kit/workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace LarkmoorKit {
namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

// The future shares the promise's state and so outlives it. finish() has to come before the
// promise is destroyed, because destroying an unfinished QPromise cancels its future.
template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QDBusConnection busNamed(const QString &name)
{
    // A named connection must already have been opened under that name. An unknown name gives an
    // unconnected object, which the callers catch with isConnected().
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

// Runs `done` with whether the call came back without an error.
void whenAnswered(const QDBusPendingCall &call, std::function<void(bool)> done)
{
    // The watcher has no parent and deletes itself after the answer. A call that times out also
    // finishes, as an error, so `done` runs in that case too.
    auto *watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        done(!w->isError());
        w->deleteLater();
    });
}

} // namespace

std::optional<QUrl> NotificationAuthorizationProbing::settingsURL(const std::optional<QString> &) const
{
    return std::nullopt;
}

QFuture<NotificationAuthorizationStatus> SystemNotificationAuthorizationProbe::currentStatus()
{
    using Status = NotificationAuthorizationStatus;
    // Fixed when the query starts: notDetermined if no request has failed yet, denied after one
    // has. A request that ends while this query is under way does not change it.
    const Status without = *m_requestFoundNone ? Status::denied : Status::notDetermined;
    QDBusConnection bus = busNamed(m_connectionName);
    if (!bus.isConnected())
        return readyFuture(without);
    auto settlement = std::make_shared<Settlement<Status>>(without);
    // NameHasOwner only looks and does not activate the service, so refreshing or polling never
    // starts a notification server; requestAuthorization() can.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kNotificationsService;
    const QDBusPendingCall pending = bus.asyncCall(call);
    auto *watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [settlement, without](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<bool> reply = *w;
        settlement->complete(!reply.isError() && reply.value() ? Status::authorized : without);
        w->deleteLater();
    });
    return settlement->future();
}

QFuture<bool> SystemNotificationAuthorizationProbe::requestAuthorization(NotificationAuthorizationOptions)
{
    QDBusConnection bus = busNamed(m_connectionName);
    if (!bus.isConnected()) {
        *m_requestFoundNone = true;
        return readyFuture(false);
    }
    // Asking the server for its name starts one that the bus can activate.
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                                      kNotificationsService, QStringLiteral("GetServerInformation"));
    auto settlement = std::make_shared<Settlement<bool>>(false);
    // Silence for 5000 ms counts as no server. The flag is captured by shared pointer, so the
    // answer may arrive after the probe is gone. A good answer clears the flag, and a server that
    // later disappears then reads as notDetermined again.
    whenAnswered(bus.asyncCall(call, 5000), [settlement, foundNone = m_requestFoundNone](bool answered) {
        *foundNone = !answered;
        settlement->complete(answered);
    });
    return settlement->future();
}

// A null probe is replaced by the system one. The workspace is held by reference and must outlive
// the center.
NotificationAuthorizationCenter::NotificationAuthorizationCenter(std::shared_ptr<NotificationAuthorizationProbing> probe,
                                                                 Workspace &workspace, std::optional<QString> bundleID,
                                                                 std::chrono::milliseconds retryDelay,
                                                                 bool refreshOnForeground, bool refreshImmediately,
                                                                 QObject *parent)
    : QObject(parent),
      m_probe(probe ? std::move(probe) : std::make_shared<SystemNotificationAuthorizationProbe>()),
      m_workspace(workspace),
      m_bundleID(std::move(bundleID)),
      m_retryDelay(retryDelay)
{
    if (refreshOnForeground) {
        m_foregroundRefresher = std::make_unique<AppActiveRefreshObserver>([self = QPointer(this)] {
            if (self)
                self->refreshWithRetry();
        });
    }
    // Queued, so the first reading starts after the constructor has returned and the owner can
    // connect to statusChanged() first.
    if (refreshImmediately)
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

bool NotificationAuthorizationCenter::isGranted(Status status)
{
    return status == Status::authorized || status == Status::provisional;
}

QFuture<void> NotificationAuthorizationCenter::refresh()
{
    auto settlement = std::make_shared<Settlement<void>>();
    // The status is stored before the signal and the signal comes before completion, so listeners
    // and waiters both see the new value. Overlapping refreshes are not merged; the last one to
    // finish sets the status.
    m_probe->currentStatus().then(this, [this, settlement](Status status) {
        if (status != m_status) {
            m_status = status;
            Q_EMIT statusChanged();
        }
        settlement->complete();
    });
    return settlement->future();
}

QFuture<void> NotificationAuthorizationCenter::refreshWithRetry()
{
    auto settlement = std::make_shared<Settlement<void>>();
    refresh().then(this, [this, settlement] {
        // A granted status ends the wait at once. Otherwise one more reading follows after the
        // delay, and its result is final whatever it is; the first reading has already been
        // published by then.
        if (isGranted(m_status)) {
            settlement->complete();
            return;
        }
        afterDelay(this, m_retryDelay, [this, settlement] {
            refresh().then(this, [settlement] { settlement->complete(); });
        });
    });
    return settlement->future();
}

QFuture<NotificationAuthorizationCenter::Status> NotificationAuthorizationCenter::request(
    NotificationAuthorizationOptions options, std::chrono::milliseconds timeout)
{
    auto answer = std::make_shared<Settlement<Status>>(Status::notDetermined);
    // Shared by the waiter and the deadline, so that whichever comes first settles the answer and
    // the other returns without effect.
    auto decided = std::make_shared<bool>(false);
    auto waiter = [answer, decided](Status status) {
        if (*decided)
            return;
        *decided = true;
        answer->complete(status);
    };
    // The list's presence marks a request in flight, from the platform call until its follow-up
    // refresh is done. Callers that arrive during that refresh still join.
    if (m_inFlightRequest) {
        m_inFlightRequest->append(waiter);
    } else {
        m_inFlightRequest = QList<std::function<void(Status)>>{waiter};
        // The one platform request; it runs on after its callers stop waiting, and ends the flight.
        m_probe->requestAuthorization(options).then(this, [this](bool) {
            refresh().then(this, [this] {
                const Status status = m_status;
                // The list is emptied before the waiters run, so one that calls request() again
                // starts a new flight and does not change the list being walked.
                const auto waiters = std::exchange(m_inFlightRequest, std::nullopt).value_or(QList<std::function<void(Status)>>());
                for (const auto &notify : waiters)
                    notify(status);
            });
        });
    }
    // With a time-out of 1 s and a server that needs 4 s, the caller gets a fresh reading after 1
    // s. The flight stays open, and a caller arriving at 3 s joins it.
    afterDelay(this, timeout, [this, answer, decided] {
        if (*decided)
            return;
        *decided = true;
        refresh().then(this, [this, answer] { answer->complete(m_status); });
    });
    return answer->future();
}

void NotificationAuthorizationCenter::startPolling()
{
    // Made on the first call and kept for later ones; stopPolling() releases the driver without
    // dropping it.
    if (!m_pollDriver) {
        m_pollDriver = new PermissionRefreshDriver(2.0, [self = QPointer(this)] {
            if (self)
                self->refresh();
        }, this);
    }
    m_pollDriver->acquire();
}

void NotificationAuthorizationCenter::stopPolling()
{
    if (m_pollDriver)
        m_pollDriver->release();
}

void NotificationAuthorizationCenter::openSystemSettings()
{
    // The probe is asked again after the check, so it must give the same answer both times. The
    // system probe has no address, and with it nothing opens.
    if (hasSystemSettings())
        m_workspace.open(*m_probe->settingsURL(m_bundleID));
}

bool NotificationAuthorizationCenter::hasSystemSettings() const
{
    const auto url = m_probe->settingsURL(m_bundleID);
    return url && url->isValid();
}

} // namespace LarkmoorKit
