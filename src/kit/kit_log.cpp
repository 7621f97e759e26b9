/*
 * Defines two log categories whose debug messages are off by default.
 */
#include "kit/kit_log.h"

namespace LarkmoorKit::Log {
Q_LOGGING_CATEGORY(telemetry, "larkmoorkit.Telemetry", QtInfoMsg)
Q_LOGGING_CATEGORY(updater, "larkmoorkit.Updater", QtInfoMsg)
} // namespace LarkmoorKit::Log
