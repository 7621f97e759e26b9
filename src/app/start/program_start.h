#pragma once

// What every way of starting the program does first, in the launcher and in the parts it loads.
namespace Tamble::ProgramStart {

// The identity every way of starting shares: it names the folders of the store and the settings.
// Needs the application object.
void setIdentity();

// Installs the language the user chose (or the system's) for the program's strings.
void installStoredLanguage();

// The entry point each part of the program exports under its own name, given main's arguments.
using PartEntry = int (*)(int *argc, char **argv);
inline constexpr const char kWindowPart[] = "tamble-window";
inline constexpr const char kWindowEntry[] = "tamble_window_main";
inline constexpr const char kConvertPart[] = "tamble-convert";
inline constexpr const char kConvertEntry[] = "tamble_convert_main";

} // namespace Tamble::ProgramStart
