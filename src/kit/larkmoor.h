#pragma once

#include "kit/app_config.h"

#include <QString>

#include <functional>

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

// The crash reporter (when its option is on), the review prompt and the state are in place when
// this returns. The services a start does not wait for are handed to `later`, which runs them when
// the program has a moment (a window: once its first frame is on screen): the update facade and
// telemetry (each when its option is on), then one background task that configures the remote
// configuration and, with telemetry on, tracks "app.launch"; nothing waits for that task.
void bootstrap(const AppConfig &config, const BootstrapOptions &options,
               const std::function<void(std::function<void()>)> &later);

// The stored configuration, or none before the bootstrap.
std::optional<AppConfig> config();
// The review prompt the bootstrap built, or none before it.
std::shared_ptr<ReviewPrompt> reviewPrompt();

// The body of the launch task, which runs on the kit's threads.
void launchTask(const AppConfig &config, const BootstrapOptions &options);

} // namespace Larkmoor
} // namespace LarkmoorKit
