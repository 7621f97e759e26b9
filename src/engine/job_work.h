#pragma once

#include "engine/conversion_job.h"

#include <functional>
#include <optional>
#include <stop_token>

// What one job's work and the run that drives it pass each other, owned by neither: the runner
// calls the work (the executor's, or a stand-in in tests), and the work answers only through these
// callbacks, never by naming the runner.
namespace Tamble::JobWork {

// The fraction of the job done, 0 to 1.
using Progress = std::function<void(double)>;

// Asked once, after the output is staged and checked and before the work trashes or moves
// anything: false means the job's one answer was already given without it (its time ran out),
// and it must leave everything but its staging file as it is.
using MayFinish = std::function<bool()>;

// One job's work: its outcome, or none when it was cancelled.
using Run = std::function<std::optional<ConversionOutcome>(const ConversionJob &, const Progress &, std::stop_token,
                                                           const MayFinish &)>;

} // namespace Tamble::JobWork
