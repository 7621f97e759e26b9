/*
 * Keeps a stored note of each replacement while it is under way, so that a run cut short can be
 * settled by a later start. A note pairs the output's device and inode, read while it is still
 * staged, with its intended path and the original's place in the Trash. The ledger's methods
 * write, amend and drop such notes through a store connection each. Recovery takes over the notes
 * of owners that are gone, compares them with what is on disk, and then records the job, puts the
 * original back or drops the note.
 */
#include "engine/replacement_ledger.h"

#include "engine/output_placement.h"
#include "engine/run_summary.h"
#include "engine/staging_owner.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/log.h"
#include "platform/trash.h"
#include "store/record_writer.h"

#include <sys/stat.h>

namespace Tamble {
namespace {

// A store failure is logged here and reduced to false, so callers learn that the write failed but
// not why.
bool writeToStore(const QString &file, const std::function<std::expected<void, StoreError>(QSqlDatabase &)> &write)
{
    const auto written = withStoreConnection(file, write);
    if (!written)
        qCWarning(Log::history).noquote()
            << QStringLiteral("Could not note an original about to be replaced: %1").arg(written.error().description);
    return written.has_value();
}

// Whether the file (or folder of pages) at `path` is the one noted: a move keeps its device and
// inode.
bool isNotedFile(const QString &path, qint64 device, qint64 inode)
{
    // lstat looks at a symbolic link itself, not at its target. A missing path gives false, as
    // does another file that now has the same name: a note of device 5, inode 77 does not match
    // inode 78.
    struct stat st {};
    return ::lstat(FileName::encode(path).constData(), &st) == 0 && qint64(st.st_dev) == device
           && qint64(st.st_ino) == inode;
}

void logStoreFailure(const StoreError &error)
{
    qCWarning(Log::history).noquote()
        << QStringLiteral("Could not settle the replacements of an interrupted run: %1").arg(error.description);
}

} // namespace

ReplacementLedger::ReplacementLedger(QString storeFile, QUuid batchID, QString presetName)
    : m_storeFile(std::move(storeFile)), m_batchID(batchID), m_presetName(std::move(presetName))
{
}

// Must be called while the output still lies at `staged`: the identity is read there, though the
// note names `outputPath`. False means that no note was stored.
bool ReplacementLedger::note(const ConversionJob &job, const QString &staged, const QString &outputPath,
                             qint64 outputBytes, const QString &trashedPath, const QList<QUrl> &unusableSources) const
{
    struct stat st {};
    if (::lstat(FileName::encode(staged).constData(), &st) != 0)
        return false;
    // The sources and their bytes as the job's record will name them.
    ConversionResult made;
    made.outputs = {QUrl::fromLocalFile(outputPath)};
    for (const SourceFile &file : job.sources)
        made.sourceBytes += file.byteSize;
    made.outputBytes = outputBytes;
    made.unusableSources = unusableSources;
    const RecordedJob recorded = JobOutcome{job, ConversionOutcome::converted(made)};

    ReplacementNotes::Entry entry;
    entry.jobID = job.id;
    entry.batchID = m_batchID;
    entry.owner = StagingOwner::token();
    entry.presetName = job.presetName.isEmpty() ? m_presetName : job.presetName;
    // Needs a job with at least one source; of a merged job's sources, the first stands here and
    // `sourcePaths` carries the recorded list.
    entry.sourcePath = job.sources.constFirst().url.toLocalFile();
    entry.sourceBytes = recorded.sourceBytes;
    entry.outputPath = outputPath;
    entry.outputBytes = outputBytes;
    entry.outputDevice = qint64(st.st_dev);
    entry.outputInode = qint64(st.st_ino);
    entry.trashedPath = trashedPath;
    entry.noted = QDateTime::currentDateTime();
    entry.sourcePaths = recorded.sourcePaths;
    entry.unusable = recorded.unusable;
    return writeToStore(m_storeFile, [&](QSqlDatabase &database) { return ReplacementNotes::note(database, entry); });
}

bool ReplacementLedger::moveOutput(const QUuid &jobID, const QString &outputPath) const
{
    return writeToStore(m_storeFile,
                        [&](QSqlDatabase &database) { return ReplacementNotes::moveOutput(database, jobID, outputPath); });
}

void ReplacementLedger::forget(const QUuid &jobID) const
{
    writeToStore(m_storeFile, [&](QSqlDatabase &database) { return ReplacementNotes::forget(database, jobID); });
}

bool recoverInterruptedReplacements(QSqlDatabase &database)
{
    auto found = ReplacementNotes::entries(database);
    if (!found) {
        logStoreFailure(found.error());
        return false;
    }
    bool recorded = false;
    const QString own = StagingOwner::token();
    for (ReplacementNotes::Entry &entry : *found) {
        // This process's own notes may belong to replacements still in progress, and so may those
        // of an owner still alive; settling them here would interfere with that work.
        if (entry.owner == own || !StagingOwner::isGone(entry.owner))
            continue;
        const auto taken = ReplacementNotes::takeOver(database, entry, own);
        if (!taken) {
            logStoreFailure(taken.error());
            continue;
        }
        if (!*taken)
            continue; // another start got to it first
        // A job can be in the history already, its note left behind because the run ended before
        // dropping it. Recording it again would list it twice.
        const auto known = ReplacementNotes::isRecorded(database, entry);
        if (!known) {
            logStoreFailure(known.error());
            continue;
        }
        // A job that replaced nothing (an output kept beside its source) claimed no place in the Trash.
        const bool claimedTrash = !entry.trashedPath.isEmpty();
        // A noted Trash path alone does not prove that the original went there, as the run may
        // have ended before the move, so the disk is asked.
        const bool inTrash = claimedTrash && Trash::isInTrash(entry.trashedPath) && FileOps::exists(entry.trashedPath);
        const bool placed = isNotedFile(entry.outputPath, entry.outputDevice, entry.outputInode);
        if (claimedTrash && !inTrash)
            Trash::unclaim(entry.trashedPath);

        std::expected<void, StoreError> settled;
        if (*known) {
            settled = ReplacementNotes::forget(database, entry.jobID);
        } else if (placed) {
            // The job did its work; only its record was lost.
            settled = ReplacementNotes::record(database, entry, {entry.outputPath},
                                               inTrash ? QStringList{entry.trashedPath} : QStringList());
            recorded = recorded || settled.has_value();
            if (settled)
                qCInfo(Log::convert) << "Recorded an output of an interrupted run";
        } else if (inTrash) {
            // The original went, its output never came: it comes back, under a free name should
            // something have taken its place since.
            const QString target = uniqueOutputURL(entry.sourcePath, PathClaims());
            if (auto restored = Trash::restore(entry.trashedPath, target); restored) {
                // The note goes only after the restore has succeeded. Were the run to end between
                // the two, the note would still name the original.
                settled = ReplacementNotes::forget(database, entry.jobID);
                qCInfo(Log::convert) << "Put back an original that an interrupted run had sent to the Trash";
            } else {
                qCCritical(Log::convert).noquote()
                    << QStringLiteral("Could not put back the original: %1").arg(restored.error().localizedDescription());
                // Left to Undo, which tries again.
                settled = ReplacementNotes::record(database, entry, {}, {entry.trashedPath});
                recorded = recorded || settled.has_value();
            }
        } else {
            // Neither the output nor a trashed original is found, so there is nothing to record or
            // put back.
            settled = ReplacementNotes::forget(database, entry.jobID);
        }
        if (!settled)
            logStoreFailure(settled.error());
    }
    // True once at least one record was written; a failure on one note is logged and leaves the
    // others to be settled.
    return recorded;
}

} // namespace Tamble
