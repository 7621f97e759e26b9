/*
 * Moves files into the desktop Trash and back, following the freedesktop layout of a "files" and
 * an "info" folder. Trashing has two steps: claim() picks the Trash and reserves a name by writing
 * the info file, then moveClaimed() moves the file to that name. moveToTrash() runs both, while a
 * caller that claims without moving gives the name back with unclaim(). The info file comes first
 * when trashing and goes last when restoring, so a file in the Trash keeps its record.
 */
#include "platform/trash.h"

#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/unicode_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::Trash {
namespace {

bool makePrivateFolder(const QString &path)
{
    const QByteArray p = FileName::encode(path);
    if (::mkdir(p.constData(), 0700) == 0)
        return true;
    struct stat st {};
    // An existing folder is accepted, but lstat does not follow links, so a symbolic link in its
    // place is refused. errno is tested first because lstat may overwrite it.
    return errno == EEXIST && ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates "<trash>/files" and "<trash>/info" (and the trash folder itself) with mode 0700.
bool prepareTrash(const QString &trash)
{
    // Only the parents are made here, with default permissions. The Trash folder itself is left to
    // makePrivateFolder, which gives it mode 0700.
    if (!QDir().mkpath(QFileInfo(trash).path()))
        return false;
    return makePrivateFolder(trash) && makePrivateFolder(trash + QStringLiteral("/files"))
        && makePrivateFolder(trash + QStringLiteral("/info"));
}

std::optional<dev_t> deviceOf(const QString &path)
{
    struct stat st {};
    // lstat gives the device of a link itself, not of its target, since the link is what gets
    // trashed.
    if (::lstat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// The top folder of the file system that holds `path`.
QString mountTop(const QString &path, dev_t device)
{
    // Climbs until the parent lies on another device. For "/media/usb/a/b.txt" with the mount at
    // "/media/usb", it starts at "/media/usb/a", steps up once, then stops because "/media" has a
    // different device.
    QString current = QFileInfo(path).absolutePath();
    while (current != u"/") {
        const QString parent = QFileInfo(current).path();
        const auto parentDevice = deviceOf(parent);
        if (!parentDevice || *parentDevice != device)
            return current;
        current = parent;
    }
    return current;
}

// The Trash for a file on another file system than the home: "$top/.Trash/$uid" when the
// administrator made a sticky, non-link ".Trash", else "$top/.Trash-$uid".
std::optional<QString> topTrash(const QString &top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat st {};
    if (::lstat(FileName::encode(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + u'/' + uid;
        // When the user's folder under the shared Trash cannot be made, the per-user one below is
        // still tried.
        if (prepareTrash(own))
            return own;
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    if (prepareTrash(own))
        return own;
    return std::nullopt;
}

QString trashInfo(const QString &originalPath, const QString &relativeTo)
{
    QString path = originalPath;
    // With relativeTo "/media/usb", "/media/usb/a/b.txt" is recorded as "a/b.txt", which stays
    // right when the volume is mounted elsewhere. An empty relativeTo keeps the absolute path.
    if (!relativeTo.isEmpty() && originalPath.startsWith(relativeTo + u'/'))
        path = originalPath.mid(relativeTo.size() + 1);
    // Slashes stay as they are and other special bytes are escaped: "a b/c" becomes "a%20b/c". A
    // line break in a name therefore cannot add a line to the info file.
    const QByteArray encoded = FileName::encode(path).toPercentEncoding("/");
    return QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
        .arg(QString::fromLatin1(encoded),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
}

// Claims a name in the Trash by creating its info file exclusively; returns the name.
std::expected<QString, SystemError> claimName(const QString &trash, const QString &fileName, const QByteArray &info)
{
    const QFileInfo parts(fileName);
    for (int n = 1; n < 10000; ++n) {
        // The first try uses the plain name, later ones add ".2", ".3" and so on up to ".9999".
        const QString number = n == 1 ? QString() : u'.' + QString::number(n);
        // The info file's name is the entry's and ".trashinfo": a long name is cut so that both fit
        // in a file name (the original's own path is in the info file).
        const qsizetype room = 255 - qsizetype(sizeof ".trashinfo" - 1) - number.size();
        // Room is counted in bytes, not characters: 255 - 10 leaves 245 for the plain name, and
        // ".2" lowers that to 243. The cut must not split a character, hence the helper.
        const QString base = FileName::encode(fileName).size() <= room ? fileName
                                                                         : UnicodeText::truncatedToUtf8Bytes(fileName, room);
        if (base.isEmpty())
            return std::unexpected(SystemError::posix(ENAMETOOLONG));
        const QString name = base + number;
        const QString infoPath = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        // An entry may lie in "files" without an info file, so a free info name alone does not
        // prove the name free.
        if (FileOps::exists(trash + QStringLiteral("/files/") + name))
            continue;
        // O_EXCL makes creation the claim itself: of two processes trying the same name, one gets
        // EEXIST and goes on to the next number.
        const int fd = ::open(FileName::encode(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(SystemError::posix(errno));
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const bool closed = ::close(fd) == 0;
        // A short write or a failed close would leave a broken record, so the info file is removed
        // and the claim fails.
        if (!written || !closed) {
            ::unlink(FileName::encode(infoPath).constData());
            return std::unexpected(SystemError::posix(EIO));
        }
        return name;
    }
    return std::unexpected(SystemError::posix(EEXIST));
}

} // namespace

QString homeTrash()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"));
}

std::expected<Trashed, SystemError> claim(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto device = deviceOf(absolute);
    if (!device)
        return std::unexpected(SystemError::posix(errno));

    QString trash = homeTrash();
    QString relativeTo;
    // The home Trash is prepared even for files elsewhere, because its device can only be read
    // once it exists.
    if (!prepareTrash(trash))
        return std::unexpected(SystemError::posix(errno ? errno : EACCES));
    // A file on another file system goes to a Trash at the top of that one. If none can be made
    // there, the caller gets EXDEV.
    if (deviceOf(trash) != device) {
        const QString top = mountTop(absolute, *device);
        const auto other = topTrash(top);
        if (!other)
            return std::unexpected(SystemError::posix(EXDEV));
        trash = *other;
        relativeTo = top == u"/" ? QString() : top;
    }

    const auto name = claimName(trash, QFileInfo(absolute).fileName(), trashInfo(absolute, relativeTo).toUtf8());
    if (!name)
        return std::unexpected(name.error());
    return Trashed{trash + QStringLiteral("/files/") + *name, trash + QStringLiteral("/info/") + *name + QStringLiteral(".trashinfo")};
}

std::expected<void, SystemError> moveClaimed(const QString &path, const Trashed &claimed)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // On failure the info file is removed here, so the claim is spent and a further try needs a
    // new claim().
    if (auto moved = FileOps::moveNoReplace(absolute, claimed.trashedPath); !moved) {
        ::unlink(FileName::encode(claimed.infoPath).constData());
        return std::unexpected(moved.error());
    }
    return {};
}

void unclaim(const QString &trashedPath)
{
    // While the file is in the Trash its info file is still needed for restoring, so only an entry
    // without a file loses it.
    if (!isInTrash(trashedPath) || FileOps::exists(trashedPath))
        return;
    const QFileInfo trashed(trashedPath);
    // Two steps up from "<trash>/files/<name>" give the Trash folder, which also holds "info".
    const QString trash = QFileInfo(trashed.path()).path();
    ::unlink(FileName::encode(trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo")).constData());
}

std::expected<Trashed, SystemError> moveToTrash(const QString &path)
{
    auto claimed = claim(path);
    if (!claimed)
        return std::unexpected(claimed.error());
    if (auto moved = moveClaimed(path, *claimed); !moved)
        return std::unexpected(moved.error());
    return *claimed;
}

std::expected<void, SystemError> restore(const QString &trashedPath, const QString &destination)
{
    if (!isInTrash(trashedPath) || !FileOps::exists(trashedPath))
        return std::unexpected(SystemError::posix(ENOENT));
    std::error_code unmade; // a folder that cannot be made fails the move below
    std::filesystem::create_directories(std::filesystem::path(FileName::encode(QFileInfo(destination).path()).toStdString()), unmade);
    // An existing destination is not replaced. On failure the info file stays, so the entry
    // remains complete and can be restored later.
    if (auto moved = FileOps::moveNoReplace(trashedPath, destination); !moved)
        return moved;
    const QFileInfo trashed(trashedPath);
    const QString trash = QFileInfo(trashed.path()).path();
    ::unlink(FileName::encode(trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo")).constData());
    return {};
}

bool isInTrash(const QString &path)
{
    // Judges by the path's text alone and accepts only direct entries of "files". With uid 1000,
    // "/media/usb/.Trash-1000/files/a.txt" passes, while a file inside a trashed folder does not.
    const QFileInfo info(QDir::cleanPath(path));
    const QFileInfo files(info.path());
    if (files.fileName() != u"files")
        return false;
    const QString trash = files.path();
    const QString name = QFileInfo(trash).fileName();
    const QString uid = QString::number(::getuid());
    // The three forms match the places claim() can choose: the home Trash, ".Trash-<uid>" and
    // ".Trash/<uid>". Another user's Trash matches neither of the last two.
    return trash == homeTrash() || name == QStringLiteral(".Trash-") + uid
        || (name == uid && QFileInfo(QFileInfo(trash).path()).fileName() == u".Trash");
}

} // namespace Tamble::Trash
