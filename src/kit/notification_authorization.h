#pragma once

#include "kit/permission_refresh_driver.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace LarkmoorKit {

class Workspace;

// The platform's status values, published unchanged.
enum class NotificationAuthorizationStatus : int {
    notDetermined = 0,
    denied = 1,
    authorized = 2,
    provisional = 3,
    ephemeral = 4,
};

// What a request asks for: badge 1, sound 2, alert 4.
using NotificationAuthorizationOptions = unsigned int;

// The only way the center reaches the platform.
class NotificationAuthorizationProbing
{
public:
    virtual ~NotificationAuthorizationProbing() = default;
    virtual QFuture<NotificationAuthorizationStatus> currentStatus() = 0;
    // Whether the permission was granted; a failure answers false.
    virtual QFuture<bool> requestAuthorization(NotificationAuthorizationOptions options) = 0;
    // The desktop's notification settings for the application, where the desktop has an address for them.
    virtual std::optional<QUrl> settingsURL(const std::optional<QString> &bundleID) const;
};

// Linux has no per-application notification permission: an application may notify when a
// notification server (org.freedesktop.Notifications) answers on the session bus. So the status
// is authorized while one answers; without one it is not determined until a request has found
// none, and denied from then on. Desktops give their notification settings no common address.
class SystemNotificationAuthorizationProbe : public NotificationAuthorizationProbing
{
public:
    // Over the session bus, or over the named connection of the program (QDBusConnection's name).
    SystemNotificationAuthorizationProbe() = default;
    explicit SystemNotificationAuthorizationProbe(QString connectionName) : m_connectionName(std::move(connectionName)) {}

    QFuture<NotificationAuthorizationStatus> currentStatus() override;
    QFuture<bool> requestAuthorization(NotificationAuthorizationOptions options) override;

private:
    QString m_connectionName;
    std::shared_ptr<bool> m_requestFoundNone = std::make_shared<bool>(false);
};

// The kit's model of the permission to post notifications, kept fresh on demand, on activation
// (with one delayed retry) and every 2 s while polled. Concurrent requests share one platform
// request. Main thread only; every task it starts ends without effect once it is gone.
class NotificationAuthorizationCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
public:
    using Status = NotificationAuthorizationStatus;

    NotificationAuthorizationCenter(std::shared_ptr<NotificationAuthorizationProbing> probe, Workspace &workspace,
                                    std::optional<QString> bundleID, std::chrono::milliseconds retryDelay,
                                    bool refreshOnForeground, bool refreshImmediately, QObject *parent = nullptr);

    Status status() const { return m_status; }
    int statusValue() const { return int(m_status); }

    QFuture<void> refresh();
    QFuture<void> refreshWithRetry();
    // Joins a request in flight (its options then unused) or starts one; answers when the platform
    // does, or at the time-out with a fresh reading.
    QFuture<Status> request(NotificationAuthorizationOptions options, std::chrono::milliseconds timeout);

    void startPolling();
    void stopPolling();

    void openSystemSettings();
    // Whether the desktop has an address for the program's notification settings.
    bool hasSystemSettings() const;
    static bool isGranted(Status status);

Q_SIGNALS:
    void statusChanged();

private:
    std::shared_ptr<NotificationAuthorizationProbing> m_probe;
    Workspace &m_workspace;
    std::optional<QString> m_bundleID;
    std::chrono::milliseconds m_retryDelay;
    Status m_status = Status::notDetermined;
    std::unique_ptr<AppActiveRefreshObserver> m_foregroundRefresher;
    // The callers waiting for the request in flight.
    std::optional<QList<std::function<void(Status)>>> m_inFlightRequest;
    QPointer<PermissionRefreshDriver> m_pollDriver;
};

} // namespace LarkmoorKit
