/*
 * Hands C++ and QML the same lazily made object, so a signal emitted through either reaches the
 * listeners of both.
 */
#include "mainwindow/in_process_notifications.h"

#include <QQmlEngine>

namespace Tamble {

InProcessNotifications &InProcessNotifications::shared()
{
    static InProcessNotifications *notifications = new InProcessNotifications;
    return *notifications;
}

InProcessNotifications *InProcessNotifications::create(QQmlEngine *, QJSEngine *)
{
    InProcessNotifications *notifications = &shared();
    // Keeps the engine from deleting the object that shared() goes on returning.
    QQmlEngine::setObjectOwnership(notifications, QQmlEngine::CppOwnership);
    return notifications;
}

} // namespace Tamble
