/*
 * Keeps a cached calendar authorization status current and answers requests for access. Each
 * reading of the probe goes through refresh, which stores the status and signals changes only;
 * foreground events, polling and requests differ in whether they reset the probe first.
 * Asynchronous results travel through settlements shared with the callbacks that complete them.
 */
#include "kit/calendar_authorization.h"

#include "kit/settlement.h"
#include "kit/workspace.h"

#include <QTimer>

namespace LarkmoorKit {

// Asks nothing: the returned future is already completed with true.
QFuture<bool> SystemCalendarAuthorizationProbe::requestFullAccess()
{
    Settlement<bool> answer(true);
    answer.complete(true);
    return answer.future();
}

// The two flags matter only while the status is undetermined, and there a running request outranks
// an earlier denial.
CalendarDisplayState calendarDisplayState(CalendarAuthorizationStatus status, bool isRequesting, bool denied)
{
    switch (status) {
    case CalendarAuthorizationStatus::fullAccess:
        return CalendarDisplayState::granted;
    case CalendarAuthorizationStatus::writeOnly:
        return CalendarDisplayState::limited;
    case CalendarAuthorizationStatus::denied:
        return CalendarDisplayState::denied;
    case CalendarAuthorizationStatus::restricted:
        return CalendarDisplayState::restricted;
    case CalendarAuthorizationStatus::notDetermined:
        if (isRequesting)
            return CalendarDisplayState::requesting;
        return denied ? CalendarDisplayState::denied : CalendarDisplayState::idle;
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compilers can warn when a new status is not handled.
    return isRequesting ? CalendarDisplayState::requesting : CalendarDisplayState::idle;
}

CalendarAuthorizationCenter::CalendarAuthorizationCenter(std::shared_ptr<CalendarAuthorizationProbing> probe,
                                                         Workspace &workspace, std::chrono::milliseconds retryDelay,
                                                         bool refreshOnForeground, bool refreshImmediately,
                                                         QObject *parent)
    : QObject(parent),
      m_probe(probe ? std::move(probe) : std::make_shared<SystemCalendarAuthorizationProbe>()),
      m_workspace(workspace),
      m_retryDelay(retryDelay)
{
    if (refreshOnForeground) {
        // The guarded pointer makes a callback that comes after this object's destruction do
        // nothing.
        m_foregroundRefresher = std::make_unique<AppActiveRefreshObserver>([self = QPointer(this)] {
            if (self)
                self->refreshWithRetry();
        });
    }
    if (refreshImmediately)
        refresh();
}

void CalendarAuthorizationCenter::refresh()
{
    const Status status = m_probe->currentStatus();
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
}

void CalendarAuthorizationCenter::resetAndRefresh()
{
    // Judged by the cached status, before the new reading: nothing is reset while that is still
    // undetermined.
    if (m_status != Status::notDetermined)
        m_probe->reset();
    refresh();
}

// Reads once and, unless access is granted, a second time after the delay. The future then
// completes whatever the second reading says, so callers must look at the status themselves.
QFuture<void> CalendarAuthorizationCenter::refreshWithRetry()
{
    auto settlement = std::make_shared<Settlement<void>>();
    resetAndRefresh();
    if (isGranted(m_status)) {
        settlement->complete();
    } else {
        afterDelay(this, m_retryDelay, [this, settlement] {
            resetAndRefresh();
            settlement->complete();
        });
    }
    return settlement->future();
}

QFuture<CalendarAuthorizationCenter::Status> CalendarAuthorizationCenter::request()
{
    auto answer = std::make_shared<Settlement<Status>>(Status::notDetermined);
    // The answer's own value is ignored; what counts is the status read after a reset. Passing
    // this object as context runs the continuation in its thread, where the status is kept.
    m_probe->requestFullAccess().then(this, [this, answer](bool) {
        m_probe->reset();
        refresh();
        answer->complete(m_status);
    });
    return answer->future();
}

// Callers that overlap share one underlying request, but each has its own answer and timeout. A
// timeout ends only that caller's wait: the request goes on and still serves the others.
QFuture<CalendarAuthorizationCenter::Status> CalendarAuthorizationCenter::request(std::chrono::milliseconds timeout)
{
    auto answer = std::make_shared<Settlement<Status>>(Status::notDetermined);
    // Shared by the waiter and the timer, so whichever comes first completes the answer and the
    // other does nothing.
    auto decided = std::make_shared<bool>(false);
    auto waiter = [answer, decided](Status status) {
        if (*decided)
            return;
        *decided = true;
        answer->complete(status);
    };
    if (m_inFlightRequest) {
        m_inFlightRequest->append(waiter);
    } else {
        // Stored before the request starts, so the waiter is in place however soon the answer
        // comes.
        m_inFlightRequest = QList<std::function<void(Status)>>{waiter};
        request().then(this, [this](Status status) {
            // Cleared before anyone is notified, so a request made in reaction to an answer starts
            // a new round instead of growing the list being walked.
            const auto waiters = std::exchange(m_inFlightRequest, std::nullopt).value_or(QList<std::function<void(Status)>>());
            for (const auto &notify : waiters)
                notify(status);
        });
    }
    afterDelay(this, timeout, [this, answer, decided] {
        if (*decided)
            return;
        *decided = true;
        refresh(); // a plain reading: the store is not reset here
        answer->complete(m_status);
    });
    return answer->future();
}

void CalendarAuthorizationCenter::startPolling()
{
    // Created on the first start and then kept, with this object as parent. Each start acquires it
    // once and each stop releases it once, so the calls should be paired.
    if (!m_pollDriver) {
        m_pollDriver = new PermissionRefreshDriver(2.0, [self = QPointer(this)] {
            if (self)
                self->resetAndRefresh();
        }, this);
    }
    m_pollDriver->acquire();
}

void CalendarAuthorizationCenter::stopPolling()
{
    // Stopping before the first start does nothing.
    if (m_pollDriver)
        m_pollDriver->release();
}

bool CalendarAuthorizationCenter::isPolling() const
{
    return m_pollDriver && m_pollDriver->isActive();
}

void CalendarAuthorizationCenter::openSystemSettings()
{
    const auto url = m_probe->settingsURL();
    // Without a valid address from the probe nothing is opened, and the caller is not told.
    if (url && url->isValid())
        m_workspace.open(*url);
}

} // namespace LarkmoorKit
