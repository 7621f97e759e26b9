/*
 * Stores a folder's path and identity as bytes and checks them again later. A bookmark is a fixed
 * first line followed by compact JSON, and both directions take device and inode from
 * statFolder(), so the numbers are comparable. Nothing is kept between calls.
 */
#include "platform/folder_bookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace Tamble {
namespace {

const QByteArray kMagic = QByteArrayLiteral("tamble-folder-bookmark:1\n");

std::expected<struct stat, int> statFolder(const QString &path)
{
    // stat() follows links, so a link to a folder is accepted and gives the identity of its
    // target.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(ENOTDIR);
    return st;
}

} // namespace

bool isDirectFolderPath(const QString &path)
{
    // Whole components are compared: "/a/../b" is refused, while "/a/..b" is an ordinary name.
    return QDir::isAbsolutePath(path) && !path.split(u'/').contains(QStringLiteral(".."));
}

std::expected<ResolvedFolderBookmark, SystemError> FolderBookmark::resolve(const QByteArray &bookmark) const
{
    if (!bookmark.startsWith(kMagic))
        return std::unexpected(SystemError::other(QStringLiteral("The bookmark data is not a folder bookmark")));
    const QJsonObject o = QJsonDocument::fromJson(bookmark.mid(kMagic.size())).object();
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || !isDirectFolderPath(path))
        return std::unexpected(SystemError::other(QStringLiteral("The bookmark data names no folder")));
    const auto st = statFolder(path);
    if (!st)
        return std::unexpected(SystemError::posix(st.error()));
    // A missing or non-integer number reads as -1, so such a bookmark still resolves but counts as
    // stale.
    const bool same = qint64(st->st_dev) == o.value(QStringLiteral("device")).toInteger(-1)
        && qint64(st->st_ino) == o.value(QStringLiteral("inode")).toInteger(-1);
    return ResolvedFolderBookmark{QDir::cleanPath(path), !same};
}

std::expected<QByteArray, SystemError> FolderBookmark::makeBookmark(const QString &folder) const
{
    // Made absolute and cleaned of ".." components, because resolve() refuses paths that have
    // them.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    const auto st = statFolder(path);
    if (!st)
        return std::unexpected(SystemError::posix(st.error()));
    const QJsonObject o{{QStringLiteral("path"), path},
                        {QStringLiteral("device"), qint64(st->st_dev)},
                        {QStringLiteral("inode"), qint64(st->st_ino)}};
    return kMagic + QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace Tamble
