#pragma once

#include <QString>

#include <optional>

namespace Tamble {

// The folder that the program and its file-manager helper share: "<data home>/<app group id>",
// made when missing. None when the system names no data folder or the folder cannot be made.
// Resolved anew at every call, so a folder removed in between comes back.
std::optional<QString> appGroupContainer();

} // namespace Tamble
