/*
 * Keeps a JSON file for each batch that still has outputs to zip, so that a later process can
 * finish the work. note() merges jobs into the file and stamps it with the current process's
 * token; orphans() picks the files whose stamp belongs to a process that is gone, and finish()
 * groups the recorded outputs, zips each group and calls settle() to delete the file. The state
 * between calls lives on disk, and one mutex orders access to it within this process.
 */
#include "engine/pending_packs.h"

#include "engine/staging_owner.h"
#include "platform/file_ops.h"
#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace Tamble::PendingPacks {
namespace {

// A note lists a batch's jobs; anything far larger was not written by a run.
constexpr qint64 kMaxNoteBytes = 16 * 1024 * 1024;

// Not recursive: note(), settle() and orphans() each take it, so code that holds it must not call
// them. finish() packs without it and leaves the locking to settle().
std::mutex &notesLock()
{
    static std::mutex lock;
    return lock;
}

QString noteFile(const QUuid &batchID)
{
    // The file name is the one place the batch's ID is kept; orphans() parses it back from there.
    return folder() + u'/' + batchID.toString(QUuid::WithoutBraces) + QStringLiteral(".json");
}

struct Note
{
    // Token of the process that wrote the note last; orphans() judges by it whether the run is
    // gone.
    QString owner;
    QList<Member> members;
};

std::optional<Note> readNote(const QString &path)
{
    const auto bytes = FileOps::readRegularFile(path, kMaxNoteBytes, false);
    if (!bytes)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    // Text that is not JSON, or whose top level is no object, also arrives here as an empty
    // object.
    if (object.isEmpty())
        return std::nullopt;
    Note note{object.value(QLatin1String("owner")).toString(), {}};
    for (const QJsonValue &value : object.value(QLatin1String("members")).toArray()) {
        const QJsonObject member = value.toObject();
        const QUuid job(member.value(QLatin1String("job")).toString());
        // Without a valid job ID no outputs could be looked up, so that entry is dropped and the
        // rest kept. Other missing fields are tolerated: an empty root means loose files, and an
        // empty preset name falls back to the default prefix in finish().
        if (job.isNull())
            continue;
        note.members.append(Member{job, QUuid(member.value(QLatin1String("target")).toString()),
                                   member.value(QLatin1String("root")).toString(),
                                   member.value(QLatin1String("preset")).toString()});
    }
    return note;
}

bool writeNote(const QString &path, const Note &note)
{
    QJsonArray members;
    for (const Member &member : note.members)
        members.append(QJsonObject{{QStringLiteral("job"), member.jobID.toString(QUuid::WithoutBraces)},
                                   {QStringLiteral("target"), member.targetID.toString(QUuid::WithoutBraces)},
                                   {QStringLiteral("root"), member.folderRoot},
                                   {QStringLiteral("preset"), member.presetName}});
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("owner"), note.owner}, {QStringLiteral("members"), members}})
            .toJson(QJsonDocument::Compact);
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and replaces the note on commit, so a process killed
    // halfway leaves the earlier note readable.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString standardised(const QString &path)
{
    // Made absolute before it is cleaned, so that a relative and an absolute spelling of one
    // folder group together in finish().
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString folder()
{
    // Beside the staging registry: the same for the window and the command line.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tamble/Packs");
}

bool note(const QUuid &batchID, const QList<Member> &members)
{
    // A batch with nothing to pack gets no file, and that counts as success.
    if (members.isEmpty())
        return true;
    std::lock_guard locker(notesLock());
    const QString path = noteFile(batchID);
    // The lock spans this read and the write below; otherwise two threads noting the same batch
    // could each drop the other's members. A missing or unreadable note starts empty.
    Note current = readNote(path).value_or(Note{});
    current.owner = StagingOwner::token();
    for (const Member &member : members) {
        // The first entry for a job wins: noting A and B, then B and C, leaves A, B, C. The list
        // grows as it is searched, so repeats within one call are caught too.
        const bool known = std::any_of(current.members.cbegin(), current.members.cend(),
                                       [&](const Member &m) { return m.jobID == member.jobID; });
        if (!known)
            current.members.append(member);
    }
    if (writeNote(path, current))
        return true;
    qCWarning(Log::convert) << "Could not note the archives a run is to make";
    return false;
}

void settle(const QUuid &batchID)
{
    std::lock_guard locker(notesLock());
    // Removing a file that is not there does nothing, so a batch may be settled twice or without a
    // note.
    QFile::remove(noteFile(batchID));
}

QList<Orphan> orphans()
{
    QList<Orphan> found;
    std::lock_guard locker(notesLock());
    const QDir notes(folder());
    for (const QString &name : notes.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QUuid batch(QFileInfo(name).completeBaseName());
        const auto note = batch.isNull() ? std::nullopt : readNote(notes.filePath(name));
        if (!note) {
            // Not a note a run wrote: nothing could be packed from it.
            QFile::remove(notes.filePath(name));
            continue;
        }
        // This process's own notes are still in use. A note found here stays on disk until
        // finish() settles it, so asking again before that returns it again.
        if (note->owner != StagingOwner::token() && StagingOwner::isGone(note->owner))
            found.append(Orphan{batch, note->members});
    }
    return found;
}

QList<OutputPackager::RecoveredPack> finish(const Orphan &orphan, const QHash<QUuid, QStringList> &outputs)
{
    // Grouped as after a run: by target, and by dropped folder or the first output's folder.
    struct Package
    {
        QUuid targetID;
        QString place;
        QString presetName;
        QStringList files;
    };
    // A list keeps the packages in the order their first members were noted.
    QList<Package> packages;
    for (const Member &member : orphan.members) {
        const QStringList files = outputs.value(member.jobID);
        if (files.isEmpty())
            continue;
        // A loose job is placed by its first output alone; its other files follow into the same
        // package. For one target, jobs with outputs "/a/1.jpg", "/a/2.jpg" and "/b/3.jpg" make
        // two packages, for "/a" and "/b".
        const QString place = member.folderRoot.isEmpty() ? QFileInfo(standardised(files.first())).path()
                                                          : standardised(member.folderRoot);
        auto found = std::find_if(packages.begin(), packages.end(), [&](const Package &p) {
            return p.targetID == member.targetID && p.place == place;
        });
        if (found == packages.end()) {
            packages.append(Package{member.targetID, place, member.presetName, {}});
            // Appending may move the list's storage, so the iterator is taken anew. The package
            // keeps the preset name of the member that opened it.
            found = packages.end() - 1;
        }
        found->files += files;
    }

    QList<OutputPackager::RecoveredPack> made;
    // Read once, so that the archives of one batch are named from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Package &package : std::as_const(packages)) {
        const QString prefix = package.presetName.isEmpty() ? QStringLiteral("Tamble") : package.presetName;
        const QString name = OutputPackager::defaultArchiveName(package.files, prefix, now);
        const auto packed = OutputPackager::pack(package.files, name);
        if (packed) {
            made.append(OutputPackager::RecoveredPack{packed->archive.toLocalFile(), package.files});
            // Having nothing to pack passes without a warning: the outputs may have been moved or
            // deleted since the run.
            qCInfo(Log::convert) << "Zipped the outputs of an interrupted run";
        } else if (packed.error().kind != OutputPackager::Failure::Kind::nothingToPack) {
            qCWarning(Log::convert).noquote()
                << QStringLiteral("Could not zip the outputs of an interrupted run: %1").arg(packed.error().description);
        }
    }
    // Comes after the packing, so a process killed before this line leaves the note for another
    // start. A failed archive does not hold it back: each orphan gets one finished attempt.
    settle(orphan.batchID);
    return made;
}

} // namespace Tamble::PendingPacks
