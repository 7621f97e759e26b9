#pragma once

#include "platform/system_error.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace Tamble {

// What a folder bookmark leads to.
struct ResolvedFolderBookmark
{
    QString url;          // the folder's absolute path
    bool isStale = false; // the folder at that path is not the one the bookmark was made of

    bool operator==(const ResolvedFolderBookmark &) const = default;
};

// Folder bookmarks: a folder's absolute path with the device and inode it had when the bookmark was
// made. A bookmark resolves while something is a folder at that path; it is stale when that folder is
// no longer the same one (moved away and replaced).
class FolderBookmarkResolving
{
public:
    virtual ~FolderBookmarkResolving() = default;
    virtual std::expected<ResolvedFolderBookmark, SystemError> resolve(const QByteArray &bookmark) const = 0;
    virtual std::expected<QByteArray, SystemError> makeBookmark(const QString &folder) const = 0;
};

// Whether the path names one folder as it is written: absolute, and with no ".." component, which
// would lead to another folder than the one the user sees in it (a stored or imported preset can
// hold any text).
bool isDirectFolderPath(const QString &path);

class FolderBookmark final : public FolderBookmarkResolving
{
public:
    std::expected<ResolvedFolderBookmark, SystemError> resolve(const QByteArray &bookmark) const override;
    std::expected<QByteArray, SystemError> makeBookmark(const QString &folder) const override;
};

} // namespace Tamble
