#include "shared/app_group.h"

#include "platform/bundle_info.h"

#include <QDir>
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
    return folder;
}

} // namespace Tamble
