/*
 * Builds a path without touching the disk: "a.b" under "/home/u/.local/share" gives
 * "/home/u/.local/share/a.b/larkmoor-kit".
 */
#include "kit/kit_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace LarkmoorKit {

QString kitFolder(const QString &bundleId)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(bundleId + QStringLiteral("/larkmoor-kit"));
}

} // namespace LarkmoorKit
