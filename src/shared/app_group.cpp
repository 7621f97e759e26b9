#include "shared/app_group.h"

#include "platform/bundle_info.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Tamble {

std::optional<QString> appGroupContainer()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(data + u'/' + BundleInfo::appGroupIdentifier());
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // Requests name the user's files: no other user of the machine may read or plant them.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

} // namespace Tamble
