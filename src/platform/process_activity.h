#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace Tamble {

// Keeps the machine from going to sleep while this object lives, through a logind inhibitor on
// the system bus. Where there is no such bus (a container, a session without logind) it holds
// nothing and the work simply runs.
class ProcessActivity
{
public:
    explicit ProcessActivity(const QString &reason);
    ~ProcessActivity();
    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

private:
    int m_fd = -1;
};

// Takes a hold (what `take` returns) on a thread of its own once `after` has passed, unless this
// object ends first, and keeps it until this object ends. A sleep block taken this way costs a run
// that ends sooner nothing (no bus is asked), while the system's idle timers, a minute and more,
// cannot run out before it is taken.
class DeferredHold
{
public:
    DeferredHold(std::chrono::milliseconds after, std::function<std::shared_ptr<void>()> take);
    // Waits for a hold being taken right now (its call is bounded), then lets it go.
    ~DeferredHold();
    DeferredHold(const DeferredHold &) = delete;
    DeferredHold &operator=(const DeferredHold &) = delete;

private:
    std::jthread m_thread;
};

} // namespace Tamble
