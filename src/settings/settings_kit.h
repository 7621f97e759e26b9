#pragma once

class QQmlEngine;

// The screens of the module "Tamble.Settings". A program links tamble_settings_kit and calls
// install() (after UiKit::install()) on each engine before it loads a view that imports the module.
namespace Tamble::SettingsKit {

void install(QQmlEngine &engine);

} // namespace Tamble::SettingsKit
