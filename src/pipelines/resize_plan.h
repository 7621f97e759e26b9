#pragma once

#include <variant>

namespace Tamble::ResizePlan {

// The planner's resize decision for one source.
struct Outcome
{
    // Scale the output so that its longer side has this many pixels.
    struct LongEdge
    {
        int pixels = 0;
        bool operator==(const LongEdge &) const = default;
    };
    // Keep the source's pixel size.
    struct Unchanged { bool operator==(const Unchanged &) const = default; };
    // The recipe asked for a scale factor that does not apply to this source; the size is kept.
    struct ScaleNotApplicable { bool operator==(const ScaleNotApplicable &) const = default; };

    std::variant<LongEdge, Unchanged, ScaleNotApplicable> value;

    static Outcome longEdge(int pixels) { return {LongEdge{pixels}}; }
    static Outcome unchanged() { return {Unchanged{}}; }
    static Outcome scaleNotApplicable() { return {ScaleNotApplicable{}}; }
    bool operator==(const Outcome &) const = default;
};

} // namespace Tamble::ResizePlan
