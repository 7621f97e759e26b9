#pragma once

class QQmlEngine;

// The presets window and the recipe editor: the module "Tamble.Presets". A program links
// tamble_presets_views_kit and calls install() on each engine before it loads a view of it.
namespace Tamble::PresetsViews {

void install(QQmlEngine &engine);

} // namespace Tamble::PresetsViews
