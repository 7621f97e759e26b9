#include "engine/output_packager.h"

#include "engine/staging_owner.h"

#include "engine/output_placement.h"
#include "engine/recipe_stamp.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QUuid>

#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::OutputPackager {
namespace {

// The unfinished-pack list lives in the user defaults; the pack thread and the recovery at start-up
// both change it, always read-modify-write under this one lock.
struct UnfinishedList
{
    QMutex lock;

    // Read from the file each time: the window and the command line pack in processes of their own,
    // and a change made on a stale copy would drop the other process's folders.
    QStringList read() const
    {
        UserDefaults::standard().sync();
        return UserDefaults::standard().stringList(QString::fromLatin1(kUnfinishedKey));
    }
    void write(const QStringList &folders) { UserDefaults::standard().set(QString::fromLatin1(kUnfinishedKey), folders); }
    void add(const QString &folder)
    {
        QStringList folders = read();
        if (!folders.contains(folder)) {
            folders.append(folder);
            write(folders);
        }
    }
    void remove(const QString &folder)
    {
        QStringList folders = read();
        folders.removeAll(folder);
        write(folders);
    }
    // Takes a folder off the list once no staging folder is left in it: another pack that was
    // interrupted there still needs the recovery to find it.
    void release(const QString &folder)
    {
        if (!holdsStaging(folder))
            remove(folder);
    }
    static bool holdsStaging(const QString &folder);
};

UnfinishedList &unfinishedList()
{
    static UnfinishedList list;
    return list;
}

QString standardised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString newUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<struct stat> statOf(const QString &path)
{
    struct stat st {};
    if (::lstat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

bool isFolder(const QString &path)
{
    const auto st = statOf(path);
    return st && S_ISDIR(st->st_mode);
}

// Every entry of a folder, hidden ones included, by name; empty when it cannot be listed.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool UnfinishedList::holdsStaging(const QString &folder)
{
    const QStringList entries = entriesOf(folder);
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const QString &e) { return e.startsWith(QLatin1String(kStagingPrefix)); });
}

std::expected<void, SystemError> makeFolder(const QString &path)
{
    if (::mkdir(FileName::encode(path).constData(), 0777) == 0)
        return {};
    const int error = errno;
    if (error == EEXIST && isFolder(path))
        return {};
    return std::unexpected(SystemError::posix(error));
}

// Like `mkdir -p`, with the reason when a level cannot be made.
std::expected<void, SystemError> makeFolders(const QString &path)
{
    if (isFolder(path))
        return {};
    const QString parent = parentOf(path);
    if (parent != path) {
        if (auto made = makeFolders(parent); !made)
            return made;
    }
    return makeFolder(path);
}

QStringList components(const QString &path)
{
    return standardised(path).split(u'/', Qt::SkipEmptyParts);
}

QString pathOf(const QStringList &parts)
{
    return u'/' + parts.join(u'/');
}

// Formats whose data is compressed already are stored as they are: deflating them again costs time
// and gains nothing.
bool isCompressedFormat(const QString &name)
{
    static const QSet<QString> extensions = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("gif"),
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("m4a"),
        QStringLiteral("zip"),
    };
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

// The failure of a libzip call: the system's own error where the system refused (a full disk, a
// file too large), so that the reason can be told; libzip's message otherwise.
Failure zipFailure(zip_error_t *error)
{
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return Failure::file(SystemError::posix(zip_error_code_system(error)));
    return Failure::coordination(QString::fromUtf8(zip_error_strerror(error)));
}

QString zipMessage(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString message = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return message;
}

// The extra fields of an archive entry that hold the recipe stamp its output carried and the
// record of the source it was made from.
constexpr zip_uint16_t kStampField = 0x6274;
constexpr zip_uint16_t kSourceField = 0x6275;

void keepField(zip_t *zip, zip_int64_t index, zip_uint16_t field, const std::optional<QString> &text)
{
    if (!text || text->isEmpty() || text->size() > 1024)
        return;
    const QByteArray bytes = text->toLatin1();
    zip_file_extra_field_set(zip, zip_uint64_t(index), field, ZIP_EXTRA_FIELD_NEW,
                             reinterpret_cast<const zip_uint8_t *>(bytes.constData()), zip_uint16_t(bytes.size()),
                             ZIP_FL_CENTRAL);
}

std::optional<QString> fieldOf(zip_t *zip, zip_uint64_t index, zip_uint16_t field)
{
    zip_uint16_t length = 0;
    const zip_uint8_t *data = zip_file_extra_field_get_by_id(zip, index, field, 0, &length, ZIP_FL_CENTRAL);
    if (!data || length == 0)
        return std::nullopt;
    return QString::fromLatin1(reinterpret_cast<const char *>(data), length);
}

// An output keeps saying which recipe made it from which source once it is inside the archive:
// planning finds it there, as it finds a loose output by the stamp on the file.
void keepStamp(zip_t *zip, zip_int64_t index, const QString &path)
{
    const std::optional<QString> stamp = readRecipeStamp(path);
    if (!stamp)
        return;
    keepField(zip, index, kStampField, stamp);
    keepField(zip, index, kSourceField, readSourceRecord(path));
}

// Adds a folder and everything below it under `entry`, the folder's name inside the archive.
std::expected<void, Failure> addFolder(zip_t *zip, const QString &folder, const QString &entry)
{
    const zip_int64_t index = zip_dir_add(zip, entry.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return std::unexpected(Failure::coordination(QString::fromUtf8(zip_strerror(zip))));
    if (const auto st = statOf(folder))
        zip_file_set_mtime(zip, zip_uint64_t(index), st->st_mtime, 0);
    keepStamp(zip, index, folder);

    for (const QString &name : entriesOf(folder)) {
        const QString path = joined(folder, name);
        const QString child = entry + u'/' + name;
        if (isFolder(path)) {
            if (auto added = addFolder(zip, path, child); !added)
                return added;
            continue;
        }
        zip_source_t *source = zip_source_file(zip, FileName::encode(path).constData(), 0, 0);
        if (!source)
            return std::unexpected(Failure::coordination(QString::fromUtf8(zip_strerror(zip))));
        const zip_int64_t added = zip_file_add(zip, child.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(source);
            return std::unexpected(Failure::coordination(QString::fromUtf8(zip_strerror(zip))));
        }
        zip_set_file_compression(zip, zip_uint64_t(added), isCompressedFormat(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        keepStamp(zip, added, path);
    }
    return {};
}

// The file in a staging folder that says every output is in and names the archive to make.
constexpr const char *kReadyMarkName = ".ready";

std::expected<void, SystemError> writeReadyMark(const QString &staging, const QString &archive)
{
    QFile mark(joined(staging, QLatin1String(kReadyMarkName)));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::unexpected(SystemError::posix(EIO));
    const QByteArray bytes = FileName::encode(archive);
    if (mark.write(bytes) != bytes.size() || !mark.flush())
        return std::unexpected(SystemError::posix(ENOSPC));
    return {};
}

// Writes the archive of the inner folder under a hidden temporary name beside the archive, then moves
// it to the archive's name, never over anything. A failure leaves no temporary behind.
std::expected<void, Failure> zipFolder(const QString &inner, const QString &archive)
{
    StagingOwner::noteFolder(parentOf(archive));
    const QString temporary = joined(parentOf(archive), StagingOwner::stagingName());
    int code = 0;
    zip_t *zip = zip_open(FileName::encode(temporary).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!zip)
        return std::unexpected(Failure::coordination(zipMessage(code)));
    if (auto added = addFolder(zip, inner, QFileInfo(inner).fileName()); !added) {
        zip_discard(zip);
        return added;
    }
    if (zip_close(zip) != 0) {
        const Failure failure = zipFailure(zip_get_error(zip));
        zip_discard(zip);
        QFile::remove(temporary);
        return std::unexpected(failure);
    }
    if (auto moved = FileOps::moveNoReplace(temporary, archive); !moved) {
        QFile::remove(temporary);
        return std::unexpected(Failure::file(moved.error()));
    }
    return {};
}

// Moves an item back into a folder: folders meeting folders are merged child by child, anything
// else takes a free name, so nothing that stands there now is replaced.
void mergeMove(const QString &source, const QString &target)
{
    if (isFolder(source) && isFolder(target)) {
        for (const QString &name : entriesOf(source))
            mergeMove(joined(source, name), joined(target, name));
        // Only an emptied folder goes: what could not be moved stays for the next launch.
        ::rmdir(FileName::encode(source).constData());
        return;
    }
    (void)FileOps::moveNoReplace(source, uniqueOutputURL(target, PathClaims()));
}

QDateTime stagedModificationDate(const QString &path)
{
    const auto st = statOf(path);
    if (!st)
        return QDateTime(); // unreadable: never counts as old
    return QDateTime::fromMSecsSinceEpoch(qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000);
}

// Whether a staging folder's pack may be recovered now: its packer is gone, or (unmarked, or of
// another boot) it is older than the cut-off.
bool mayRecover(const QString &name, const QString &staging, const QDateTime &cutoff)
{
    if (const auto mark = StagingOwner::tokenOf(name + QStringLiteral(".tmp"))) {
        const StagingOwner::Liveness owner = StagingOwner::liveness(*mark);
        if (owner != StagingOwner::Liveness::unknown)
            return owner == StagingOwner::Liveness::dead;
    }
    const QDateTime modified = stagedModificationDate(staging);
    return modified.isValid() && modified < cutoff;
}

// Whether the file is a whole zip archive.
bool isWholeArchive(const QString &path)
{
    int code = 0;
    zip_t *zip = zip_open(FileName::encode(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip)
        return false;
    zip_discard(zip);
    return true;
}

// Finishes a pack whose outputs were all staged: zips its inner folder into the archive the pack
// chose (or finds it already written) and records where the outputs went. False when it cannot,
// and the outputs are then put back.
bool finishPack(const QString &folder, const QString &staging, QList<RecoveredPack> &finished)
{
    const QStringList items = entriesOf(staging);
    QString inner;
    for (const QString &item : items) {
        if (item == QLatin1String(kReadyMarkName))
            continue;
        if (!inner.isEmpty() || !isFolder(joined(staging, item)))
            return false;
        inner = joined(staging, item);
    }
    if (inner.isEmpty())
        return false;
    QFile mark(joined(staging, QLatin1String(kReadyMarkName)));
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    const QString named = FileName::decode(mark.read(4096)).trimmed();
    // The archive belongs in this folder and nowhere else, whatever the mark says.
    if (named.isEmpty() || parentOf(named) != folder || !named.endsWith(QLatin1String(".zip")))
        return false;

    RecoveredPack pack;
    const bool whole = QFileInfo(staging).fileName().startsWith(QLatin1String(kWholeStagingPrefix));
    if (whole)
        pack.outputs.append(joined(folder, QFileInfo(inner).fileName()));
    // Only plain files and folders are zipped here: reading anything else (a pipe) could hold the
    // launch for good. Such a pack is put back instead.
    QDirIterator it(inner, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const auto st = statOf(path);
        if (!st || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
            return false;
        if (!whole && S_ISREG(st->st_mode))
            pack.outputs.append(joined(folder, path.mid(inner.size() + 1)));
    }
    if (FileOps::exists(named) && isWholeArchive(named)) {
        pack.archive = named; // written before the interruption; only the clearing up was left
    } else {
        const QString archive = FileOps::exists(named) ? uniqueArchiveURL(named) : named;
        if (!zipFolder(inner, archive))
            return false;
        pack.archive = archive;
    }
    QDir(staging).removeRecursively();
    QSet<QString> parents;
    for (const QString &output : std::as_const(pack.outputs))
        parents.insert(parentOf(output));
    pruneEmptiedFolders(parents, folder);
    finished.append(pack);
    return true;
}

void recoverFolder(const QString &folder, const QDateTime &cutoff, QList<RecoveredPack> &finished)
{
    for (const QString &name : entriesOf(folder)) {
        if (!name.startsWith(QLatin1String(kStagingPrefix)))
            continue;
        const QString staging = joined(folder, name);
        if (!mayRecover(name, staging, cutoff))
            continue;
        if (FileOps::exists(joined(staging, QLatin1String(kReadyMarkName)))) {
            if (finishPack(folder, staging, finished)) {
                qCInfo(Log::convert) << "Finished the archive of an unfinished zip";
                continue;
            }
            QFile::remove(joined(staging, QLatin1String(kReadyMarkName)));
        }
        if (name.startsWith(QLatin1String(kWholeStagingPrefix))) {
            for (const QString &item : entriesOf(staging))
                mergeMove(joined(staging, item), joined(folder, item));
        } else {
            for (const QString &item : entriesOf(staging)) {
                const QString inner = joined(staging, item);
                for (const QString &child : entriesOf(inner))
                    mergeMove(joined(inner, child), joined(folder, child));
            }
        }
        if (!containsFiles(staging))
            QDir(staging).removeRecursively();
        qCInfo(Log::convert) << "Put back the outputs of an unfinished zip";
    }
}

} // namespace

QString sanitisedArchiveName(const QString &name)
{
    QString out = name;
    out.replace(u'/', u'-').replace(u':', u'-');
    // A long preset name must leave room for ".zip".
    if (const auto fitted = fittedFileName(out, QString(), QStringLiteral("zip")))
        out = fitted->chopped(4);
    return out.isEmpty() ? QStringLiteral("Tamble") : out;
}

QString packFolder(const QStringList &outputs)
{
    if (outputs.isEmpty())
        return QDir::cleanPath(QDir::tempPath());
    QStringList common = components(parentOf(standardised(outputs.first())));
    for (const QString &output : outputs) {
        const QStringList parts = components(parentOf(standardised(output)));
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n])
            ++n;
        common.resize(n);
    }
    return pathOf(common);
}

QStringList archiveComponents(const QString &output, const QString &packFolder)
{
    return components(output).mid(components(packFolder).size());
}

QString uniqueArchiveURL(const QString &candidate)
{
    if (!FileOps::exists(candidate))
        return candidate;
    const QString folder = parentOf(candidate);
    const QString base = QFileInfo(candidate).completeBaseName();
    for (qint64 n = 2;; ++n) {
        const QString tail = u' ' + QString::number(n);
        const QString attempt =
            joined(folder, fittedFileName(base, tail, QStringLiteral("zip")).value_or(base + tail + QStringLiteral(".zip")));
        if (!FileOps::exists(attempt))
            return attempt;
    }
}

bool putBack(const QList<QPair<QString, QString>> &moves, const QString &staging)
{
    bool all = true;
    for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
        if (!FileOps::moveNoReplace(it->second, it->first))
            all = false;
    }
    // An item that could not go back stays in the staging folder, where the recovery finds it.
    if (!containsFiles(staging))
        QDir(staging).removeRecursively();
    return all;
}

void pruneEmptiedFolders(const QSet<QString> &folders, const QString &packFolder)
{
    const QString root = QDir::cleanPath(packFolder);
    const QString below = root.endsWith(u'/') ? root : root + u'/';
    QSet<QString> pending;
    for (const QString &folder : folders)
        pending.insert(QDir::cleanPath(folder));
    while (!pending.isEmpty()) {
        const QString folder = *pending.cbegin();
        pending.erase(pending.cbegin());
        if (folder == root || !folder.startsWith(below) || !isFolder(folder))
            continue;
        const QStringList entries = entriesOf(folder);
        if (!std::all_of(entries.cbegin(), entries.cend(), [](const QString &e) { return e == u".DS_Store"; }))
            continue;
        for (const QString &entry : entries)
            QFile::remove(joined(folder, entry));
        if (::rmdir(FileName::encode(folder).constData()) == 0)
            pending.insert(parentOf(folder));
    }
}

bool containsFiles(const QString &folder)
{
    for (const QString &name : entriesOf(folder)) {
        const QString path = joined(folder, name);
        if (!isFolder(path) || containsFiles(path))
            return true;
    }
    return false;
}

void releaseUnfinished(const QString &folder)
{
    UnfinishedList &list = unfinishedList();
    QMutexLocker locker(&list.lock);
    list.release(folder);
}

QString defaultArchiveName(const QStringList &outputs, const QString &prefix, const QDateTime &date)
{
    if (outputs.size() == 1) {
        const QString output = standardised(outputs.first());
        const QString name = QFileInfo(output).fileName();
        if (isFolder(output))
            return name;
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.left(dot) : name;
    }
    return prefix + u' ' + QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm"));
}

std::expected<Packed, Failure> pack(const QStringList &outputs, const QString &name)
{
    QStringList kept;
    for (const QString &output : outputs) {
        const QString path = standardised(output);
        if (FileOps::exists(path) && !kept.contains(path))
            kept.append(path);
    }
    if (kept.isEmpty())
        return std::unexpected(Failure::nothingToPack());

    const QString folder = packFolder(kept);
    QSet<QString> parents;
    for (const QString &output : kept)
        parents.insert(parentOf(output));

    const bool whole = kept.size() == 1 && isFolder(kept.first());
    const QString archiveName = sanitisedArchiveName(name);
    const QString staging = joined(folder, QLatin1String(whole ? kWholeStagingPrefix : kStagingPrefix) + newUUIDText()
                                               + u'~' + StagingOwner::token());
    const QString inner = joined(staging, whole ? QFileInfo(kept.first()).fileName() : archiveName);

    {
        // Listed and made in one step, so that a recovery never sees the folder listed without its
        // staging folder and drops it.
        UnfinishedList &list = unfinishedList();
        QMutexLocker locker(&list.lock);
        list.add(folder);
        if (auto made = makeFolders(staging); !made) {
            list.release(folder);
            return std::unexpected(Failure::file(made.error()));
        }
    }

    QList<QPair<QString, QString>> moves;
    const auto giveUp = [&](const Failure &failure) -> std::expected<Packed, Failure> {
        // The mark would have a later start finish this pack; the outputs go back instead, and an
        // item that would not go back keeps the staging folder listed for the recovery.
        QFile::remove(joined(staging, QLatin1String(kReadyMarkName)));
        putBack(moves, staging);
        releaseUnfinished(folder);
        return std::unexpected(failure);
    };

    if (whole) {
        if (auto moved = FileOps::moveNoReplace(kept.first(), inner); !moved)
            return giveUp(Failure::file(moved.error()));
        moves.append({kept.first(), inner});
    } else {
        if (auto made = makeFolder(inner); !made)
            return giveUp(Failure::file(made.error()));
        for (const QString &output : kept) {
            const QString staged = joined(inner, archiveComponents(output, folder).join(u'/'));
            if (auto made = makeFolders(parentOf(staged)); !made)
                return giveUp(Failure::file(made.error()));
            if (auto moved = FileOps::moveNoReplace(output, staged); !moved)
                return giveUp(Failure::file(moved.error()));
            moves.append({output, staged});
        }
    }

    const QString archive = uniqueArchiveURL(joined(folder, archiveName + QStringLiteral(".zip")));
    // Every output is staged: from here on an interrupted pack is finished by the recovery, into
    // the archive named here, instead of being scattered back.
    if (auto marked = writeReadyMark(staging, archive); !marked)
        return giveUp(Failure::file(marked.error()));
    if (auto zipped = zipFolder(inner, archive); !zipped)
        return giveUp(zipped.error());

    QDir(staging).removeRecursively();
    pruneEmptiedFolders(parents, folder);
    const qint64 byteCount = QFileInfo(archive).size();
    releaseUnfinished(folder);
    return Packed{QUrl::fromLocalFile(archive), byteCount};
}

void discard(const QStringList &outputs)
{
    QStringList gone;
    QSet<QString> parents;
    for (const QString &output : outputs) {
        const QString path = standardised(output);
        // By the name's bytes, which Qt's own removal cannot always name.
        std::error_code error;
        if (statOf(path) && std::filesystem::remove_all(FileName::encode(path).toStdString(), error) > 0) {
            gone.append(path);
            parents.insert(parentOf(path));
        }
    }
    if (!gone.isEmpty())
        pruneEmptiedFolders(parents, packFolder(gone));
}

QHash<QString, QList<ArchivedOutput>> archivedStamps(const QString &folder)
{
    QHash<QString, QList<ArchivedOutput>> stamps;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden)) {
        const QString path = joined(folder, name);
        const auto st = statOf(path);
        if (!st || !S_ISREG(st->st_mode))
            continue;
        const QDateTime written = stagedModificationDate(path);
        int code = 0;
        zip_t *zip = zip_open(FileName::encode(path).constData(), ZIP_RDONLY, &code);
        if (!zip)
            continue;
        const zip_int64_t entries = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < entries; ++i) {
            const std::optional<QString> stamp = fieldOf(zip, zip_uint64_t(i), kStampField);
            if (!stamp)
                continue;
            const ArchivedOutput output{fieldOf(zip, zip_uint64_t(i), kSourceField), written};
            QList<ArchivedOutput> &outputs = stamps[*stamp];
            if (!outputs.contains(output))
                outputs.append(output);
        }
        zip_discard(zip);
    }
    return stamps;
}

QSet<QString> recoverUnfinished(const QDateTime &cutoff, QList<RecoveredPack> *finished)
{
    UnfinishedList &list = unfinishedList();
    QMutexLocker locker(&list.lock);
    QSet<QString> folders;
    QList<RecoveredPack> packs;
    for (const QString &folder : list.read()) {
        folders.insert(folder);
        recoverFolder(folder, cutoff, packs);
        list.release(folder);
    }
    if (finished)
        *finished = packs;
    return folders;
}

} // namespace Tamble::OutputPackager
