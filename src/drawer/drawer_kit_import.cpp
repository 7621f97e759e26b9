#include "drawer/drawer_kit.h"

#include "mainwindow/main_window_kit.h"
#include "presets/views/presets_views.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it the registration of its
// types, into whatever links the kit.
Q_IMPORT_QML_PLUGIN(Tamble_DrawerPlugin)

namespace Tamble::DrawerKit {

void install(QQmlEngine &engine)
{
    // The open card shows the presets window's recipe editor.
    PresetsViews::install(engine);
    // The comparison draws its pictures with the main window's large preview.
    MainWindowKit::install(engine);
}

} // namespace Tamble::DrawerKit
