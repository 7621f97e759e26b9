#pragma once

#include <QString>

namespace Tamble {

class QueueModel;

// Tells other processes of the same user that the window's queue is running a batch: the window's
// process holds an advisory lock on one file in the runtime folder while it runs, and the
// command-line action, a process of its own, asks whether someone holds it.
class RunningBatchLock
{
public:
    RunningBatchLock() = default;
    ~RunningBatchLock() { release(); }
    RunningBatchLock(const RunningBatchLock &) = delete;
    RunningBatchLock &operator=(const RunningBatchLock &) = delete;

    // "<runtime folder>/tamble-running-batch.lock".
    static QString lockPath();

    // Takes the lock; true when held afterwards (also when held already).
    bool hold();
    void release();

    // Holds a lock for as long as the queue is running, until the queue goes. For the window's queue.
    static void followRuns(QueueModel &queue);

    // Whether anyone holds the lock, in this process or another.
    static bool isHeldByAnyone();

private:
    int m_fd = -1;
};

} // namespace Tamble
