#pragma once

class QQmlEngine;

// The shared QML controls, palette, typography, thumbnails and file icons: the module
// "Tamble.UI". A program links tamble_ui_kit and calls install() on each engine before it loads
// a view that imports the module.
namespace Tamble::UiKit {

void install(QQmlEngine &engine);

} // namespace Tamble::UiKit
