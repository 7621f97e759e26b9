#pragma once

#include <filesystem>

// Where the running program and its parts are, on Qt Core's side of the launcher: the launcher,
// which loads the command-line or window part, and the core, which loads the media part, find the
// parts folder the same way.
namespace Tamble::ProgramLocation {

// The running executable (/proc/self/exe); empty when it cannot be told.
std::filesystem::path runningProgram();

// The folder of the program's parts, beside the running executable as it is built and installed;
// beside `argv0` when the executable cannot be told (empty without one).
std::filesystem::path partsFolder(const char *argv0 = nullptr);

} // namespace Tamble::ProgramLocation
