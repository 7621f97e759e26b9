#pragma once

#include "store/recorded_run.h"
#include "store/store_error.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>

// A job that replaces its original notes in the store, before anything moves, where the original
// will go in the Trash and where its output will stand. The note goes with the job's record: the
// store removes it when a record of the same batch and job is written, in the same transaction. A
// note left behind names a job whose process was killed between the first move and its record; the
// next start finds it and puts things right. On any connection to the store file.
namespace Tamble::ReplacementNotes {

struct Entry
{
    QUuid jobID;
    QUuid batchID;
    QString owner;      // the noting process's mark (StagingOwner::token)
    QString presetName; // the record's
    QString sourcePath; // the job's first source: the original a replacing job sends to the Trash
    qint64 sourceBytes = 0;
    QString outputPath; // where the output is placed (a later free name replaces it before it is tried)
    qint64 outputBytes = 0;
    // The staged output's file: a move keeps it, so the output is known wherever it stands.
    qint64 outputDevice = 0;
    qint64 outputInode = 0;
    QString trashedPath; // the name claimed for the original in the Trash
    QDateTime noted;
    // The sources the record names: all of the job's but those it could not use (a merge's damaged
    // pictures), each of which gets a failed record of its own. A note without them (written
    // before notes held them) names `sourcePath` alone.
    QStringList sourcePaths;
    QList<UnusableSource> unusable;
    bool operator==(const Entry &) const = default;
};

// Each write is committed before it returns.
std::expected<void, StoreError> note(QSqlDatabase &database, const Entry &entry);
std::expected<void, StoreError> moveOutput(QSqlDatabase &database, const QUuid &jobID, const QString &outputPath);
std::expected<void, StoreError> forget(QSqlDatabase &database, const QUuid &jobID);
std::expected<QList<Entry>, StoreError> entries(QSqlDatabase &database);
// Makes the entry this process's own unless another process took it first (false then).
std::expected<bool, StoreError> takeOver(QSqlDatabase &database, Entry &entry, const QString &owner);
// Whether the history holds a record of the entry's job.
std::expected<bool, StoreError> isRecorded(QSqlDatabase &database, const Entry &entry);
// Writes the job's records as its run would have: converted, with these outputs and trashed
// originals, and a failed one for each source it could not use. The note goes with them.
std::expected<void, StoreError> record(QSqlDatabase &database, const Entry &entry, const QStringList &outputs,
                                       const QStringList &trashed);

// The table and the trigger that removes a note with its record, for the store's schema.
QStringList schemaStatements();
// A table made before notes held the sources of a job of several: a statement that fails on it,
// and those that give it their columns.
QString sourcesProbe();
QStringList addSourcesStatements();

} // namespace Tamble::ReplacementNotes
