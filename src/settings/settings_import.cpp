#include "settings/settings_kit.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it the registration of its
// types, into whatever links it.
Q_IMPORT_QML_PLUGIN(Tamble_SettingsPlugin)

namespace Tamble::SettingsKit {

void install(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace Tamble::SettingsKit
