#include "mainwindow/main_window_kit.h"

#include "mainwindow/resting_pointer.h"
#include "ui/ui_kit.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it its types, into the program.
Q_IMPORT_QML_PLUGIN(Tamble_MainWindowPlugin)

namespace Tamble::MainWindowKit {

void install(QQmlEngine &engine)
{
    UiKit::install(engine);
    // Watching from the start: the pointer's first move over a window aims it.
    RestingPointer::shared();
}

} // namespace Tamble::MainWindowKit
