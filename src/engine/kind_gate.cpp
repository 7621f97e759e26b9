/*
 * Keeps a count of held slots and a queue of callbacks for each limited kind, all under one mutex.
 * A job takes a slot or queues, and a release either hands the slot to the front waiter or lowers
 * the count. A holder past its noted deadline can lose its slot: its ticket moves to the stray
 * set, and its own later release only clears that mark. Callbacks run after the mutex is dropped.
 */
#include "engine/kind_gate.h"

#include "platform/log.h"

#include <algorithm>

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
            // A kind's first use creates its count at 0. With audio's limit of 2, the third caller
            // finds 2 held and queues.
            int &held = m_inFlight[kind];
            if (held >= *max) {
                m_waiting[kind].emplace_back(ticket, std::move(granted));
                return ticket;
            }
            ++held;
        }
    }
    // Outside the lock, since `granted` may call back into the gate and the mutex is not
    // recursive. It runs before the caller has the ticket.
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

void KindGate::release(InputKind kind, Ticket ticket)
{
    {
        std::lock_guard locker(m_lock);
        // Removed before the slot is given back, so that `reclaimOverdue` cannot free the same
        // slot a second time.
        m_overdueAt[kind].erase(ticket);
        if (m_stray.erase(ticket) > 0)
            return; // its slot went on long ago
    }
    release(kind);
}

// Call this only while the ticket holds its slot: a deadline noted after its release would later
// free a slot it no longer has.
void KindGate::holdUntil(InputKind kind, Ticket ticket, double overdueAt)
{
    if (!limit(kind))
        return;
    std::lock_guard locker(m_lock);
    m_overdueAt[kind][ticket] = overdueAt;
}

std::optional<double> KindGate::nextOverdue(InputKind kind) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_overdueAt.find(kind);
    if (it == m_overdueAt.end() || it->second.empty())
        return std::nullopt;
    // The map is ordered by ticket, not by moment, so every entry is compared.
    double earliest = it->second.begin()->second;
    for (const auto &[ticket, at] : it->second)
        earliest = std::min(earliest, at);
    return earliest;
}

bool KindGate::reclaimOverdue(InputKind kind, double now)
{
    int freed = 0;
    bool blocked = false;
    {
        std::lock_guard locker(m_lock);
        auto &holders = m_overdueAt[kind];
        for (auto it = holders.begin(); it != holders.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            // Stray work of all kinds counts together. At a cap of 8 with 7 stray, the first of
            // two overdue holders loses its slot and the second keeps it.
            if (int(m_stray.size()) >= m_strayCap) {
                blocked = true;
                ++it;
                continue;
            }
            m_stray.insert(it->first);
            it = holders.erase(it);
            ++freed;
        }
    }
    const QString kindName = name(kind);
    for (int i = 0; i < freed; ++i) {
        qCWarning(Log::convert).noquote()
            << QStringLiteral("A %1 job's work outlived its time limit and did not stop; its slot goes to the next job").arg(kindName);
        // `release` takes the lock itself, so the slots are only counted above and passed on here.
        release(kind);
    }
    if (blocked)
        qCWarning(Log::convert).noquote()
            << QStringLiteral("Too much work that did not stop holds on; %1 jobs cannot start").arg(kindName);
    return blocked;
}

} // namespace Tamble
