#pragma once

#include <QLoggingCategory>

// The kit's own log categories, "larkmoorkit.<Category>". The crash uploader logs under the
// application's "Crash" category instead (Tamble::Log::crash), and the update facade moves to the
// application's subsystem once started.
namespace LarkmoorKit::Log {
Q_DECLARE_LOGGING_CATEGORY(telemetry)
Q_DECLARE_LOGGING_CATEGORY(updater)
} // namespace LarkmoorKit::Log
