#pragma once

#include "platform/folder_bookmark.h"
#include "platform/scoped_access.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <memory>
#include <optional>

namespace Tamble {

// Opens the output folders of presets whose destination is a fixed folder: resolves each distinct
// bookmark once and keeps its access open until closeAll(). Safe from any thread.
class FixedFolderAccess
{
public:
    static FixedFolderAccess &shared();
    explicit FixedFolderAccess(std::unique_ptr<FolderBookmarkResolving> bookmarks = std::make_unique<FolderBookmark>());

    // The folder the bookmark leads to, or none when it no longer resolves (logged).
    std::optional<QString> openFixedFolder(const QByteArray &bookmark);
    void closeAll();

private:
    QMutex m_lock;
    QHash<QByteArray, std::shared_ptr<ScopedAccess>> m_opened;
    std::unique_ptr<FolderBookmarkResolving> m_bookmarks;
};

} // namespace Tamble
