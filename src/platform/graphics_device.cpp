/*
 * Works from file permissions without opening a device. The software switch is tested first and
 * overrides everything, then the NVIDIA node, then the entries under dri, and the first one that
 * passes ends the search.
 */
#include "graphics_device.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace Tamble::GraphicsDevice {
namespace {

bool usable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

// Mesa reads the switch as a yes for "1", "true", "y" and "yes".
bool softwareAsked()
{
    const QByteArray value = qgetenv("LIBGL_ALWAYS_SOFTWARE").trimmed().toLower();
    return value == "1" || value == "true" || value == "y" || value == "yes";
}

} // namespace

bool hasAccelerator(const QString &deviceRoot)
{
    if (softwareAsked())
        return false;
    if (usable(deviceRoot + QStringLiteral("/nvidiactl")))
        return true;
    const QDir drm(deviceRoot + QStringLiteral("/dri"));
    // Device nodes are not regular files, so QDir::System is needed to list them; a missing folder
    // gives an empty list.
    const QStringList nodes = drm.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                                            QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &node : nodes) {
        if (usable(drm.filePath(node)))
            return true;
    }
    return false;
}

} // namespace Tamble::GraphicsDevice
