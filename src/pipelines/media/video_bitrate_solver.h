#pragma once

#include "pipelines/media/media_facts.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/media/video_plan.h"
#include "recipes/convert_recipe.h"

#include <functional>
#include <optional>

// Fits a video into a byte budget: chooses a frame size and a bitrate from the budget, encodes,
// measures, corrects the bitrate or shrinks the frame, and stops after at most three encodes (and
// one more of the best attempt). Writes nothing itself: every encode goes through the caller's
// operation, which leaves the file it encoded in the caller's output. No state between calls.
namespace Tamble::VideoBitrateSolver {

// Encodes one search may make: three, and one more of the best attempt.
inline constexpr int maximumEncodes = 4;

struct Outcome
{
    qint64 bytes = 0;
    bool reachedTarget = false;
    qint64 bitrate = 0; // bits per second
    int longEdge = 0;   // pixels
    int attempts = 0;   // encodes made

    bool operator==(const Outcome &) const = default;
};

// Encodes the source with a plan at a video bitrate (below 1: no explicit bitrate) and returns the
// bytes written.
using Encode = std::function<VideoPipeline::Result<qint64>(const VideoPlan &plan, qint64 bitrate)>;

// The encode that fits the budget, or the smallest one made; an encode's failure ends the search
// and is passed on unchanged.
VideoPipeline::Result<Outcome> solve(const VideoPlan &plan, const MediaFacts &facts, qint64 targetBytes,
                                     VideoProfile::Tier tier, const Encode &encode);

// The video with its long edge times `factor` (sides rounded, even, at least 2); none when that
// edge would be below 160 pixels or the size would not change.
std::optional<VideoPlan::Video> scaled(const VideoPlan::Video &video, double factor);

} // namespace Tamble::VideoBitrateSolver
