#include "platform/standard_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tamble {

QString downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty())
        return QDir::cleanPath(folder);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Downloads"));
}

std::optional<QString> pasteStagingFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(data + QStringLiteral("/Tamble/Pasted"));
}

bool isPastedImage(const QString &path)
{
    // The staging folder's own name is in the path of every file in it, however the path is
    // written: cleaning a path drops and joins whole segments, never the letters of one. Planning
    // asks this of every source, and the folder is looked up afresh each time.
    if (!path.contains(QLatin1StringView("Pasted")))
        return false;
    const auto staging = pasteStagingFolder();
    if (!staging)
        return false;
    return QFileInfo(QDir::cleanPath(path)).path() == *staging;
}

} // namespace Tamble
