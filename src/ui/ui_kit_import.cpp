#include "ui/ui_kit.h"

#include "ui/accessible_press.h"
#include "ui/focus_keeper.h"
#include "ui/pointer_guard.h"
#include "ui/return_presses_buttons.h"
#include "ui/text_field_keys.h"

#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

// The module is linked statically: this pulls its plugin, and with it the registration of its
// types, into whatever links the kit.
Q_IMPORT_QML_PLUGIN(Tamble_UIPlugin)

namespace Tamble::UiKit {

void install(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    AccessiblePress::install();
    ReturnPressesButtons::install();
    FocusKeeper::install();
    PointerGuard::install();
    TextFieldKeys::install();
}

} // namespace Tamble::UiKit
