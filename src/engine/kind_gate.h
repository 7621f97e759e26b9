#pragma once

#include "shared/input_kind.h"

#include <QtGlobal>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace Tamble {

// Limits how many jobs of one kind convert at once across the whole process: one video and two
// audio jobs hold a slot at a time; images and PDFs pass freely. Waiters are served first come,
// first served: a freed slot goes to the oldest waiter, never to a later arrival.
class KindGate
{
public:
    static KindGate &shared();
    // `strayCap`: how much work that outlived its limit may go on without its slot before an
    // overdue slot is no longer taken back.
    explicit KindGate(int strayCap = 8) : m_strayCap(strayCap) {}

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
    // Gives one slot back, to the oldest waiter if there is one.
    void release(InputKind kind);
    // The holder of `ticket` gives its slot back; nothing when its slot was taken back from it.
    void release(InputKind kind, Ticket ticket);

    // Notes the moment (on the work clock) after which the holder of `ticket` has outlived its
    // time limit and grace; its slot may then be taken back.
    void holdUntil(InputKind kind, Ticket ticket, double overdueAt);
    // The earliest moment a holder of the kind becomes overdue; none when no holder has one.
    std::optional<double> nextOverdue(InputKind kind) const;
    // Takes the slots of holders overdue at `now` back and passes them on, so that work that never
    // returns cannot keep a kind from converting for the rest of the process; that work goes on as
    // stray work. True when an overdue holder keeps its slot because stray work is at its cap:
    // the kind's waiters then wait in vain.
    bool reclaimOverdue(InputKind kind, double now);

private:
    mutable std::mutex m_lock;
    std::map<InputKind, int> m_inFlight;
    std::map<InputKind, std::deque<std::pair<Ticket, std::function<void()>>>> m_waiting;
    Ticket m_nextTicket = 1;
    std::map<InputKind, std::map<Ticket, double>> m_overdueAt;
    // Work whose slot was taken back and that has not ended yet.
    std::set<Ticket> m_stray;
    int m_strayCap = 8;
};

} // namespace Tamble
