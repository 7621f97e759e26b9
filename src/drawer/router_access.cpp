/*
 * Reaches a router object through its meta-object, by property and method name, so this code needs
 * no header of the router's class. Reader and writer share one convention: a null id means that no
 * output is expanded.
 */
#include "drawer/router_access.h"

#include "store/preset_identity.h"

#include <QMetaProperty>

namespace Tamble::RouterAccess {

std::optional<QUuid> expandedOutput(const QObject *router)
{
    if (!router)
        return std::nullopt;
    const QVariant value = router->property("expandedOutput");
    // Text that is no UUID, or a missing property, yields a null id and so nullopt.
    const QUuid id = value.metaType() == QMetaType::fromType<QUuid>() ? value.value<QUuid>() : QUuid(value.toString());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

void setExpandedOutput(QObject *router, const std::optional<QUuid> &id)
{
    if (!router)
        return;
    const int index = router->metaObject()->indexOfProperty("expandedOutput");
    if (index < 0)
        return;
    const QMetaProperty property = router->metaObject()->property(index);
    if (property.metaType() == QMetaType::fromType<QUuid>())
        property.write(router, QVariant::fromValue(id.value_or(QUuid())));
    else
        property.write(router, id ? PresetIdentity::text(*id) : QString());
}

bool closeDrawer(QObject *router)
{
    // Looked up first, since invokeMethod logs a warning for an unknown method.
    return router && router->metaObject()->indexOfMethod("closeDrawer()") >= 0
        && QMetaObject::invokeMethod(router, "closeDrawer");
}

} // namespace Tamble::RouterAccess
