#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace Tamble::RouterAccess {

// The main window's router as the drawer sees it: any object with an `expandedOutput` property
// (a UUID, or its text; null or empty for none) and a `closeDrawer()` method. The drawer thus
// stands below the window that places it.
std::optional<QUuid> expandedOutput(const QObject *router);
void setExpandedOutput(QObject *router, const std::optional<QUuid> &id);
// False when the router has no such method.
bool closeDrawer(QObject *router);

} // namespace Tamble::RouterAccess
