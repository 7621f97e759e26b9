#include "engine/work_clock.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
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

// Time each of this process's threads spent running and waiting to run, in nanoseconds, by
// thread; none when the kernel does not tell.
struct Scheduled
{
    unsigned long long running = 0;
    unsigned long long waiting = 0;
};
using ThreadTimes = std::map<long, Scheduled>;

std::optional<ThreadTimes> scheduled()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return std::nullopt;
    ThreadTimes times;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", task->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // a thread that ended meanwhile
        char text[128];
        const ssize_t length = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (length <= 0)
            continue;
        text[length] = 0;
        Scheduled thread;
        if (std::sscanf(text, "%llu %llu", &thread.running, &thread.waiting) == 2)
            times[std::atol(task->d_name)] = thread;
    }
    ::closedir(tasks);
    if (times.empty())
        return std::nullopt;
    return times;
}

// The share of a processor the machine gives a thread that wants one.
double machineShare()
{
    // /proc/stat counts the whole machine, so the machine's processors, not this process's
    // affinity, are what the runnable threads share.
    const long processors = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    // The thread reading the file is running too; it is not work waiting for a processor.
    const int runnable = runnableThreads() - 1;
    if (runnable <= processors)
        return 1.0;
    return double(processors) / double(runnable);
}

struct State
{
    std::mutex lock; // guards the fields below
    bool begun = false;
    Clock::time_point last;
    Clock::time_point lastSample;
    double share = 1.0;
    double given = 0;
    std::optional<ThreadTimes> lastScheduled;
};

// The share of the time this process's threads wanted a processor that they had one, since the
// last sample: what the machine actually gave its work, whatever other processes, their
// priorities or their control groups take (a count of the machine's runnable threads misses
// those). Work that ran or waited too little to tell (threads asleep, blocked on a file or a
// lock) counts at the machine's pace, so that stuck work ends.
double sampleShare(State &s)
{
    std::optional<ThreadTimes> now = scheduled();
    const std::optional<ThreadTimes> before = std::exchange(s.lastScheduled, now);
    if (!now)
        return std::clamp(machineShare(), slowest, 1.0);
    double ran = 0;
    double waited = 0;
    for (const auto &[thread, times] : *now) {
        Scheduled earlier;
        if (before) {
            if (const auto found = before->find(thread); found != before->end())
                earlier = found->second;
        }
        ran += double(times.running - std::min(times.running, earlier.running));
        waited += double(times.waiting - std::min(times.waiting, earlier.waiting));
    }
    // Less than a millisecond of either says nothing. The machine's own count of threads that want
    // a processor can say less: it sees the whole machine even when this process's threads are
    // waiting on something other than a processor, so the smaller share is taken.
    const double given = before && ran + waited >= 1e6 ? ran / (ran + waited) : 1.0;
    return std::clamp(std::min(given, machineShare()), slowest, 1.0);
}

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
        s.share = 1.0;
        s.lastScheduled = scheduled();
        return 0;
    }
    double share = s.share;
    if (wall - s.lastSample >= sampleEvery) {
        // A long quiet stretch is counted at the mean of the load before and after it.
        const double fresh = sampleShare(s);
        share = (share + fresh) / 2;
        s.share = fresh;
        s.lastSample = wall;
    }
    s.given += std::chrono::duration<double>(wall - s.last).count() * share;
    s.last = wall;
    return s.given;
}

} // namespace Tamble::WorkClock
