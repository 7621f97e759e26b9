#pragma once

#include "recipes/convert_recipe.h"

#include <QSizeF>
#include <QUrl>

#include <optional>

// The long edge a recipe's resize asks of a PDF page or of an image drawn into a merged PDF; none
// keeps the size. Never enlarges.
namespace Tamble::ResizeLongEdge {

// A page of `points` (crop box, rotation applied), rendered at 150 pixels per inch; a scale
// factor always applies to a page.
std::optional<int> forPage(QSizeF points, const ConvertRecipe::Resize &resize);

// The image file at `url`, by its probed size; a scale factor applies only to "@2x"/"@3x" names
// and images of at least 144 DPI, as in planning.
std::optional<int> forImage(const QUrl &url, const ConvertRecipe::Resize &resize);

} // namespace Tamble::ResizeLongEdge
