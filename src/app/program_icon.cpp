/*
 * The bundle identifier names both the theme's icon and the built-in SVG.
 */
#include "app/program_icon.h"

#include "platform/bundle_info.h"

namespace Tamble {

QIcon programIcon()
{
    const QString name = BundleInfo::bundleIdentifier();
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/tamble/app/%1.svg").arg(name)));
}

} // namespace Tamble
