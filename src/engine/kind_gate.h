#pragma once

#include "shared/input_kind.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace Tamble {

// Limits how many jobs of one kind convert at once across the whole process: one video and two
// audio jobs hold a slot at a time; images and PDFs pass freely. Waiters are served first come,
// first served: a freed slot goes to the oldest waiter, never to a later arrival.
class KindGate
{
public:
    static KindGate &shared();
    KindGate() = default;

    // The number of slots of a kind; none for kinds that are not limited.
    static std::optional<int> limit(InputKind kind);

    // Identifies one waiter, for taking it back.
    using Ticket = quint64;

    // Calls `granted` once the caller holds a slot: at once on this thread when one is free, else
    // on the thread whose release passes its slot on. A waiter is never abandoned unless it is
    // withdrawn.
    Ticket acquire(InputKind kind, std::function<void()> granted);
    // Takes a waiter out of the line: true when it was still waiting (`granted` will never be
    // called), false when it was already granted its slot.
    bool withdraw(InputKind kind, Ticket ticket);
    // Blocks the calling thread until it holds a slot.
    void acquireBlocking(InputKind kind);
    // Gives one slot back, to the oldest waiter if there is one.
    void release(InputKind kind);

    int inFlight(InputKind kind) const;
    int waiting(InputKind kind) const;

private:
    mutable std::mutex m_lock;
    std::map<InputKind, int> m_inFlight;
    std::map<InputKind, std::deque<std::pair<Ticket, std::function<void()>>>> m_waiting;
    Ticket m_nextTicket = 1;
};

} // namespace Tamble
