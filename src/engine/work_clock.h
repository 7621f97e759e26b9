#pragma once

namespace Tamble {

// The time the machine actually gave to work, in seconds since the process first asked. It runs
// with the wall clock on an idle machine and slower when more threads want to run than there
// are processors, by the share of a processor each of them gets. Time limits count on it, so a
// busy machine does not fail files that convert alone, while work that is stuck still ends: the
// clock never runs slower than `slowest` of the wall clock.
namespace WorkClock {

inline constexpr double slowest = 1.0 / 8;

// Monotonic; safe from any thread.
double now();

} // namespace WorkClock

} // namespace Tamble
