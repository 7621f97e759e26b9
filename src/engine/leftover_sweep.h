#pragma once

#include "store/conversion_history.h"

#include <QFuture>

// Puts right the replacing jobs of runs killed midway (records them, or puts their originals back),
// removes the hidden temporaries that interrupted jobs and packs left beside outputs, puts back or
// finishes interrupted zip packs, and zips the outputs of runs that ended before they packed them.
// Once per launch, a little after the window is up, away from the main thread.
namespace Tamble {

// The age a leftover must have before the sweep removes it: anything younger may belong to work
// that is still running.
inline constexpr int kLeftoverAgeSeconds = 600;

// Whether an entry name is a leftover temporary: it begins with ".tamble-" and holds ".tmp" after that.
bool isLeftoverTemporary(const QString &name);

// Looks in the folders of the outputs of the `limit` newest batches and in the folders of unfinished
// packs; removes there every leftover temporary older than the age above. Ignores every error. The
// history learns of every archive the sweep made.
void sweepLeftoverTemporaries(ConversionHistory &history, int limit);
// The same on a worker thread, which reads a store file on a connection of its own; the main
// thread only starts it (and reads a store in memory).
QFuture<void> startLeftoverSweep(ConversionHistory &history, int limit);

} // namespace Tamble
