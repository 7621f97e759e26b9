#pragma once

#include "engine/conversion_planner.h"
#include "engine/queue_item_preview.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QObject;

namespace Tamble {

// One queue group under one of its targets.
struct PlanRequest
{
    QList<SourceFile> sources; // in order
    ConvertRecipe recipe;
    QString presetName;
    JobUnit unit = JobUnit::files();
    QUuid targetID; // the key under which the previews come back
    // Whether some sources are test-encoded to estimate output sizes; without it the estimates
    // come from the table alone (where no one sees them, the samples would be wasted work).
    bool samplesSizes = true;
    // Whether the run follows the plan at once (the command line's). A source whose video the
    // recipe may copy then has its first picture decoded while it is probed, for the copy's check.
    bool runsAtOnce = false;

    bool operator==(const PlanRequest &) const = default;
};

namespace ConversionPlanner {

// Every planned source's previews, by standardised source URL, then by target identifier.
// A source has one to a few targets: a map keeps each of them in a node of its own, where a hash
// would set aside room for dozens of these large values per source.
using Previews = QHash<QUrl, QMap<QUuid, QueueItemPreview>>;

// Plans a whole replan: claims the given URLs, probes every video and audio source once, then
// plans the requests one after another. A stop request is honoured before each request: what was
// planned so far comes back. Blocks; runs off the main thread.
Previews plan(const QList<PlanRequest> &requests, const QList<QUrl> &claimed, bool ignoreFreshness,
              std::stop_token stop = {});

// The video sources whose first picture plan() has decoded beside their probe (MediaFacts::probeAll):
// those of the requests that run at once with a recipe that may copy their video (it names no video
// codec), the first kProvenSources of them in request order, as many as the media part holds for the
// copies that follow; the later ones are decoded beside their copying, as in the window.
inline constexpr qsizetype kProvenSources = 4;
QSet<QUrl> copiedAtOnce(const QList<PlanRequest> &requests);

// The expected sizes of planned jobs, by standardised source URL, then by target identifier;
// none where nothing can be said.
using Estimates = QHash<QUrl, QHash<QUuid, std::optional<qint64>>>;

// Sets the expected size of each planned job the estimates name.
void applyEstimates(Previews &previews, const Estimates &estimates);

// Opened once the plan it belongs to is on screen: the size samples of planInBackground() wait
// for it, so that they do not take the processors while the plan is taken in and drawn. Any thread.
class SamplesGate
{
public:
    void open();
    bool isOpen() const;
    // Blocks until the gate is opened (true) or `stop` is requested (false).
    bool wait(std::stop_token stop);

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_opened;
    bool m_open = false;
};

// Plans on a worker thread and hands the previews to `done` on the main thread. A cancelled call
// still delivers what it planned; the caller, which cancelled it, drops it. `receiver` is a
// main-thread object: nothing is delivered once it is gone.
// With `estimated`, the previews are handed over before any size sample is taken: the still
// images of requests that sample come without expected sizes, which `estimated` then receives
// (also when there are none, so that its call ends the planning). A cancelled call takes no
// further samples. With `samplesGate` as well, no sample is taken before it is opened; a stop
// ends the wait, with no estimates.
void planInBackground(QList<PlanRequest> requests, QList<QUrl> claimed, bool ignoreFreshness, std::stop_token stop,
                      QObject *receiver, std::function<void(Previews)> done,
                      std::function<void(Estimates)> estimated = {},
                      std::shared_ptr<SamplesGate> samplesGate = {});

// Plans one request with the call's claims and media facts.
ConversionPlan planRequest(const PlanRequest &request, const std::shared_ptr<PathClaims> &claims,
                           bool ignoreFreshness, const QHash<QUrl, MediaFacts> &media,
                           const std::shared_ptr<ImageProbes> &probes = std::make_shared<ImageProbes>());

// The one job that merges the sources into a PDF, or why it cannot be placed; none for no sources.
std::optional<PlanOutcome> planMerged(const QList<SourceFile> &sources, PlanContext &context);

} // namespace ConversionPlanner
} // namespace Tamble
