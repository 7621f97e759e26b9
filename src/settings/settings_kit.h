#pragma once

class QQmlEngine;

// The settings, onboarding and history windows: the module "Tamble.Settings". A program links
// tamble_settings_kit and calls install() on each engine before it loads one of its views.
namespace Tamble::SettingsKit {

void install(QQmlEngine &engine);

} // namespace Tamble::SettingsKit
