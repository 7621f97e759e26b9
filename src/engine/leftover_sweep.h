#pragma once

#include "store/conversion_history.h"

// Removes the hidden temporaries that interrupted jobs and packs left beside outputs, and puts back
// interrupted zip packs. Once per launch, on the main thread, a little after the window is up.
namespace Tamble {

// The age a leftover must have before the sweep removes it: anything younger may belong to work
// that is still running.
inline constexpr int kLeftoverAgeSeconds = 600;

// Whether an entry name is a leftover temporary: it begins with ".tamble-" and holds ".tmp" after that.
bool isLeftoverTemporary(const QString &name);

// Looks in the folders of the outputs of the `limit` newest batches and in the folders of unfinished
// packs; removes there every leftover temporary older than the age above. Ignores every error.
void sweepLeftoverTemporaries(ConversionHistory &history, int limit);

} // namespace Tamble
