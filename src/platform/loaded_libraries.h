#pragma once

// The libraries the program loads or lets go of itself while it runs: its parts, and the libraries
// the parts load on first call. Whoever keeps a list of the process's loaded images (the crash
// reporter, whose signal handler cannot walk the loader's own list) takes it again when told.
namespace Tamble::LoadedLibraries {

// Tells the listener, if there is one, that a library was loaded or let go of. Any thread.
void changed();
// The one listener; none by default.
void setListener(void (*listener)());

} // namespace Tamble::LoadedLibraries
