#include "kit/larkmoor.h"

#include "kit/crash_reporter.h"
#include "kit/kit_tasks.h"
#include "kit/remote_config.h"
#include "kit/review_prompt.h"
#include "kit/telemetry.h"
#include "kit/update_facade.h"

#include <QLocale>

namespace LarkmoorKit::Larkmoor {
namespace {

struct State
{
    AppConfig config;
    std::shared_ptr<ReviewPrompt> reviewPrompt;
};

// Written by the bootstrap and read by the accessors, all on the main thread.
std::optional<State> &stateSlot()
{
    static std::optional<State> state;
    return state;
}

} // namespace

void bootstrap(const AppConfig &config, const BootstrapOptions &options,
               const std::function<void(std::function<void()>)> &later)
{
    // The installed reporter stays with the crash handlers, which read it.
    if (options.installCrashReporter)
        CrashReporter::install(config);
    auto prompt = std::make_shared<ReviewPrompt>(ReviewPrompt::standardEnvironment(config));
    stateSlot() = State{config, prompt};
    later([config, options] {
        // Libraries the first window loaded (Qt's plug-ins, those of the QML modules) join the list a
        // signal report names.
        if (options.installCrashReporter)
            CrashReporter::refreshLoadedImages();
        if (options.installUpdater)
            UpdateFacade::shared().start(config);
        if (options.installTelemetry)
            Telemetry::shared().configure(config);
        startTask([config, options] { launchTask(config, options); });
    });
}

void launchTask(const AppConfig &config, const BootstrapOptions &options)
{
    // Applies the cache file and starts the refresh; the network is not waited for.
    RemoteConfig::shared().configure(config).waitForFinished();
    if (options.installTelemetry)
        Telemetry::shared().track(QStringLiteral("app.launch"), {{QStringLiteral("locale"), QLocale::system().name()}});
}

std::optional<AppConfig> config()
{
    if (!stateSlot())
        return std::nullopt;
    return stateSlot()->config;
}

std::shared_ptr<ReviewPrompt> reviewPrompt()
{
    return stateSlot() ? stateSlot()->reviewPrompt : nullptr;
}

} // namespace LarkmoorKit::Larkmoor
