#pragma once

#include "kit/app_config.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace LarkmoorKit {

class CrashReporter;
class ReviewPrompt;

// Start-up of the kit: one call brings every kit service up in a fixed order and keeps the kit's
// state for the accessors below. Main thread.
namespace Larkmoor {

struct BootstrapOptions
{
    bool installCrashReporter = true;
    bool installUpdater = true;
    bool installTelemetry = true;

    static BootstrapOptions standard() { return {}; }
    bool operator==(const BootstrapOptions &) const = default;
};

// In this order: the crash reporter, the update facade, telemetry (each when its option is on),
// the review prompt (always), the state; then one background task that configures the remote
// configuration and, with telemetry on, tracks "app.launch". Returns without waiting for it.
void bootstrap(const AppConfig &config, const BootstrapOptions &options = BootstrapOptions::standard());

// The stored configuration, or none before the bootstrap.
std::optional<AppConfig> config();
// The review prompt the bootstrap built, or none before it.
std::shared_ptr<ReviewPrompt> reviewPrompt();
// The installed crash reporter of the stored state, or none.
std::shared_ptr<CrashReporter> crashReporter();
// "(uninitialised)" before the bootstrap; afterwards the install identity, read anew each time.
QString installId();

// The body of the launch task.
void launchTask(const AppConfig &config, const BootstrapOptions &options);
// The launch task of the latest bootstrap (a finished future before any).
QFuture<void> currentLaunchTask();

} // namespace Larkmoor
} // namespace LarkmoorKit
