#include "engine/kind_gate.h"

#include <algorithm>
#include <condition_variable>

namespace Tamble {

KindGate &KindGate::shared()
{
    // Never destroyed: work that outlived its time limit gives its slot back whenever it ends,
    // also while the process exits.
    static KindGate *gate = new KindGate;
    return *gate;
}

std::optional<int> KindGate::limit(InputKind kind)
{
    switch (kind) {
    case InputKind::video: return 1;
    case InputKind::audio: return 2;
    case InputKind::image:
    case InputKind::pdf: return std::nullopt;
    }
    return std::nullopt;
}

KindGate::Ticket KindGate::acquire(InputKind kind, std::function<void()> granted)
{
    const auto max = limit(kind);
    Ticket ticket = 0;
    {
        std::lock_guard locker(m_lock);
        ticket = m_nextTicket++;
        if (max) {
            int &held = m_inFlight[kind];
            if (held >= *max) {
                m_waiting[kind].emplace_back(ticket, std::move(granted));
                return ticket;
            }
            ++held;
        }
    }
    granted();
    return ticket;
}

bool KindGate::withdraw(InputKind kind, Ticket ticket)
{
    std::lock_guard locker(m_lock);
    auto &queue = m_waiting[kind];
    const auto found = std::find_if(queue.begin(), queue.end(), [ticket](const auto &waiter) { return waiter.first == ticket; });
    if (found == queue.end())
        return false;
    queue.erase(found);
    return true;
}

void KindGate::acquireBlocking(InputKind kind)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    acquire(kind, [&] {
        std::lock_guard locker(mutex);
        done = true;
        condition.notify_one();
    });
    std::unique_lock locker(mutex);
    condition.wait(locker, [&] { return done; });
}

void KindGate::release(InputKind kind)
{
    if (!limit(kind))
        return;
    std::function<void()> next;
    {
        std::lock_guard locker(m_lock);
        auto &queue = m_waiting[kind];
        if (!queue.empty()) {
            // The slot passes straight to the oldest waiter; the held count stays.
            next = std::move(queue.front().second);
            queue.pop_front();
        } else {
            int &held = m_inFlight[kind];
            held = std::max(held - 1, 0);
        }
    }
    if (next)
        next();
}

int KindGate::inFlight(InputKind kind) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_inFlight.find(kind);
    return it == m_inFlight.end() ? 0 : it->second;
}

int KindGate::waiting(InputKind kind) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_waiting.find(kind);
    return it == m_waiting.end() ? 0 : int(it->second.size());
}

} // namespace Tamble
