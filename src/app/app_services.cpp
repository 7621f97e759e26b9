/*
 * Fills the table of callbacks through which the application delegate reaches the rest of the
 * program. Most lambdas look up a shared object only when called, so building the table does not
 * start their work; the file manager request service and the review-prompt coordinator are created
 * while the table is built. The notification, onboarding and stop-run entries stay empty here, and
 * AppShell's constructor supplies them.
 */
#include "app/app_delegate.h"

#include "engine/fixed_folder_access.h"
#include "engine/leftover_sweep.h"
#include "drawer/result_card_presenter.h"
#include "kit/larkmoor.h"
#include "kit/review_prompt.h"
#include "presets/views/presets_window_presenter.h"
#include "queue/pasted_images.h"
#include "queue/queue_model.h"
#include "queue/relay/container_relay.h"
#include "queue/relay/finder_request_service.h"
#include "queue/relay/preset_manifest_writer.h"
#include "settings/review_prompt_coordinator.h"
#include "settings/settings_window_presenter.h"
#include "shared/app_group.h"
#include "store/conversion_history.h"
#include "ui/first_frame.h"

#include <QCoreApplication>

namespace Tamble {
namespace {

// The one service that serves the file manager's requests, for the whole process.
FinderRequestService &finderRequestService(QueueModel &queue)
{
    // Bound to the queue of the first call; a later call with another queue still gets this same
    // service.
    static FinderRequestService *instance = new FinderRequestService(&queue);
    return *instance;
}

} // namespace

AppServices AppServices::standard(QueueModel &queue)
{
    AppServices services;
    services.startManifestWriter = [] { PresetManifestWriter::shared().start(); };
    services.stopManifestWriter = [] { PresetManifestWriter::shared().stop(); };
    services.removeManifest = [] { removePresetManifest(appGroupContainer()); };
    FinderRequestService *finder = &finderRequestService(queue);
    services.drainFinderRequests = [finder] { finder->drainFinderRequests(); };
    services.finderRequestsInFlight = [finder] { return finder->inFlight(); };
    // The qualifier is needed: inside this member function the bare name would find the
    // std::function member of the same name, not the free function.
    services.hasPendingFinderRequests = [] { return Tamble::hasPendingFinderRequests(appGroupContainer()); };
    services.sweepLeftovers = [] { startLeftoverSweep(ConversionHistory::shared(), 20); };
    services.removeStalePastedImages = [] { Tamble::removeStalePastedImages(); };
    services.releaseFolderAccess = [] { FixedFolderAccess::shared().closeAll(); };
    services.recordUse = [] {
        // With no review prompt to ask, the use goes uncounted.
        if (const auto prompt = LarkmoorKit::Larkmoor::reviewPrompt())
            prompt->recordUse();
    };
    // One review-prompt coordinator for the process: the delegate schedules it while the interface is
    // installed and cancels it when the interface goes.
    static ReviewPromptCoordinator *reviewPrompt = new ReviewPromptCoordinator();
    // A static needs no capture, so copies of the table all drive the same coordinator.
    services.scheduleReviewPrompt = [] { reviewPrompt->schedule(std::chrono::milliseconds(600)); };
    services.cancelReviewPrompt = [] { reviewPrompt->cancel(); };
    // The presets window closes without asking about unsaved edits.
    services.afterFirstFrame = [](std::function<void()> work) {
        FirstFrame::after(QCoreApplication::instance(), std::move(work));
    };
    services.closeSecondaryWindows = [] {
        ResultCardPresenter::shared().dismiss();
        PresetsWindowPresenter::shared().close();
        SettingsWindowPresenter::shared().close();
    };
    return services;
}

} // namespace Tamble
