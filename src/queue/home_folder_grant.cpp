/*
 * Keeps two records of the grant: a bookmark in the user defaults, which outlasts the process, and
 * a live access and path in memory. restore() makes the live pair from the stored bookmark,
 * grant() writes both, and relinquish() clears the live pair alone. They all change it through
 * setLive(), which decides whether grantChanged() goes out.
 */
#include "queue/home_folder_grant.h"

#include "platform/file_name.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace Tamble {
namespace {

QString withLinksResolved(const QString &path)
{
    // With no canonical path, the cleaned text stands in, so "/home/a/../b" still compares equal
    // to "/home/b".
    const QString canonical = FileName::canonical(path);
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

HomeFolderGrant &HomeFolderGrant::shared()
{
    static HomeFolderGrant *grant =
        new HomeFolderGrant(realHomeFolder(), std::make_shared<FolderBookmark>(), UserDefaults::standard());
    return *grant;
}

HomeFolderGrant::HomeFolderGrant(QString home, std::shared_ptr<const FolderBookmarkResolving> bookmarks,
                                 UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_home(QDir::cleanPath(home)), m_bookmarks(std::move(bookmarks)), m_defaults(&defaults)
{
}

QString HomeFolderGrant::realHomeFolder()
{
    // getpwuid() returns storage that a later call may overwrite, so the folder is copied out at
    // once. An empty pw_dir counts as none.
    if (const passwd *account = ::getpwuid(::getuid()); account && account->pw_dir && *account->pw_dir)
        return QDir::cleanPath(QFile::decodeName(account->pw_dir));
    return QDir::cleanPath(QDir::homePath());
}

bool HomeFolderGrant::restore()
{
    if (m_access)
        return true;
    const auto stored = m_defaults->dataValue(QString::fromLatin1(kBookmarkKey));
    if (!stored)
        return false;
    const auto resolved = m_bookmarks->resolve(*stored);
    if (!resolved) {
        qCCritical(Log::access) << "The folder grant no longer resolves";
        return false;
    }
    if (resolved->isStale) {
        // Access is held for this block while the bookmark is made anew. If that gives nothing,
        // the old bookmark stays stored and the restore goes on.
        const ScopedAccess renewing(resolved->url);
        if (const auto fresh = m_bookmarks->makeBookmark(resolved->url))
            m_defaults->set(QString::fromLatin1(kBookmarkKey), *fresh);
    }
    auto access = ScopedAccess::make(resolved->url);
    if (!isReadable(resolved->url)) {
        qCCritical(Log::access) << "The folder grant resolved but is not readable";
        return false;
    }
    setLive(std::move(access), resolved->url);
    qCInfo(Log::access) << "The folder grant is live";
    return true;
}

bool HomeFolderGrant::grant(std::shared_ptr<ScopedAccess> access)
{
    if (!access || !isHomeFolder(access->url())) {
        qCCritical(Log::access) << "Folder grant refused: the chosen folder is not the home folder";
        return false;
    }
    // Made before anything is stored or replaced, so a failure leaves the earlier grant as it was.
    const auto bookmark = m_bookmarks->makeBookmark(access->url());
    if (!bookmark) {
        qCCritical(Log::access) << "Folder grant could not be turned into a bookmark";
        return false;
    }
    m_defaults->set(QString::fromLatin1(kBookmarkKey), *bookmark);
    // Copied out first, because the access is moved away in the next call.
    const QString url = access->url();
    setLive(std::move(access), url);
    qCInfo(Log::access) << "Folder granted";
    return true;
}

bool HomeFolderGrant::isHomeFolder(const QString &folder) const
{
    return withLinksResolved(folder) == withLinksResolved(m_home);
}

void HomeFolderGrant::relinquish()
{
    setLive(nullptr, std::nullopt);
}

bool HomeFolderGrant::isReadable(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

void HomeFolderGrant::setLive(std::shared_ptr<ScopedAccess> access, std::optional<QString> url)
{
    // Compared before the members are overwritten, and signalled after, so a slot sees the new
    // state. Granting the same path again swaps the access without a signal.
    const bool changed = m_resolvedURL != url;
    m_access = std::move(access);
    m_resolvedURL = std::move(url);
    if (changed)
        Q_EMIT grantChanged();
}

} // namespace Tamble
