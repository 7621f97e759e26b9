#pragma once

// Named steps of work that must survive the process being killed at any moment. A test names one
// in the environment (TAMBLE_KILL_AT=<step>) and the process kills itself the first time it gets
// there, as `kill -9` would: no handler runs, nothing is flushed. Unset, reaching a step costs one
// look at a cached value.
namespace Tamble::KillPoint {

void reach(const char *step);

} // namespace Tamble::KillPoint
