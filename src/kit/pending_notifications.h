#pragma once

#include <QStringList>

#include <functional>

namespace LarkmoorKit {

// Something that holds notification requests scheduled and not yet delivered.
class PendingNotificationRetracting
{
public:
    virtual ~PendingNotificationRetracting() = default;
    virtual void removeAllPendingNotificationRequests() = 0;
    // The handler receives the identifiers of the pending requests, on any thread.
    virtual void getPendingNotificationRequests(std::function<void(const QStringList &)> handler) = 0;
};

// Freedesktop notifications are shown when they are sent; nothing is ever pending, so removing
// does nothing and the query answers at once with no requests.
class FreedesktopPendingNotifications : public PendingNotificationRetracting
{
public:
    void removeAllPendingNotificationRequests() override {}
    void getPendingNotificationRequests(std::function<void(const QStringList &)> handler) override { handler({}); }
};

namespace PendingNotifications {
// Removes every pending request.
void retractAll(PendingNotificationRetracting &center);
// Removes every pending request, then calls `completion` exactly once on the main thread: when the
// platform has answered a follow-up query, or when `timeoutSeconds` have passed, whichever is first.
void retractAll(PendingNotificationRetracting &center, double timeoutSeconds, std::function<void()> completion);
} // namespace PendingNotifications

} // namespace LarkmoorKit
