#pragma once

class QQmlEngine;

// The inspector drawer, its output cards and the comparison panel: the module "Tamble.Inspector".
// A program links tamble_inspector_kit and calls install() on each engine before it loads a view
// that imports the module (it installs the shared controls and the recipe editor too).
namespace Tamble::InspectorKit {

void install(QQmlEngine &engine);

} // namespace Tamble::InspectorKit
