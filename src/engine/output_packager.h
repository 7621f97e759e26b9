#pragma once

#include "platform/system_error.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>

// Packs a run's outputs into one zip archive beside them. The outputs are first moved into a hidden
// staging folder, whose folder is listed in the user defaults while the pack is under way, so that
// a crash loses nothing: the next launch's recovery puts a stale staging folder's contents back.
// Blocking; the queue packs one package at a time. Takes and gives absolute paths.
namespace Tamble::OutputPackager {

// The folders in which a pack is under way or was interrupted.
inline constexpr const char *kUnfinishedKey = "tamble.pack.unfinished";
inline constexpr const char *kStagingPrefix = ".tamble-pack-";
inline constexpr const char *kWholeStagingPrefix = ".tamble-pack-whole-";

struct Packed
{
    QUrl archive;
    qint64 byteCount = 0; // 0 when the size cannot be read
    bool operator==(const Packed &) const = default;
};

struct Failure
{
    enum class Kind {
        coordination,  // the zip writer refused; `description` holds its message
        nothingToPack, // none of the outputs exists
        file,          // a file step failed; `error` says why
    };
    Kind kind = Kind::file;
    QString description;
    std::optional<SystemError> error;

    static Failure coordination(QString description) { return {Kind::coordination, std::move(description), {}}; }
    static Failure nothingToPack() { return {Kind::nothingToPack, {}, {}}; }
    static Failure file(const SystemError &error) { return {Kind::file, error.localizedDescription(), error}; }
};

// Packs the outputs that exist into "<name>.zip" (numbered when taken) in their common folder. The
// archive holds one folder: the output folder itself when the only output is a folder, else a
// folder named like the archive with the outputs in their relative subfolders. On success only the
// archive is left and the folders the outputs emptied are gone; on failure every output is back.
std::expected<Packed, Failure> pack(const QStringList &outputs, const QString &name);

// One output packed into an archive, as planning looks for it.
struct ArchivedOutput
{
    std::optional<QString> sourceRecord; // which file it was made from; none in older archives
    QDateTime written;                   // when its archive was written
    bool operator==(const ArchivedOutput &) const = default;
};

// The outputs packed into the archives of a folder, by the recipe stamp each carried.
QHash<QString, QList<ArchivedOutput>> archivedStamps(const QString &folder);

// Removes a package's outputs after its pack failed, as a run that could not deliver them as asked
// leaves none behind: each file, or output folder whole, then the folders they leave empty below
// their pack folder.
void discard(const QStringList &outputs);

// One output: its folder's name, or its file name without the extension. Otherwise the prefix and
// the date, as in "Web 2026-03-05 14.07".
QString defaultArchiveName(const QStringList &outputs, const QString &prefix, const QDateTime &date);

// A pack an interruption left with all its outputs staged, finished by the recovery.
struct RecoveredPack
{
    QString archive;
    QStringList outputs; // the paths the packed outputs had
    bool operator==(const RecoveredPack &) const = default;
};

// Recovers the staging folders of every listed folder whose packer is gone (or, when that cannot
// be told, that are older than the cut-off): a pack whose outputs were all staged is finished into
// its archive (reported in `finished`), any other one's outputs are put back. Drops the folders
// with no staging folder left from the list, and returns every folder the list named.
QSet<QString> recoverUnfinished(const QDateTime &cutoff, QList<RecoveredPack> *finished = nullptr);

// The steps above, open for their tests ------------------------------------------------------------

// "/" and ":" become "-"; an empty name becomes "Tamble".
QString sanitisedArchiveName(const QString &name);
// The longest common leading run of the outputs' parent folders; the temporary folder for none.
QString packFolder(const QStringList &outputs);
// An output's path components below the pack folder, ending with its own name.
QStringList archiveComponents(const QString &output, const QString &packFolder);
// The candidate when free, else "<name> 2.zip", "<name> 3.zip", ...
QString uniqueArchiveURL(const QString &candidate);
// Moves each staged item back to its original path, latest first; removes the staging folder when
// nothing is left in it, so an item that could not go back waits there for the recovery. Returns
// whether every item went back.
bool putBack(const QList<QPair<QString, QString>> &moves, const QString &staging);
// Removes the given folders when empty (or holding only ".DS_Store"), then their emptied parents,
// never the pack folder itself nor anything outside it.
void pruneEmptiedFolders(const QSet<QString> &folders, const QString &packFolder);
// Whether anything but folders lies somewhere inside the folder.
bool containsFiles(const QString &folder);

// Removes the folder from the list unless a staging folder is still in it.
void releaseUnfinished(const QString &folder);

} // namespace Tamble::OutputPackager
