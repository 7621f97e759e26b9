#include "kit/workspace.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace LarkmoorKit {

bool Workspace::open(const QUrl &url)
{
    // Opening needs the desktop's services, which exist only in a graphical application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

Workspace &Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

} // namespace LarkmoorKit
