#include "presets/views/presets_views.h"

#include "ui/ui_kit.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it the registration of its
// types, into whatever links the kit.
Q_IMPORT_QML_PLUGIN(Tamble_PresetsPlugin)

namespace Tamble::PresetsViews {

void install(QQmlEngine &engine)
{
    UiKit::install(engine);
}

} // namespace Tamble::PresetsViews
