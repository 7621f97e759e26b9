#pragma once

// Named steps of work that must survive the process being killed at any moment. A test names one
// in the environment (TAMBLE_KILL_AT=<step>, or <step>:<n> for the n-th time it is reached) and the
// process kills itself there, as `kill -9` would: no handler runs, nothing is flushed, and only a
// line "Killed at <step>" goes to the standard error first. Unset, reaching a step costs one look
// at a cached value.
namespace Tamble::KillPoint {

void reach(const char *step);

} // namespace Tamble::KillPoint
