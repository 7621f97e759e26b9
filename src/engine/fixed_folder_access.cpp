#include "engine/fixed_folder_access.h"

#include "platform/log.h"

namespace Tamble {

FixedFolderAccess &FixedFolderAccess::shared()
{
    static FixedFolderAccess instance;
    return instance;
}

FixedFolderAccess::FixedFolderAccess(std::unique_ptr<FolderBookmarkResolving> bookmarks)
    : m_bookmarks(std::move(bookmarks))
{
}

std::optional<QString> FixedFolderAccess::openFixedFolder(const QByteArray &bookmark)
{
    if (bookmark.isEmpty())
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    if (const auto it = m_opened.constFind(bookmark); it != m_opened.cend())
        return (*it)->url();
    const auto resolved = m_bookmarks->resolve(bookmark);
    if (!resolved) {
        qCCritical(Log::access) << "A preset's output folder bookmark no longer resolves";
        return std::nullopt;
    }
    // A stale bookmark would be made afresh here; the recipe keeps its stored bytes, so the fresh
    // one would be dropped anyway, and resolving by path already found the folder.
    auto access = ScopedAccess::make(resolved->url);
    m_opened.insert(bookmark, access);
    return access->url();
}

void FixedFolderAccess::closeAll()
{
    QMutexLocker locker(&m_lock);
    m_opened.clear();
}

} // namespace Tamble
