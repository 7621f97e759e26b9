#pragma once

#include "kit/app_config.h"

#include <QString>

#include <memory>
#include <optional>

namespace LarkmoorKit {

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

// The body of the launch task, which runs on the kit's threads.
void launchTask(const AppConfig &config, const BootstrapOptions &options);

} // namespace Larkmoor
} // namespace LarkmoorKit
