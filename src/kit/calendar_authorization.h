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

// The platform's calendar access values, published unchanged.
enum class CalendarAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
};

class CalendarAuthorizationProbing
{
public:
    virtual ~CalendarAuthorizationProbing() = default;
    virtual CalendarAuthorizationStatus currentStatus() = 0;
    // Forgets what the probe's calendar store had cached.
    virtual void reset() = 0;
    // Whether full access was granted; a failure answers false.
    virtual QFuture<bool> requestFullAccess() = 0;
    virtual std::optional<QUrl> settingsURL() const { return std::nullopt; }
};

// Linux gates no application's access to the user's calendars (the desktop's calendar service
// serves every application of the user), so the answer is full access, with nothing to reset and
// no settings to open.
class SystemCalendarAuthorizationProbe : public CalendarAuthorizationProbing
{
public:
    CalendarAuthorizationStatus currentStatus() override { return CalendarAuthorizationStatus::fullAccess; }
    void reset() override {}
    QFuture<bool> requestFullAccess() override;
};

enum class CalendarDisplayState { granted, limited, denied, restricted, requesting, idle };

CalendarDisplayState calendarDisplayState(CalendarAuthorizationStatus status, bool isRequesting, bool denied);

// The calendar twin of the notification center: a published status kept fresh on demand, on
// activation with one delayed retry and every 2 s while polled, and one shared, time-bounded
// request. Main thread only.
class CalendarAuthorizationCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
public:
    using Status = CalendarAuthorizationStatus;

    CalendarAuthorizationCenter(std::shared_ptr<CalendarAuthorizationProbing> probe, Workspace &workspace,
                                std::chrono::milliseconds retryDelay, bool refreshOnForeground,
                                bool refreshImmediately, QObject *parent = nullptr);

    Status status() const { return m_status; }
    int statusValue() const { return int(m_status); }

    void refresh();
    // Resets the probe's store first unless nothing was determined yet.
    void resetAndRefresh();
    QFuture<void> refreshWithRetry();
    QFuture<Status> request();
    QFuture<Status> request(std::chrono::milliseconds timeout);

    void startPolling();
    void stopPolling();
    bool isPolling() const;
    bool hasRequestInFlight() const { return m_inFlightRequest.has_value(); }

    void openSystemSettings();
    static bool isGranted(Status status) { return status == Status::fullAccess; }

Q_SIGNALS:
    void statusChanged();

private:
    std::shared_ptr<CalendarAuthorizationProbing> m_probe;
    Workspace &m_workspace;
    std::chrono::milliseconds m_retryDelay;
    Status m_status = Status::notDetermined;
    std::unique_ptr<AppActiveRefreshObserver> m_foregroundRefresher;
    std::optional<QList<std::function<void(Status)>>> m_inFlightRequest;
    QPointer<PermissionRefreshDriver> m_pollDriver;
};

} // namespace LarkmoorKit
