#pragma once

#include <chrono>

// Once the program has decided to end, nothing may hold it up for long: work that cannot be
// stopped (a library call on a hostile file, say) is left behind rather than waited for.
namespace Tamble::QuitDeadline {

// Ends the process with `exitCode` when it is still running `after` from now. The first call
// sets the deadline; later calls change nothing.
void arm(std::chrono::milliseconds after, int exitCode = 0);

} // namespace Tamble::QuitDeadline
