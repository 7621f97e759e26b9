#pragma once

class QQmlEngine;

// The main window's pieces: the module "Tamble.MainWindow" (it imports "Tamble.UI").
namespace Tamble::MainWindowKit {

void install(QQmlEngine &engine);

} // namespace Tamble::MainWindowKit
