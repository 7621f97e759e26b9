#pragma once

class QQmlEngine;

// The job drawer, its output cards and the comparison panel: the module "Tamble.Drawer".
// A program links tamble_drawer_kit and calls install() on each engine before it loads a view
// that imports the module (it installs the shared controls and the recipe editor too).
namespace Tamble::DrawerKit {

void install(QQmlEngine &engine);

} // namespace Tamble::DrawerKit
