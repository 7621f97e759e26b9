/*
 * Sends the outputs of recorded conversions to the Trash and brings trashed originals back,
 * gathering what became of each path in one shared result. The batch call judges a record by
 * whether the failure list grew while that record was handled. Outputs go before originals, so
 * that a path an output held can be free again when its original is restored.
 */
#include "engine/batch_revert.h"

#include "engine/output_placement.h"
#include "platform/file_ops.h"
#include "platform/log.h"
#include "platform/trash.h"

namespace Tamble {

RevertResult revertBatches(const QList<ConversionRecord *> &records)
{
    RevertResult result;
    for (ConversionRecord *record : records) {
        if (record->undone())
            continue;
        // The result is shared by all records, so only growth counts: with 2 failures before and 2
        // after, this record is marked undone although earlier ones failed.
        const qsizetype failuresBefore = result.failed.size();
        revertRecord(*record, result);
        if (result.failed.size() == failuresBefore)
            record->setUndone(true);
    }
    return result;
}

void revertRecord(ConversionRecord &record, RevertResult &result)
{
    for (const QString &path : record.outputPaths()) {
        if (record.isReverted(path))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (!FileOps::exists(path)) {
            // An output already gone needs no more work: it is marked as taken back and does not
            // keep the record from being undone.
            result.missing.append(url);
            record.markReverted(path);
            continue;
        }
        if (auto trashed = Trash::moveToTrash(path); !trashed) {
            qCCritical(Log::history).noquote()
                << QStringLiteral("Could not trash an output: %1").arg(trashed.error().localizedDescription());
            result.failed.append(url);
            continue;
        }
        result.trashed.append(url);
        record.markReverted(path);
    }

    for (const QString &path : record.trashedPaths()) {
        if (record.isReverted(path))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (!FileOps::exists(path)) {
            // The user emptied it from the Trash: it cannot come back.
            result.failed.append(url);
            continue;
        }
        if (record.sourcePaths().isEmpty())
            continue;
        const QString target = uniqueOutputURL(record.sourcePaths().first(), PathClaims());
        if (auto restored = Trash::restore(path, target); !restored) {
            qCCritical(Log::history).noquote()
                << QStringLiteral("Could not restore an original: %1").arg(restored.error().localizedDescription());
            result.failed.append(url);
            continue;
        }
        result.restored.append(QUrl::fromLocalFile(target));
        record.markReverted(path);
    }
}

} // namespace Tamble
