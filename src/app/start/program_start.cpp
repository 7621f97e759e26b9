/*
 * Gives the application its name and version from the bundle, and its strings the stored language.
 */
#include "program_start.h"

#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>

namespace Tamble::ProgramStart {

void setIdentity()
{
    QCoreApplication::setApplicationName(BundleInfo::name());
    QCoreApplication::setApplicationVersion(BundleInfo::shortVersion());
}

void installStoredLanguage()
{
    // With nothing stored, the choice is "system", which resolveUILanguage handles like a stored
    // value.
    const QString stored =
        UserDefaults::standard().stringValue(QStringLiteral("tamble.uiLanguage")).value_or(QStringLiteral("system"));
    installUILanguage(resolveUILanguage(stored));
}

} // namespace Tamble::ProgramStart
