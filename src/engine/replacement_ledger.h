#pragma once

#include "engine/conversion_job.h"
#include "store/replacement_notes.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace Tamble {

class ConversionHistory;

// Where the replacing jobs of one run note, in the store file, what they are about to move (see
// ReplacementNotes): the executor notes a job once its output is staged and checked, before the
// original or the output moves, and the job's record in the history settles the note. Every other
// job is noted the same way before its output moves, whatever its output's shape. Each note is
// written on a connection of its own and committed before the job goes on. Safe on any thread.
class ReplacementLedger
{
public:
    // `presetName`: the run's name, for jobs without one of their own.
    ReplacementLedger(QString storeFile, QUuid batchID, QString presetName);

    const QUuid &batchID() const { return m_batchID; }

    // `staged`: the output as it stands before its move, a file or a folder of pages.
    // `unusableSources`: sources of a merge left out of its output. False when the note could not
    // be written: the original must then stay where it is.
    bool note(const ConversionJob &job, const QString &staged, const QString &outputPath, qint64 outputBytes,
              const QString &trashedPath, const QList<QUrl> &unusableSources = {}) const;
    // The output is about to be tried under another name.
    bool moveOutput(const QUuid &jobID, const QString &outputPath) const;
    // Nothing of the job moved after all.
    void forget(const QUuid &jobID) const;

private:
    QString m_storeFile;
    QUuid m_batchID;
    QString m_presetName;
};

// The replacing jobs of runs whose process is gone, put right as far as the disk tells: a job whose
// output is in place gets its record as its run would have written it (with its original in the
// Trash, when it went there), so that Undo reaches both; an original in the Trash beside no placed
// output is put back where it was. Notes of live processes are left alone. Returns whether records
// were written. Part of the leftover sweep at start; any thread with its own connection.
bool recoverInterruptedReplacements(QSqlDatabase &database);

} // namespace Tamble
