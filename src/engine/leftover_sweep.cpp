#include "engine/leftover_sweep.h"

#include "engine/output_packager.h"
#include "engine/pending_packs.h"
#include "engine/replacement_ledger.h"
#include "engine/staging_owner.h"
#include "platform/file_name.h"
#include "platform/log.h"
#include "store/record_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>

namespace Tamble {
namespace {

const QString kPrefix = QStringLiteral(".tamble-");

// The entry's modification time, not following a link; none when it cannot be read.
std::optional<QDateTime> entryModificationDate(const QString &path)
{
    struct stat st {};
    if (::lstat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// A file, or a folder with all it holds, by its bytes: Qt's own removal cannot name a file whose
// name is not UTF-8, nor anything inside such a folder.
bool removeEntry(const QString &path)
{
    std::error_code error;
    const auto removed = std::filesystem::remove_all(std::filesystem::path(FileName::encode(path).toStdString()), error);
    return !error && removed > 0;
}

// Every entry of a folder, hidden ones too, read as bytes; empty when it cannot be read.
QStringList entriesOf(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(FileName::encode(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names.append(FileName::decode(name));
    }
    ::closedir(dir);
    return names;
}

// Tells the history where the outputs of packs the recovery finished went, as after a pack. On
// the history's own thread. Each pack's batch is found and read by one query, never the whole
// history.
void recordFinishedPacks(ConversionHistory &history, const QList<OutputPackager::RecoveredPack> &finished)
{
    if (finished.isEmpty())
        return;
    ModelContext &context = history.context();
    context.settleWrites();
    QSqlDatabase database = context.database();
    for (const OutputPackager::RecoveredPack &pack : finished) {
        if (pack.outputs.isEmpty())
            continue;
        const auto batch = ModelContext::batchHoldingOutput(database, pack.outputs.first());
        if (!batch) {
            qCWarning(Log::history).noquote()
                << QStringLiteral("Could not find the run of a recovered archive: %1").arg(batch.error().description);
            continue;
        }
        if (!*batch)
            continue;
        const QSet<QString> packed(pack.outputs.cbegin(), pack.outputs.cend());
        QSet<QUuid> jobs;
        for (auto it = (*batch)->outputs.cbegin(); it != (*batch)->outputs.cend(); ++it) {
            const QStringList &outputs = it.value();
            if (!outputs.isEmpty()
                && std::all_of(outputs.cbegin(), outputs.cend(), [&](const QString &path) { return packed.contains(path); }))
                jobs.insert(it.key());
        }
        if (!jobs.isEmpty())
            history.recordArchive(QUrl::fromLocalFile(pack.archive), (*batch)->batchID, jobs);
    }
}

// A run that was gone before it packed its outputs, with the outputs the history holds for it.
struct UnpackedRun
{
    PendingPacks::Orphan orphan;
    QHash<QUuid, QStringList> outputs;
};

QList<UnpackedRun> unpackedRuns(QSqlDatabase &database)
{
    QList<UnpackedRun> runs;
    for (const PendingPacks::Orphan &orphan : PendingPacks::orphans()) {
        auto outputs = ModelContext::batchOutputPaths(database, orphan.batchID);
        if (!outputs) {
            // Tried again at the next start.
            qCWarning(Log::history).noquote()
                << QStringLiteral("Could not read the outputs of an interrupted run: %1").arg(outputs.error().description);
            continue;
        }
        runs.append(UnpackedRun{orphan, std::move(*outputs)});
    }
    return runs;
}

// Returns the packs the recovery finished or made.
QList<OutputPackager::RecoveredPack> sweepFolders(const QStringList &outputFolders, const QList<UnpackedRun> &unpacked)
{
    QSet<QString> folders(outputFolders.cbegin(), outputFolders.cend());

    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-kLeftoverAgeSeconds);
    QList<OutputPackager::RecoveredPack> finished;
    folders.unite(OutputPackager::recoverUnfinished(cutoff, &finished));
    // After the recovery of interrupted packs, whose outputs are then either in their archive or
    // loose again.
    for (const UnpackedRun &run : unpacked)
        finished += PendingPacks::finish(run.orphan, run.outputs);

    const auto remove = [](const QString &folder, const QString &name) {
        if (removeEntry(QDir(folder).filePath(name)))
            qCInfo(Log::convert).noquote()
                << QStringLiteral("Removed a leftover temporary: %1").arg(Log::privateArg(Log::convert(), name));
    };
    const auto entries = entriesOf;

    // A run that was killed left its staging files wherever it worked, also in folders no batch
    // of the history names: they go now, whatever their age, and only those marked as its own.
    for (const StagingOwner::DeadRun &run : StagingOwner::deadRuns()) {
        for (const QString &folder : run.folders) {
            for (const QString &name : entries(folder)) {
                if (isLeftoverTemporary(name) && StagingOwner::tokenOf(name) == run.token)
                    remove(folder, name);
            }
        }
        StagingOwner::forget(run.token);
    }

    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : entries(folder)) {
            if (!isLeftoverTemporary(name))
                continue;
            // A marked file goes as soon as its writer is gone, and stays while it runs, however
            // long its job takes; an unmarked one (or one from another boot) waits out the age.
            const auto mark = StagingOwner::tokenOf(name);
            const StagingOwner::Liveness owner = mark ? StagingOwner::liveness(*mark) : StagingOwner::Liveness::unknown;
            if (owner == StagingOwner::Liveness::alive)
                continue;
            if (owner == StagingOwner::Liveness::unknown) {
                const auto modified = entryModificationDate(QDir(folder).filePath(name));
                if (!modified || *modified >= cutoff)
                    continue;
            }
            remove(folder, name);
        }
    }
    return finished;
}

// The history may go while the sweep runs, so whether it is still there is asked on the main thread,
// where it lives and goes; a check on the sweep's thread could pass just before it is deleted.
void recordOnMainThread(const QPointer<ConversionHistory> &owner, const QList<OutputPackager::RecoveredPack> &finished)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, [owner, finished] {
            if (owner)
                recordFinishedPacks(*owner, finished);
        }, Qt::QueuedConnection);
    }
}

void refreshOnMainThread(const QPointer<ConversionHistory> &owner)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, [owner] {
            if (owner)
                owner->recordsWrittenElsewhere();
        }, Qt::QueuedConnection);
    }
}

} // namespace

bool isLeftoverTemporary(const QString &name)
{
    return name.startsWith(kPrefix) && name.indexOf(QLatin1String(".tmp"), kPrefix.size()) >= 0;
}

void sweepLeftoverTemporaries(ConversionHistory &history, int limit)
{
    ModelContext &context = history.context();
    context.settleWrites();
    QSqlDatabase database = context.database();
    if (recoverInterruptedReplacements(database))
        history.recordsWrittenElsewhere();
    const QList<UnpackedRun> unpacked = unpackedRuns(database);
    recordFinishedPacks(history, sweepFolders(ModelContext::newestOutputFolders(database, limit).value_or(QStringList()),
                                              unpacked));
}

QFuture<void> startLeftoverSweep(ConversionHistory &history, int limit)
{
    ModelContext &context = history.context();
    if (const std::optional<QString> file = context.filePath()) {
        QPointer<ConversionHistory> owner(&history);
        return QtConcurrent::run([file = *file, limit, owner] {
            QStringList folders;
            QList<UnpackedRun> unpacked;
            bool recorded = false;
            const auto read = withStoreConnection(file, [&](QSqlDatabase &database) -> std::expected<void, StoreError> {
                // First: an original an interrupted run left in the Trash is put back, or recorded,
                // before anything else looks at its folder.
                recorded = recoverInterruptedReplacements(database);
                unpacked = unpackedRuns(database);
                auto found = ModelContext::newestOutputFolders(database, limit);
                if (!found)
                    return std::unexpected(found.error());
                folders = *found;
                return {};
            });
            if (!read)
                qCWarning(Log::history).noquote()
                    << QStringLiteral("The leftover sweep could not read the history: %1").arg(read.error().description);
            if (recorded)
                refreshOnMainThread(owner);
            const QList<OutputPackager::RecoveredPack> finished = sweepFolders(folders, unpacked);
            if (!finished.isEmpty())
                recordOnMainThread(owner, finished);
        });
    }
    QSqlDatabase database = context.database();
    const QStringList folders = ModelContext::newestOutputFolders(database, limit).value_or(QStringList());
    const QList<UnpackedRun> unpacked = unpackedRuns(database);
    QPointer<ConversionHistory> owner(&history);
    return QtConcurrent::run([folders, unpacked, owner] {
        const QList<OutputPackager::RecoveredPack> finished = sweepFolders(folders, unpacked);
        if (!finished.isEmpty())
            recordOnMainThread(owner, finished);
    });
}

} // namespace Tamble
