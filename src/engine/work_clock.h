#pragma once

namespace Tamble {

// The time the machine actually gave to work, in seconds since the process first asked. It runs
// with the wall clock while this process's threads get a processor whenever they want one, and
// slower by the share of their wanting time they actually run (as the kernel's scheduler counts
// it, so other processes, priorities and control groups all count), or by the machine's share of
// processors per runnable thread where that is smaller. Time limits count on it, so a busy machine
// does not fail files that convert alone, while work that is stuck still ends: threads that sleep
// count at the machine's pace, and the clock never runs slower than `slowest` of the wall clock.
namespace WorkClock {

inline constexpr double slowest = 1.0 / 8;

// Monotonic; safe from any thread.
double now();

} // namespace WorkClock

} // namespace Tamble
