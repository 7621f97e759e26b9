#include "engine/work_clock.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <unistd.h>

namespace Tamble::WorkClock {
namespace {

using Clock = std::chrono::steady_clock;

// Threads ready to run across the machine, the one asking included.
int runnableThreads()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The line sits near the end of a file that grows with the processor count.
    const QByteArray text = stat.readAll();
    const qsizetype at = text.indexOf("\nprocs_running ");
    if (at < 0)
        return 0;
    const qsizetype start = at + 15;
    const qsizetype end = text.indexOf('\n', start);
    bool ok = false;
    const int count = text.mid(start, end < 0 ? -1 : end - start).trimmed().toInt(&ok);
    return ok ? count : 0;
}

double sampleShare()
{
    // /proc/stat counts the whole machine, so the machine's processors, not this process's
    // affinity, are what the runnable threads share.
    const long processors = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    // The thread reading the file is running too; it is not work waiting for a processor.
    const int runnable = runnableThreads() - 1;
    if (runnable <= processors)
        return 1.0;
    return std::clamp(double(processors) / double(runnable), slowest, 1.0);
}

struct State
{
    std::mutex lock; // guards the fields below
    bool begun = false;
    Clock::time_point last;
    Clock::time_point lastSample;
    double share = 1.0;
    double given = 0;
};

State &state()
{
    static State *s = new State; // never destroyed: stray work may ask while the process exits
    return *s;
}

constexpr auto sampleEvery = std::chrono::milliseconds(100);

} // namespace

double now()
{
    State &s = state();
    std::lock_guard locker(s.lock);
    const Clock::time_point wall = Clock::now();
    if (!s.begun) {
        s.begun = true;
        s.last = s.lastSample = wall;
        s.share = sampleShare();
        return 0;
    }
    double share = s.share;
    if (wall - s.lastSample >= sampleEvery) {
        // A long quiet stretch is counted at the mean of the load before and after it.
        const double fresh = sampleShare();
        share = (share + fresh) / 2;
        s.share = fresh;
        s.lastSample = wall;
    }
    s.given += std::chrono::duration<double>(wall - s.last).count() * share;
    s.last = wall;
    return s.given;
}

} // namespace Tamble::WorkClock
