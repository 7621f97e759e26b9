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
    const auto staging = pasteStagingFolder();
    if (!staging)
        return false;
    return QFileInfo(QDir::cleanPath(path)).path() == *staging;
}

} // namespace Tamble
