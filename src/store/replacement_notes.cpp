/*
 * Keeps a note in the store file for each job with a pending replacement, and turns a note into
 * history records where the run wrote none. A row is written by note, changed by moveOutput and
 * dropped by forget, or by a trigger once the job's record is inserted. For notes that remain,
 * entries lists them, takeOver claims one for an owner, isRecorded looks for its record, and
 * record writes what is lacking and removes the note. All state lives in the database, on the
 * connection the caller passes in.
 */
#include "store/replacement_notes.h"

#include "recipes/skip_reason.h"
#include "store/preset_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Tamble::ReplacementNotes {
namespace {

StoreError noteFailure(const QSqlError &error)
{
    return StoreError{StoreError::Kind::queryFailed, error.text()};
}

// Identifiers are compared as text in the statements and in the trigger, so both tables need the
// same spelling of an id; each id written or looked up here goes through this function.
QString noteID(const QUuid &id)
{
    return PresetIdentity::text(id);
}

// An empty list becomes [], the same text as the column default, so both read back as no paths.
QString notePaths(const QStringList &paths)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
}

// Text that does not parse gives an empty document and so an empty list, with no error; an array
// item that is not a string becomes an empty path.
QStringList pathsOf(const QString &text)
{
    QStringList paths;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        paths.append(value.toString());
    return paths;
}

QString unusableText(const QList<UnusableSource> &sources)
{
    QJsonArray array;
    for (const UnusableSource &source : sources)
        array.append(QJsonObject{{QStringLiteral("path"), source.path}, {QStringLiteral("bytes"), source.bytes}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Sizes pass through a double on the way back, which is exact for whole numbers up to 2^53. As in
// pathsOf, text that does not parse gives an empty list.
QList<UnusableSource> unusableOf(const QString &text)
{
    QList<UnusableSource> sources;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        sources.append({object.value(QLatin1String("path")).toString(),
                        qint64(object.value(QLatin1String("bytes")).toDouble())});
    }
    return sources;
}

// A null string would be stored as NULL.
QVariant noteText(const QString &value)
{
    // The note's text columns are NOT NULL and would refuse the row. A NULL would also never
    // compare equal in the owner check of takeOver.
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}

// Values are bound by position, so their order must match the placeholders. The executed query is
// handed back so that callers can read its rows or its count of affected rows.
std::expected<QSqlQuery, StoreError> runNoteStatement(QSqlDatabase &database, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(database);
    if (!query.prepare(statement))
        return std::unexpected(noteFailure(query.lastError()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return std::unexpected(noteFailure(query.lastError()));
    return query;
}

} // namespace

// Both statements can be run again without harm to an existing table. SQLite needs
// ConversionRecord to exist before the trigger can be created on it. The trigger deletes the note
// in the same transaction as the record's insert, so a record that is rolled back leaves its note
// in place.
QStringList schemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS PendingReplacement (jobID TEXT PRIMARY KEY NOT NULL, batchID TEXT "
                       "NOT NULL, owner TEXT NOT NULL, presetName TEXT NOT NULL, sourcePath TEXT NOT NULL, "
                       "sourceBytes INTEGER NOT NULL, outputPath TEXT NOT NULL, outputBytes INTEGER NOT NULL, "
                       "outputDevice INTEGER NOT NULL, outputInode INTEGER NOT NULL, trashedPath TEXT NOT NULL, "
                       "noted INTEGER NOT NULL, sourcePaths TEXT NOT NULL DEFAULT '[]', unusableSources TEXT NOT "
                       "NULL DEFAULT '[]') WITHOUT ROWID"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS PendingReplacement_recorded AFTER INSERT ON ConversionRecord "
                       "BEGIN DELETE FROM PendingReplacement WHERE jobID = NEW.jobID AND batchID = NEW.batchID; END"),
    };
}

// Tells whether the table has the two later columns: with LIMIT 0 it reads no rows, and preparing
// it fails if a column is absent.
QString sourcesProbe()
{
    return QStringLiteral("SELECT sourcePaths, unusableSources FROM PendingReplacement LIMIT 0");
}

// SQLite adds one column per statement, and a NOT NULL column needs a default for the rows already
// there. These have no guard against an existing column, so running them a second time fails. Rows
// that get the default have no source list, which record makes up for with sourcePath.
QStringList addSourcesStatements()
{
    return {
        QStringLiteral("ALTER TABLE PendingReplacement ADD COLUMN sourcePaths TEXT NOT NULL DEFAULT '[]'"),
        QStringLiteral("ALTER TABLE PendingReplacement ADD COLUMN unusableSources TEXT NOT NULL DEFAULT '[]'"),
    };
}

// The job's id is the primary key, so noting the same job again replaces the whole earlier row,
// its owner and time included. The fourteen values follow the column list.
std::expected<void, StoreError> note(QSqlDatabase &database, const Entry &entry)
{
    const auto done = runNoteStatement(database,
                              QStringLiteral("INSERT OR REPLACE INTO PendingReplacement (jobID, batchID, owner, presetName, "
                                             "sourcePath, sourceBytes, outputPath, outputBytes, outputDevice, outputInode, "
                                             "trashedPath, noted, sourcePaths, unusableSources) VALUES (?, ?, ?, ?, ?, ?, "
                                             "?, ?, ?, ?, ?, ?, ?, ?)"),
                              {noteID(entry.jobID), noteID(entry.batchID), noteText(entry.owner), noteText(entry.presetName),
                               noteText(entry.sourcePath), entry.sourceBytes, noteText(entry.outputPath), entry.outputBytes,
                               entry.outputDevice, entry.outputInode, noteText(entry.trashedPath),
                               entry.noted.toMSecsSinceEpoch(), notePaths(entry.sourcePaths), unusableText(entry.unusable)});
    if (!done)
        return std::unexpected(done.error());
    return {};
}

// A job without a note matches no row, and that still counts as success.
std::expected<void, StoreError> moveOutput(QSqlDatabase &database, const QUuid &jobID, const QString &outputPath)
{
    const auto done = runNoteStatement(database, QStringLiteral("UPDATE PendingReplacement SET outputPath = ? WHERE jobID = ?"),
                              {noteText(outputPath), noteID(jobID)});
    if (!done)
        return std::unexpected(done.error());
    return {};
}

// Forgetting a note that is already gone succeeds too, for instance after the trigger has removed
// it.
std::expected<void, StoreError> forget(QSqlDatabase &database, const QUuid &jobID)
{
    const auto done = runNoteStatement(database, QStringLiteral("DELETE FROM PendingReplacement WHERE jobID = ?"), {noteID(jobID)});
    if (!done)
        return std::unexpected(done.error());
    return {};
}

// Gives the notes oldest first. The value indexes below follow the order of the SELECT list, so
// the two must change together.
std::expected<QList<Entry>, StoreError> entries(QSqlDatabase &database)
{
    auto query = runNoteStatement(database,
                         QStringLiteral("SELECT jobID, batchID, owner, presetName, sourcePath, sourceBytes, outputPath, "
                                        "outputBytes, outputDevice, outputInode, trashedPath, noted, sourcePaths, "
                                        "unusableSources FROM PendingReplacement ORDER BY noted"),
                         {});
    if (!query)
        return std::unexpected(query.error());
    QList<Entry> found;
    while (query->next()) {
        Entry entry;
        entry.jobID = QUuid(query->value(0).toString());
        entry.batchID = QUuid(query->value(1).toString());
        entry.owner = query->value(2).toString();
        entry.presetName = query->value(3).toString();
        entry.sourcePath = query->value(4).toString();
        entry.sourceBytes = query->value(5).toLongLong();
        entry.outputPath = query->value(6).toString();
        entry.outputBytes = query->value(7).toLongLong();
        entry.outputDevice = query->value(8).toLongLong();
        entry.outputInode = query->value(9).toLongLong();
        entry.trashedPath = query->value(10).toString();
        entry.noted = QDateTime::fromMSecsSinceEpoch(query->value(11).toLongLong());
        entry.sourcePaths = pathsOf(query->value(12).toString());
        entry.unusable = unusableOf(query->value(13).toString());
        found.append(entry);
    }
    // next() returns false both at the end and on an error. Without this check a list cut short
    // would pass for the full one.
    if (query->lastError().isValid())
        return std::unexpected(noteFailure(query->lastError()));
    return found;
}

// Claims a note only if its owner is still the one in `entry`. If two callers both read owner a,
// the first update to b changes one row and returns true; the second finds no row with owner a and
// returns false. A note that has been deleted also gives false.
std::expected<bool, StoreError> takeOver(QSqlDatabase &database, Entry &entry, const QString &owner)
{
    const auto done = runNoteStatement(database, QStringLiteral("UPDATE PendingReplacement SET owner = ? WHERE jobID = ? AND owner = ?"),
                              {noteText(owner), noteID(entry.jobID), noteText(entry.owner)});
    if (!done)
        return std::unexpected(done.error());
    if (done->numRowsAffected() != 1)
        return false;
    // Keeps the caller's entry equal to the row, so a later takeOver with it compares against the
    // right owner.
    entry.owner = owner;
    return true;
}

std::expected<bool, StoreError> isRecorded(QSqlDatabase &database, const Entry &entry)
{
    auto query = runNoteStatement(database, QStringLiteral("SELECT 1 FROM ConversionRecord WHERE batchID = ? AND jobID = ? LIMIT 1"),
                         {noteID(entry.batchID), noteID(entry.jobID)});
    if (!query)
        return std::unexpected(query.error());
    return query->next();
}

std::expected<void, StoreError> record(QSqlDatabase &database, const Entry &entry, const QStringList &outputs,
                                       const QStringList &trashed)
{
    // Each record is written only where its run wrote none; all of them and the note's going are
    // one change, so that a start ended halfway leaves the note to the next.
    const QString insert = QStringLiteral(
        "INSERT INTO ConversionRecord (batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, sourceBytes, "
        "outputBytes, skipReasonRaw, timestamp, undone, revertedPaths) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '[]' "
        "WHERE NOT EXISTS (SELECT 1 FROM ConversionRecord WHERE batchID = ? AND jobID = ?)");
    // Stamped when the job was noted: they stay among the records of their run.
    const qint64 noted = entry.noted.toMSecsSinceEpoch();
    // The SELECT takes ten values, and the batch and job ids come again at the end for the NOT
    // EXISTS test. When a record already exists the statement inserts nothing and still succeeds.
    const auto write = [&](const QUuid &jobID, const QStringList &sources, const QStringList &made,
                           const QStringList &trashedOriginals, qint64 sourceBytes, qint64 outputBytes,
                           const QVariant &reason) {
        return runNoteStatement(database, insert,
                                {noteID(entry.batchID), noteID(jobID), noteText(entry.presetName), notePaths(sources),
                                 notePaths(made), notePaths(trashedOriginals), sourceBytes, outputBytes, reason, noted,
                                 noteID(entry.batchID), noteID(jobID)});
    };
    if (!database.transaction())
        return std::unexpected(noteFailure(database.lastError()));
    // A note whose source list is empty, such as one that got the column default, falls back to
    // its single source path.
    const QStringList sources = entry.sourcePaths.isEmpty() ? QStringList{entry.sourcePath} : entry.sourcePaths;
    // With no outputs the noted output size is left out and 0 is recorded. The empty QVariant
    // stores NULL as the skip reason.
    auto done = write(entry.jobID, sources, outputs, trashed, entry.sourceBytes, outputs.isEmpty() ? 0 : entry.outputBytes,
                      QVariant());
    // As the run records them: under an id of their own, made from the job's and the path.
    for (const UnusableSource &source : entry.unusable) {
        // A version 5 UUID is the same each time for the same job and path, so NOT EXISTS
        // recognizes a record written earlier. If the run recorded one of two unusable sources,
        // only the other is added. After a failure the remaining sources are skipped.
        if (done)
            done = write(QUuid::createUuidV5(entry.jobID, source.path), {source.path}, {}, {}, source.bytes, 0,
                         SkipReason::corruptSource().stableString());
    }
    // The trigger has already removed the note if the job's record was inserted above. This delete
    // is for the case where that record existed before and the insert did nothing.
    if (done)
        done = runNoteStatement(database, QStringLiteral("DELETE FROM PendingReplacement WHERE jobID = ?"),
                                {noteID(entry.jobID)});
    if (!done) {
        database.rollback();
        return std::unexpected(done.error());
    }
    if (!database.commit()) {
        // The error is copied first because the rollback can overwrite the connection's last
        // error.
        const QSqlError error = database.lastError();
        database.rollback();
        return std::unexpected(noteFailure(error));
    }
    return {};
}

} // namespace Tamble::ReplacementNotes
