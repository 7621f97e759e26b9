#include "settings/settings_kit.h"

#include "ui/ui_kit.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it the registration of its
// types, into whatever links the kit.
Q_IMPORT_QML_PLUGIN(Tamble_SettingsPlugin)

namespace Tamble::SettingsKit {

void install(QQmlEngine &engine)
{
    // Both modules live under the same import path.
    UiKit::install(engine);
}

} // namespace Tamble::SettingsKit
