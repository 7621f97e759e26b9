/*
 * Asks the password database for the real user's home, falls back to Qt's home path, and cleans
 * either result.
 */
#include "platform/home_folder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace Tamble {

QString realHomeFolder()
{
    if (const passwd *account = ::getpwuid(::getuid()); account && account->pw_dir && *account->pw_dir)
        return QDir::cleanPath(QFile::decodeName(account->pw_dir));
    return QDir::cleanPath(QDir::homePath());
}

} // namespace Tamble
