/*
 * Turns a recipe's resize into a target long edge in pixels. Both entry points work out a pixel
 * size, one from page points and the other from a probe of the image file, and leave the choice to
 * ConversionPlanner::resizeDecision. A size that can't be used and a decision without a long edge
 * both come back as none.
 */
#include "engine/resize_long_edge.h"

#include "engine/conversion_planner.h"
#include "pipelines/image/image_probe.h"

#include <QFileInfo>

#include <cmath>

namespace Tamble::ResizeLongEdge {
namespace {

std::optional<int> longEdgeOf(const ResizePlan::Outcome &outcome)
{
    if (const auto *edge = std::get_if<ResizePlan::Outcome::LongEdge>(&outcome.value))
        return edge->pixels;
    return std::nullopt;
}

} // namespace

std::optional<int> forPage(QSizeF points, const ConvertRecipe::Resize &resize)
{
    // Points are 1/72 inch, so an A4 page of 595 x 842 points becomes 1240 x 1754 pixels.
    const double w = std::round(points.width() * 150.0 / 72.0);
    const double h = std::round(points.height() * 150.0 / 72.0);
    // Must come before the casts below: converting NaN, infinity or a value beyond int's range is
    // undefined behaviour. Negative sides pass here and are raised to 0.
    if (!std::isfinite(w) || !std::isfinite(h) || w > 1e9 || h > 1e9)
        return std::nullopt;
    return longEdgeOf(ConversionPlanner::resizeDecision(int(std::max(w, 0.0)), int(std::max(h, 0.0)), resize, true));
}

std::optional<int> forImage(const QUrl &url, const ConvertRecipe::Resize &resize)
{
    const auto probe = ResizePlan::probeImage(url);
    if (!probe)
        return std::nullopt;
    const bool applies = ConversionPlanner::scaleApplies(QFileInfo(url.toLocalFile()).fileName(), InputKind::image, probe);
    return longEdgeOf(ConversionPlanner::resizeDecision(probe->width, probe->height, resize, applies));
}

} // namespace Tamble::ResizeLongEdge
