#pragma once
// Whether a permissions model is being kept fresh, seen as a user sees it: the file-manager menus
// change behind the model's back, the application becomes active, and only a model that is
// monitored shows the change.

#include "finder-extension/integration_files.h"
#include "kit/permission_refresh_driver.h"
#include "settings/permissions_model.h"
#include "support/test_support.h"

#include <QStandardPaths>
#include <QUuid>

namespace Tamble::SettingsTesting {

inline PresetManifest::Entry menuEntry()
{
    return {QUuid::createUuid(), QStringLiteral("PNG"), QStringLiteral("photo"), {QStringLiteral("image")}, true, std::nullopt};
}

inline bool refreshesOnActivation(PermissionsModel &permissions, const QString &dataHome)
{
    // The menus are made to say the opposite of what the model shows.
    const bool shown = permissions.finderExtension() == PermissionGrant::granted;
    const bool wasInstalled = FinderIntegration::isInstalled(dataHome);
    if (shown)
        FinderIntegration::uninstall(dataHome);
    else if (!FinderIntegration::install(dataHome, {menuEntry()}, QStringLiteral("/usr/bin/true")))
        return false;
    Q_EMIT LarkmoorKit::ApplicationActivation::shared().becameActive();
    Testing::processEvents();
    const bool refreshed =
        permissions.finderExtension() == (shown ? PermissionGrant::notGranted : PermissionGrant::granted);
    // The menus as they were.
    if (wasInstalled && !FinderIntegration::isInstalled(dataHome))
        FinderIntegration::install(dataHome, {menuEntry()}, QStringLiteral("/usr/bin/true"));
    else if (!wasInstalled)
        FinderIntegration::uninstall(dataHome);
    return refreshed;
}

// The program's own data folder, where the shared model looks for the menus.
inline bool refreshesOnActivation(PermissionsModel &permissions)
{
    return refreshesOnActivation(permissions, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

} // namespace Tamble::SettingsTesting
