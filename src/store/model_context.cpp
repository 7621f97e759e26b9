/*
 * Keeps presets and conversion records as live objects in step with an SQLite database.
 * Insertions, changes and removals collect in pending lists and sets until `save` writes them in
 * one transaction, and only after the commit do the maps of stored objects follow. Records may
 * instead go to the file through a background writer: each gets a ticket, and `takeWritten` later
 * gives it its row or puts it back among the pending ones. Fetches for live objects join the
 * file's rows with what is still pending and reuse the object that already stands for a row.
 * Counting and saving therefore settle background writes first, while the summary queries read the
 * file alone.
 */
#include "store/model_context.h"

#include "store/preset_identity.h"
#include "store/record_writer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>

namespace Tamble {
namespace {

StoreError queryError(const QSqlError &error)
{
    return StoreError{StoreError::Kind::queryFailed, error.text()};
}

// Identifiers are bound as text made here, both when they are stored and when they are looked up.
// SQL compares them as plain text, so a second way of writing them would find no rows.
QString idText(const QUuid &id)
{
    return PresetIdentity::text(id);
}

// " WHERE batchID IN (?, ...)" (or AND) with a mark for each batch to bind, or nothing for every batch.
QString batchFilter(const QList<QUuid> &batchIDs, const char *joiner)
{
    // An empty list means no restriction, not an empty result. With two batches and the joiner
    // "AND" the outcome is " AND batchID IN (?,?)", and the caller then binds the two identifiers
    // in list order.
    if (batchIDs.isEmpty())
        return QString();
    const QStringList marks(batchIDs.size(), QStringLiteral("?"));
    return QStringLiteral(" %1 batchID IN (%2)").arg(QLatin1StringView(joiner), marks.join(u','));
}

// Writes a list as compact JSON. An empty list becomes exactly `[]`, which several queries below
// compare with as text, so a change of format here would break them as well as the reading of
// stored rows.
QString pathsText(const QStringList &paths)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
}

// The reverse of `pathsText`. Text that does not parse as a JSON array gives an empty list rather
// than an error, and an element that is not a string becomes an empty string.
QStringList pathsFromText(const QString &text)
{
    QStringList paths;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        paths.append(value.toString());
    return paths;
}

// A null string would be stored as NULL; an empty text is still a text.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}

// No value becomes a typed null, stored as NULL, and an empty reason stays an empty text. The
// difference matters: the queries count a record as converted exactly when `skipReasonRaw IS
// NULL`.
QVariant optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : QVariant(QMetaType::fromType<QString>());
}

// Runs a prepared statement; on failure hands its error over.
std::expected<void, StoreError> run(QSqlQuery &query)
{
    // The values bound since the last run are used up by `exec`, so a loop can bind the next row's
    // values and run the same prepared statement again.
    if (!query.exec())
        return std::unexpected(queryError(query.lastError()));
    return {};
}

// Prepares a statement and hands over the error, so that callers can return early in one line.
// Values are bound after this, in the order of the question marks.
std::expected<void, StoreError> prepared(QSqlQuery &query, const QString &statement)
{
    if (!query.prepare(statement))
        return std::unexpected(queryError(query.lastError()));
    return {};
}

// The order of these columns is a contract. Presets are bound and read by position, so a new or
// moved column must change here, in `bindPreset`, in the rows built for background writes, in the
// number of question marks and in `fetchPresets`.
const QString kPresetColumns = QStringLiteral("id, name, symbolName, sortOrder, isFactory, showsInFinderMenu, recipeRaw");
const QString kRecordColumns = QStringLiteral(
    "batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, sourceBytes, outputBytes, skipReasonRaw, "
    "timestamp, undone, revertedPaths");

// Adds seven values in the order of `kPresetColumns`. The UPDATE in `save` sets the same seven
// columns in the same order and needs the identifier once more, as an eighth value, for its WHERE.
void bindPreset(QSqlQuery &query, const Preset *p)
{
    query.addBindValue(idText(p->id()));
    query.addBindValue(text(p->name()));
    query.addBindValue(text(p->symbolName()));
    query.addBindValue(p->sortOrder());
    query.addBindValue(p->isFactory());
    query.addBindValue(p->showsInFinderMenu());
    // A null byte array would be stored as NULL; the column holds empty bytes for an unencodable recipe.
    query.addBindValue(p->recipeRaw().isNull() ? QByteArray("") : p->recipeRaw());
}

// The values of a record in the order of `kRecordColumns`, as plain data. `insertAndWrite` queues
// such a copy, so the background write does not read the object while it may be changing. The time
// is stored in milliseconds since the epoch, which lets SQL sort it as a number.
QVariantList recordValues(const ConversionRecord *r)
{
    return {idText(r->batchID()),
            idText(r->jobID()),
            text(r->presetName()),
            pathsText(r->sourcePaths()),
            pathsText(r->outputPaths()),
            pathsText(r->trashedPaths()),
            r->sourceBytes(),
            r->outputBytes(),
            optionalText(r->skipReasonRaw()),
            r->timestamp().toMSecsSinceEpoch(),
            r->undone(),
            pathsText(r->revertedPaths())};
}

void bindRecord(QSqlQuery &query, const ConversionRecord *r)
{
    for (const QVariant &value : recordValues(r))
        query.addBindValue(value);
}

// A record of the row a query is on (columns: rowID, then the record columns).
ConversionRecord *recordFromRow(const QSqlQuery &query, const QUuid &batchID, const QUuid &jobID)
{
    // The row ID stands at index 0, so each record column is read one place after its position in
    // `kRecordColumns`: the skip reason is the ninth column and has index 9. The new object has no
    // parent, and the caller must take ownership of it.
    const QVariant skip = query.value(9);
    return new ConversionRecord(batchID, jobID, query.value(3).toString(), pathsFromText(query.value(4).toString()),
                                pathsFromText(query.value(5).toString()), pathsFromText(query.value(6).toString()),
                                query.value(7).toLongLong(), query.value(8).toLongLong(),
                                skip.isNull() ? std::nullopt : std::optional<QString>(skip.toString()),
                                QDateTime::fromMSecsSinceEpoch(query.value(10).toLongLong()), query.value(11).toBool(),
                                pathsFromText(query.value(12).toString()));
}

// The batches by their newest record, newest first; of equal newest times the one written last.
// The store keeps each batch's newest record beside the records.
const QString kNewestBatches = QStringLiteral(
    "SELECT batchID FROM ConversionBatch ORDER BY newestTimestamp DESC, newestRow DESC LIMIT ? OFFSET ?");

// " WHERE ..." for a record filter, leaving out the records of `leftOut` batches, with its values in
// binding order.
QString recordWhere(const ModelContext::RecordFilter &filter, const QSet<QUuid> &leftOut, QVariantList &values)
{
    // Each term adds its marks and its values together, which keeps both in the same order. Two
    // left-out batches and a job give " WHERE batchID NOT IN (?,?) AND jobID = ?" with three
    // values: the two batches, then the job.
    QStringList terms;
    if (!leftOut.isEmpty()) {
        terms << QStringLiteral("batchID NOT IN (%1)").arg(QStringList(leftOut.size(), QStringLiteral("?")).join(u','));
        for (const QUuid &id : leftOut)
            values << idText(id);
    }
    if (filter.batchID) {
        terms << QStringLiteral("batchID = ?");
        values << idText(*filter.batchID);
    }
    if (filter.jobID) {
        terms << QStringLiteral("jobID = ?");
        values << idText(*filter.jobID);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// Records written within one millisecond keep the order in which they were written: the later one
// counts as the newer.
void sortByTimestamp(QList<ConversionRecord *> &list, ModelContext::RecordOrder order)
{
    using T = ConversionRecord *;
    const auto stamp = [](const T &item) { return item->timestamp(); };
    switch (order) {
    case ModelContext::RecordOrder::unordered:
        return;
    case ModelContext::RecordOrder::timestampAscending:
        std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) { return stamp(a) < stamp(b); });
        return;
    case ModelContext::RecordOrder::timestampDescending:
        // Reversing first puts later written records ahead, and the stable sort keeps that order
        // among equal times. Records A and B at time 5 and C at time 7, written in that order,
        // become C, B, A; the sort alone would give C, A, B.
        std::reverse(list.begin(), list.end());
        std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) { return stamp(b) < stamp(a); });
        return;
    }
}

} // namespace

ModelContext::ModelContext(const QSqlDatabase &database, const std::optional<QString> &filePath)
    : m_database(database), m_filePath(filePath)
{
    // Without a file path there is no record writer, and `insertAndWrite` then leaves its records
    // pending for the next `save`.
    if (filePath) {
        QPointer<ModelContext> self(this);
        // The callback only posts a call to this object's event loop. `takeWritten` thus changes
        // the maps on the thread this object lives in, whichever thread the writer calls from, and
        // the guarded pointer covers a context that is gone by then.
        m_writer = std::make_unique<RecordWriter>(*filePath, [self] {
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    self->takeWritten();
            }, Qt::QueuedConnection);
        });
    }
}

// The writers go first: they write what is queued before the connection closes.
ModelContext::~ModelContext()
{
    settlePresetWrites();
    m_writer.reset();
}

// ---- Presets ------------------------------------------------------------------------------------

bool ModelContext::presetIDIsStored(const QUuid &id)
{
    QSqlQuery query(m_database);
    if (!query.prepare(QStringLiteral("SELECT 1 FROM Preset WHERE id = ?")))
        return false;
    query.addBindValue(idText(id));
    // A store that cannot answer will refuse the save as well; the insert itself is not held back.
    return query.exec() && query.next();
}

// Reads the stored identifiers with one query, for a caller that inserts many presets and passes
// the set to the second `insert` instead of asking the file for each one. A failed query gives an
// empty set, and an identifier that cannot be read is left out.
QSet<QUuid> ModelContext::storedPresetIDs()
{
    QSet<QUuid> ids;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id FROM Preset")))
        return ids;
    while (query.next()) {
        if (const auto id = PresetIdentity::fromText(query.value(0).toString()))
            ids.insert(*id);
    }
    return ids;
}

// Looks up this one identifier in the file and hands the outcome on as a set of one or none, so
// that both ways of inserting follow the same rules.
bool ModelContext::insert(Preset *preset)
{
    return insert(preset, presetIDIsStored(preset->id()) ? QSet<QUuid>{preset->id()} : QSet<QUuid>());
}

// Takes a preset as pending and becomes its parent; nothing is written before `save` or a
// hand-off. False means that the identifier belongs to another live preset or to a row that stays
// in the file, and the caller then keeps ownership of its object.
bool ModelContext::insert(Preset *preset, const QSet<QUuid> &storedIDs)
{
    if (Preset *live = m_livePresets.value(preset->id()); live && live != preset)
        return false;
    // The same object inserted twice counts as success, but it must not enter the pending list a
    // second time, or its row would be inserted twice.
    if (m_livePresets.contains(preset->id()))
        return true;
    // An identifier in the file is free again once its removal is pending, since `save` runs
    // deletions before insertions. Without that exception a removed preset could not be replaced
    // by one with the same identifier until after a save.
    if (!m_deletedPresetIDs.contains(preset->id()) && storedIDs.contains(preset->id()))
        return false;
    preset->setParent(this);
    m_livePresets.insert(preset->id(), preset);
    m_insertedPresets.append(preset);
    // The unique connection matters for a preset that was removed while pending and is inserted
    // again: it is still connected, and a second connection would report each change twice.
    connect(preset, &Preset::modified, this, &ModelContext::presetModified, Qt::UniqueConnection);
    return true;
}

// First step of writing new presets outside `save`: takes them off the pending list and returns
// their values as plain rows for `writePresets`. They stay live meanwhile, and `presetsWritten`
// must then be told the outcome, or they never count as stored.
QList<QVariantList> ModelContext::handOffInsertedPresets(const QList<Preset *> &presets)
{
    QList<QVariantList> rows;
    rows.reserve(presets.size());
    const QSet<Preset *> handed(presets.cbegin(), presets.cend());
    m_insertedPresets.removeIf([&](Preset *preset) { return handed.contains(preset); });
    for (const Preset *preset : presets)
        rows.append(QVariantList{idText(preset->id()), text(preset->name()), text(preset->symbolName()),
                                 preset->sortOrder(), preset->isFactory(), preset->showsInFinderMenu(),
                                 preset->recipeRaw().isNull() ? QByteArray("") : preset->recipeRaw()});
    return rows;
}

// Last step after `handOffInsertedPresets`. Presets that were written count as stored, so later
// changes to them are tracked. Those that were not are forgotten as live, which frees their
// identifiers for a new insertion.
void ModelContext::presetsWritten(const QList<Preset *> &presets, bool written)
{
    for (Preset *preset : presets) {
        // The preset may have been removed, or its identifier taken by another object, while the
        // write was under way. Its outcome must not touch the entry that is live now.
        if (m_livePresets.value(preset->id()) != preset)
            continue;
        if (written) {
            m_storedPresets.insert(preset);
        } else {
            m_livePresets.remove(preset->id());
            m_changedPresets.remove(preset);
        }
    }
}

// Updates one stored preset on a worker thread. False means that nothing was started, because
// there is no file, or the preset is not both stored and live. True means only that the write was
// queued; `written` later gets the error text, or no value on success.
bool ModelContext::writeChangedPresetInBackground(Preset *preset,
                                                  std::function<void(const std::optional<QString> &)> written)
{
    if (!m_filePath || !m_storedPresets.contains(preset) || m_livePresets.value(preset->id()) != preset)
        return false;
    if (!m_presetWriter) {
        m_presetWriter = std::make_unique<QThreadPool>();
        // With a single thread the writes run one after another in the order they were started.
        // Two quick changes of one preset therefore leave the later values in the file.
        m_presetWriter->setMaxThreadCount(1);
    }
    // The values copied below include the pending change, so the next `save` need not write it. A
    // change made after this point marks the preset again.
    m_changedPresets.remove(preset);
    const QString id = idText(preset->id());
    // The values are copied here, before the worker starts, so that it does not touch the preset
    // object, which belongs to this thread and may change or go away.
    const QVariantList row{id, text(preset->name()), text(preset->symbolName()), preset->sortOrder(),
                           preset->isFactory(), preset->showsInFinderMenu(),
                           preset->recipeRaw().isNull() ? QByteArray("") : preset->recipeRaw()};
    QPointer<ModelContext> self(this);
    m_presetWriter->start([self, row, id, file = *m_filePath, written = std::move(written)] {
        // The worker uses a connection of its own, as a Qt database connection may only be used in
        // the thread that owns it.
        const auto result = withStoreConnection(file, [&](QSqlDatabase &database) -> std::expected<void, StoreError> {
            QSqlQuery query(database);
            if (auto ok = prepared(query, QStringLiteral("UPDATE Preset SET id = ?, name = ?, symbolName = ?, "
                                                         "sortOrder = ?, isFactory = ?, showsInFinderMenu = ?, "
                                                         "recipeRaw = ? WHERE id = ?"));
                !ok)
                return ok;
            for (const QVariant &value : row)
                query.addBindValue(value);
            // The seven values fill the SET part, and the identifier is bound an eighth time for
            // the WHERE.
            query.addBindValue(id);
            return run(query);
        });
        const std::optional<QString> failure =
            result ? std::nullopt : std::optional<QString>(result.error().description);
        // The result is posted to the application object, which does not depend on this context
        // still existing. The check of `self` then drops the result if the context was destroyed
        // in the meantime.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, failure, written] {
            if (self)
                written(failure);
        }, Qt::QueuedConnection);
    });
    return true;
}

bool ModelContext::settlePresetWrites()
{
    // A write waits on the disk, never on this thread: the bound is for a disk that stopped answering.
    constexpr int kPresetWriteBoundMs = 120000;
    // True when no write is left running; false when one is still going after 120000 ms, which is
    // two minutes. The callbacks of finished writes are queued events, so they can arrive after
    // this has returned.
    return !m_presetWriter || m_presetWriter->waitForDone(kPresetWriteBoundMs);
}

// Inserts handed-off rows on the connection it is given, either all of them or none. It works from
// its arguments alone and reads nothing from a context, so what follows for the live presets is
// left to `presetsWritten`.
std::expected<void, StoreError> ModelContext::writePresets(QSqlDatabase &database, const QList<QVariantList> &rows)
{
    if (!database.transaction())
        return std::unexpected(queryError(database.lastError()));
    // The statements stand in a lambda so that each early return inside it reaches the one
    // rollback below, and no failure leaves the transaction open.
    const auto write = [&]() -> std::expected<void, StoreError> {
        QSqlQuery query(database);
        if (auto ok = prepared(query, QStringLiteral("INSERT INTO Preset (%1) VALUES (?, ?, ?, ?, ?, ?, ?)").arg(kPresetColumns));
            !ok)
            return ok;
        for (const QVariantList &row : rows) {
            for (const QVariant &value : row)
                query.addBindValue(value);
            if (auto ok = run(query); !ok)
                return ok;
        }
        return {};
    };
    if (auto written = write(); !written) {
        database.rollback();
        return written;
    }
    if (!database.commit()) {
        // The error is copied before the rollback, which runs a command of its own on the
        // connection and may replace the last error.
        const StoreError error = queryError(database.lastError());
        database.rollback();
        return std::unexpected(error);
    }
    return {};
}

// Takes a preset out of the live ones without deleting the object, which keeps its parent, so that
// `restore` can bring the same object back. A preset that is not the live one for its identifier
// is ignored.
void ModelContext::remove(Preset *preset)
{
    if (m_livePresets.value(preset->id()) != preset)
        return;
    m_livePresets.remove(preset->id());
    m_changedPresets.remove(preset);
    // A preset that was still waiting for its insertion has no row, so dropping it from the list
    // is enough. Others go on the deletion list for the next `save`.
    if (m_insertedPresets.removeOne(preset))
        return;
    m_deletedPresets.append(preset);
    m_deletedPresetIDs.insert(preset->id());
}

void ModelContext::restore(Preset *preset)
{
    // Only a removal that is still pending can be taken back. After a `save` the deletion list is
    // empty, and a preset removed before it was ever written was not put on it, so in both cases
    // nothing happens.
    if (!m_deletedPresets.removeOne(preset) || m_livePresets.contains(preset->id()))
        return;
    m_deletedPresetIDs.remove(preset->id());
    m_livePresets.insert(preset->id(), preset);
    // Whatever changed before the removal is still to be written.
    if (m_storedPresets.contains(preset))
        m_changedPresets.insert(preset);
}

void ModelContext::presetModified(Preset *preset)
{
    // A preset waiting for its insertion in `save` needs no mark, since its values are read only
    // when the row is written. A removed one gets none either, as its row is about to go.
    if (m_storedPresets.contains(preset) && m_livePresets.value(preset->id()) == preset)
        m_changedPresets.insert(preset);
}

// Makes an object built from a row the one live object for its identifier, owned by this context.
// Being marked as stored is what lets `presetModified` record its changes.
Preset *ModelContext::registerStoredPreset(Preset *preset)
{
    preset->setParent(this);
    m_livePresets.insert(preset->id(), preset);
    m_storedPresets.insert(preset);
    connect(preset, &Preset::modified, this, &ModelContext::presetModified, Qt::UniqueConnection);
    return preset;
}

// Returns the stored presets together with the pending ones, by `sortOrder`. A row whose preset is
// already live gives that same object, so unsaved changes show and pointers from earlier fetches
// stay valid.
std::expected<QList<Preset *>, StoreError> ModelContext::fetchPresets()
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM Preset ORDER BY rowID").arg(kPresetColumns)))
        return std::unexpected(queryError(query.lastError()));

    QList<Preset *> out;
    QSet<Preset *> included;
    while (query.next()) {
        const auto id = PresetIdentity::fromText(query.value(0).toString());
        if (!id)
            continue;
        Preset *preset = m_livePresets.value(*id);
        if (!preset) {
            // The row is still in the file, but its removal is pending. Making an object for it
            // would bring the preset back.
            if (m_deletedPresetIDs.contains(*id))
                continue;
            preset = registerStoredPreset(new Preset(*id, query.value(1).toString(), query.value(2).toString(),
                                                     query.value(3).toInt(), query.value(4).toBool(),
                                                     query.value(5).toBool(), query.value(6).toByteArray()));
        }
        // Guards against two rows whose texts read as the same identifier: both lead to one
        // object, which must be listed once.
        if (!included.contains(preset)) {
            included.insert(preset);
            out.append(preset);
        }
    }
    // `next` returns false both at the end and on an error. Without this check a read that broke
    // off halfway would pass for a complete list.
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));

    for (Preset *preset : std::as_const(m_insertedPresets)) {
        if (!included.contains(preset))
            out.append(preset);
    }
    // The stable sort keeps presets with equal `sortOrder` in row order, with the pending ones
    // after the stored ones.
    std::stable_sort(out.begin(), out.end(),
                     [](const Preset *a, const Preset *b) { return a->sortOrder() < b->sortOrder(); });
    return out;
}

// ---- Conversion records -------------------------------------------------------------------------

void ModelContext::insert(ConversionRecord *record)
{
    // A record that has a row or is already pending is left alone, since a second entry would
    // write it twice. Others become children of this context and wait for `save`.
    if (m_recordRows.contains(record) || m_insertedRecords.contains(record))
        return;
    record->setParent(this);
    m_insertedRecords.append(record);
    connect(record, &ConversionRecord::modified, this, &ModelContext::recordModified, Qt::UniqueConnection);
}

// Queues records for the background writer and returns without waiting for the disk. From here
// until `takeWritten` handles its result, a record is in flight: it belongs to the context but may
// have no known row yet.
void ModelContext::insertAndWrite(const QList<ConversionRecord *> &records)
{
    if (!m_writer) {
        for (ConversionRecord *record : records)
            insert(record);
        return;
    }
    QList<ConversionRecord *> taken;
    QList<QVariantList> rows;
    for (ConversionRecord *record : records) {
        // Records that are stored, pending or listed twice in the same call are skipped, so each
        // object is queued once.
        if (m_recordRows.contains(record) || m_insertedRecords.contains(record) || taken.contains(record))
            continue;
        record->setParent(this);
        connect(record, &ConversionRecord::modified, this, &ModelContext::recordModified, Qt::UniqueConnection);
        taken.append(record);
        rows.append(recordValues(record));
    }
    if (taken.isEmpty())
        return;
    // The tickets are matched by position: `tickets[i]` belongs to `taken[i]`, because both lists
    // were filled in the same loop.
    const QList<quint64> tickets = m_writer->enqueue(rows);
    for (qsizetype i = 0; i < taken.size(); ++i) {
        // Two indexes serve the wait. The ticket finds the record when its result comes; the pair
        // of batch and job finds it when a fetch meets its row before that.
        m_inFlight.insert(tickets[i], taken[i]);
        m_unwrittenKeys.insert({taken[i]->batchID(), taken[i]->jobID()}, taken[i]);
    }
}

// Waits until the writer has nothing left and takes the results at once, rather than when the
// posted call arrives. That call then finds no results and returns. Afterwards each settled record
// has a row or is pending for `save`.
void ModelContext::settleWrites()
{
    if (!m_writer || m_inFlight.isEmpty())
        return;
    m_writer->waitUntilIdle();
    takeWritten();
}

// The writer goes last, since settling needs it to hand over its results. Later calls of
// `insertAndWrite` find no writer and leave their records pending.
void ModelContext::stopBackgroundWrites()
{
    settlePresetWrites();
    settleWrites();
    m_writer.reset();
}

void ModelContext::takeWritten()
{
    if (!m_writer)
        return;
    const QList<RecordWriter::Written> results = m_writer->takeWritten();
    if (results.isEmpty())
        return;
    QString failure;
    bool landed = false;
    for (const RecordWriter::Written &written : results) {
        ConversionRecord *record = m_inFlight.take(written.ticket);
        if (!record)
            continue;
        m_unwrittenKeys.remove({record->batchID(), record->jobID()});
        // A positive row means that the record is in the file. `fetchRecords` may have come across
        // that row first and registered it, hence the check before registering.
        if (written.row > 0) {
            landed = true;
            if (!m_recordRows.contains(record))
                registerStoredRecord(record, written.row);
        } else {
            // Pending like any insert, so that the next save writes it with its present values.
            failure = written.error;
            // The insertion to come will write the record's present values, so a separate update
            // for it would be needless.
            m_changedRecords.remove(record);
            m_insertedRecords.append(record);
        }
    }
    // Signals wait until the whole list is handled, so a slot that calls back into this context
    // finds the maps consistent. However many records failed, one signal goes out, with the last
    // error.
    if (!failure.isEmpty())
        Q_EMIT writeFailed(failure);
    if (landed)
        Q_EMIT recordsWritten();
}

// The two maps mirror each other, row to record and record to row. Code that changes one must
// change the other, or a later save would address the wrong row.
void ModelContext::registerStoredRecord(ConversionRecord *record, qint64 row)
{
    m_storedRecords.insert(row, record);
    m_recordRows.insert(record, row);
}

// Tells whether a queued record that no fetch has met in the file yet falls under the filter.
// `countRecords` uses it to wait for the disk only when the count depends on it.
bool ModelContext::matchesUnwritten(const RecordFilter &filter) const
{
    for (const ConversionRecord *record : m_unwrittenKeys) {
        if (matches(record, filter))
            return true;
    }
    return false;
}

// Frees the record objects that can be read again from the file. Pointers from earlier fetches may
// be invalid after this, so callers must have let go of them. Pending insertions are not among the
// stored records and stay.
void ModelContext::releaseRecords()
{
    // Records whose deletion was saved have been kept alive until now, so that pointers to them
    // did not dangle right after the `save`.
    qDeleteAll(std::exchange(m_savedDeletions, {}));
    QSet<const ConversionRecord *> kept;
    // A changed record holds values the file does not have yet, and a record marked for deletion
    // is needed by the next `save` to find its row.
    for (const ConversionRecord *record : std::as_const(m_changedRecords))
        kept.insert(record);
    for (const ConversionRecord *record : std::as_const(m_deletedRecords))
        kept.insert(record);
    // A record can be registered as stored while its ticket is still open, when a fetch met its
    // row first. Deleting it would leave a dangling pointer for `takeWritten`.
    for (const ConversionRecord *record : std::as_const(m_inFlight))
        kept.insert(record);
    for (auto it = m_storedRecords.begin(); it != m_storedRecords.end();) {
        if (kept.contains(it.value())) {
            ++it;
            continue;
        }
        m_recordRows.remove(it.value());
        delete it.value();
        it = m_storedRecords.erase(it);
    }
}

// Marks a record for deletion at the next `save`; the object itself stays alive. A record unknown
// to this context, or already marked, is ignored.
void ModelContext::remove(ConversionRecord *record)
{
    // Only after the write has settled is it known whether the record has a row to delete or
    // merely a pending insertion to drop.
    if (m_inFlight.values().contains(record))
        settleWrites();
    if (m_insertedRecords.removeOne(record))
        return;
    const auto row = m_recordRows.constFind(record);
    if (row == m_recordRows.cend() || !m_storedRecords.contains(*row) || m_deletedRecords.contains(record))
        return;
    // No update is needed for a row that the same `save` deletes.
    m_changedRecords.remove(record);
    m_deletedRecords.append(record);
}

// Marks whole batches for deletion by identifier, so their records need not be loaded. Until the
// `save`, `fetchRecords` and `countRecords` leave the rows of these batches out.
void ModelContext::removeBatches(const QList<QUuid> &batchIDs)
{
    const qsizetype before = m_deletedBatches.size();
    m_deletedBatches.unite(QSet<QUuid>(batchIDs.cbegin(), batchIDs.cend()));
    if (m_deletedBatches.size() == before)
        return;
    const auto doomed = [this](const ConversionRecord *record) { return m_deletedBatches.contains(record->batchID()); };
    // A record of them on its way to the file lands first, and goes with them.
    if (std::any_of(m_unwrittenKeys.cbegin(), m_unwrittenKeys.cend(), doomed))
        settleWrites();
    // Single pending steps for these records are covered by the batch deletion. The deletion marks
    // must go too, or `countRecords` would subtract a record whose row its query already leaves
    // out: a batch of five with one marked would count as 0 - 1 = -1.
    m_insertedRecords.removeIf(doomed);
    m_changedRecords.removeIf(doomed);
    m_deletedRecords.removeIf(doomed);
}

void ModelContext::recordModified(ConversionRecord *record)
{
    // A record still on its way to the file gets its row before the save that writes the change.
    if ((m_recordRows.contains(record) || m_unwrittenKeys.value({record->batchID(), record->jobID()}) == record)
        && !m_deletedRecords.contains(record))
        m_changedRecords.insert(record);
}

// The same test that `recordWhere` puts into SQL, for records in memory; a field that is not set
// matches. The two must agree, or fetches and counts would treat stored and pending records
// differently.
bool ModelContext::matches(const ConversionRecord *record, const RecordFilter &filter)
{
    return (!filter.batchID || record->batchID() == *filter.batchID)
        && (!filter.jobID || record->jobID() == *filter.jobID);
}

// Gathers matching records from three places: rows in the file, records in flight and pending
// insertions. A new object is made only for a row that has none yet, and the context owns it until
// `releaseRecords` or its own end.
std::expected<QList<ConversionRecord *>, StoreError> ModelContext::fetchRecords(const RecordFilter &filter,
                                                                                RecordOrder order)
{
    QVariantList values;
    const QString where = recordWhere(filter, m_deletedBatches, values);
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (auto ok = prepared(query, QStringLiteral("SELECT rowID, %1 FROM ConversionRecord%2 ORDER BY rowID")
                                      .arg(kRecordColumns, where));
        !ok)
        return std::unexpected(ok.error());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());

    QList<ConversionRecord *> out;
    while (query.next()) {
        const qint64 row = query.value(0).toLongLong();
        // The loaded object is preferred to the row's values, because it may carry changes that
        // are not saved yet.
        ConversionRecord *record = m_storedRecords.value(row);
        if (!record) {
            const auto batchID = PresetIdentity::fromText(query.value(1).toString());
            const auto jobID = PresetIdentity::fromText(query.value(2).toString());
            if (!batchID || !jobID)
                continue;
            // A background write that has landed before its result was taken: the same object.
            if (ConversionRecord *landed = m_unwrittenKeys.take({*batchID, *jobID})) {
                // Taking the record out of `m_unwrittenKeys` and registering it here keeps it from
                // being added again by the loop over records in flight. Its ticket stays open, and
                // `takeWritten` later sees that it is registered.
                registerStoredRecord(landed, row);
                out.append(landed);
                continue;
            }
            record = recordFromRow(query, *batchID, *jobID);
            record->setParent(this);
            registerStoredRecord(record, row);
            connect(record, &ConversionRecord::modified, this, &ModelContext::recordModified);
        }
        // A record marked for deletion still has its row, and even its object, but must not show.
        if (!m_deletedRecords.contains(record))
            out.append(record);
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));

    // Only records still found in `m_unwrittenKeys` are added. Those whose rows were met above
    // have left that map and are in the list already.
    for (ConversionRecord *record : std::as_const(m_inFlight)) {
        if (matches(record, filter) && m_unwrittenKeys.value({record->batchID(), record->jobID()}) == record)
            out.append(record);
    }
    for (ConversionRecord *record : std::as_const(m_insertedRecords)) {
        if (matches(record, filter))
            out.append(record);
    }
    // Sorting comes last because the query orders only the file's rows, while records in flight
    // and pending ones were added after them.
    sortByTimestamp(out, order);
    return out;
}

std::expected<qsizetype, StoreError> ModelContext::countRecords(const RecordFilter &filter)
{
    // A record on its way may or may not be in the file yet: only after its write is it counted once.
    if (matchesUnwritten(filter))
        settleWrites();
    QVariantList values;
    const QString where = recordWhere(filter, m_deletedBatches, values);
    QSqlQuery query(m_database);
    if (auto ok = prepared(query, QStringLiteral("SELECT COUNT(*) FROM ConversionRecord%1").arg(where)); !ok)
        return std::unexpected(ok.error());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    if (!query.next())
        return std::unexpected(queryError(query.lastError()));
    // The file's count is corrected by what is not saved yet. Ten matching rows, two pending
    // insertions and one pending deletion give 10 + 2 - 1 = 11.
    qsizetype count = query.value(0).toLongLong();
    for (const ConversionRecord *record : std::as_const(m_insertedRecords))
        count += matches(record, filter) ? 1 : 0;
    for (const ConversionRecord *record : std::as_const(m_deletedRecords))
        count -= matches(record, filter) ? 1 : 0;
    return count;
}

// ---- Saving -------------------------------------------------------------------------------------

bool ModelContext::hasChanges() const
{
    // Records in flight do not count as changes. `save` settles them before it asks, so that one
    // whose write failed is already among the pending insertions.
    return !m_insertedPresets.isEmpty() || !m_changedPresets.isEmpty() || !m_deletedPresets.isEmpty()
        || !m_insertedRecords.isEmpty() || !m_changedRecords.isEmpty() || !m_deletedRecords.isEmpty()
        || !m_deletedBatches.isEmpty();
}

// One page of batch identifiers, newest first: a limit of 20 with an offset of 40 gives the 41st
// to the 60th. It reads the file alone, so pending insertions are absent and batches removed but
// not saved still appear.
std::expected<QList<QUuid>, StoreError> ModelContext::fetchBatchIDs(int limit, int offset)
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (auto ok = prepared(query, kNewestBatches); !ok)
        return std::unexpected(ok.error());
    query.addBindValue(limit);
    query.addBindValue(offset);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QList<QUuid> out;
    while (query.next()) {
        if (const auto id = PresetIdentity::fromText(query.value(0).toString()))
            out.append(*id);
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

// Sums up batches in SQL without making record objects. There is one group for each pair of batch
// and preset name, so a batch whose records carry two names gives two groups, which the caller
// must add up.
std::expected<QList<ModelContext::BatchGroup>, StoreError> ModelContext::fetchBatchGroups(const QList<QUuid> &batchIDs)
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // A page of the list reads only its own batches' rows, through the batch index.
    const QString where = batchFilter(batchIDs, "WHERE");
    // A comparison is 1 or 0 in SQLite, so its sum is a count: three records of which one was
    // skipped give COUNT 3 and a converted sum of 2. The byte sums take in converted records only.
    if (auto ok = prepared(query, QStringLiteral(
            "SELECT batchID, presetName, COUNT(*), SUM(skipReasonRaw IS NULL), SUM(undone), MIN(timestamp), "
            "MAX(timestamp), MAX(rowID), SUM(CASE WHEN skipReasonRaw IS NULL THEN sourceBytes ELSE 0 END), "
            "SUM(CASE WHEN skipReasonRaw IS NULL THEN outputBytes ELSE 0 END) "
            "FROM ConversionRecord%1 GROUP BY batchID, presetName").arg(where));
        !ok)
        return std::unexpected(ok.error());
    for (const QUuid &id : batchIDs)
        query.addBindValue(idText(id));
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QList<BatchGroup> out;
    while (query.next()) {
        const auto batchID = PresetIdentity::fromText(query.value(0).toString());
        if (!batchID)
            continue;
        // The values are given by position and must follow both the SELECT list and the order of
        // the fields in `BatchGroup`.
        out.append({*batchID, query.value(1).toString(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                    query.value(4).toLongLong(), QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong()),
                    QDateTime::fromMSecsSinceEpoch(query.value(6).toLongLong()), query.value(7).toLongLong(),
                    query.value(8).toLongLong(), query.value(9).toLongLong()});
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

std::expected<QList<ModelContext::SkipReasonCount>, StoreError>
ModelContext::fetchSkipReasonCounts(const QList<QUuid> &batchIDs)
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // The statement already has a WHERE for the skip reason, so the batch filter joins it with
    // AND.
    const QString where = batchFilter(batchIDs, "AND");
    if (auto ok = prepared(query, QStringLiteral("SELECT batchID, skipReasonRaw, COUNT(*) FROM ConversionRecord "
                                                 "WHERE skipReasonRaw IS NOT NULL%1 GROUP BY batchID, skipReasonRaw")
                                      .arg(where));
        !ok)
        return std::unexpected(ok.error());
    for (const QUuid &id : batchIDs)
        query.addBindValue(idText(id));
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QList<SkipReasonCount> out;
    while (query.next()) {
        const auto batchID = PresetIdentity::fromText(query.value(0).toString());
        if (batchID)
            out.append({*batchID, query.value(1).toString(), query.value(2).toLongLong()});
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

// Asks whether a batch has a converted record with an output or a trashed original. The comparison
// with `[]` relies on how `pathsText` writes an empty list. The answer comes from the file and
// does not look at whether the batch was already undone.
std::expected<bool, StoreError> ModelContext::hasUndoableRecord(const QUuid &batchID)
{
    QSqlQuery query(m_database);
    if (auto ok = prepared(query, QStringLiteral("SELECT EXISTS (SELECT 1 FROM ConversionRecord WHERE batchID = ? "
                                                 "AND skipReasonRaw IS NULL AND (outputPaths != '[]' OR "
                                                 "trashedPaths != '[]'))"));
        !ok)
        return std::unexpected(ok.error());
    query.addBindValue(idText(batchID));
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    if (!query.next())
        return std::unexpected(queryError(query.lastError()));
    return query.value(0).toBool();
}

// Makes independent copies of a batch's records. They are not registered and have no parent, so
// `releaseRecords` does not delete them, their changes are not tracked, and unsaved changes of the
// live objects do not show in them.
std::expected<QList<std::shared_ptr<const ConversionRecord>>, StoreError>
ModelContext::fetchRecordCopies(const QUuid &batchID, int limit)
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    // The first sort term is 0 for converted records and 1 for skipped ones, so converted ones
    // come first, newest first within each kind. With a skipped record at time 9 and converted
    // ones at 5 and 7, a limit of 2 gives 7 and 5.
    if (auto ok = prepared(query, QStringLiteral("SELECT rowID, %1 FROM ConversionRecord WHERE batchID = ? "
                                                 "ORDER BY skipReasonRaw IS NOT NULL, timestamp DESC, rowID DESC LIMIT ?")
                                      .arg(kRecordColumns));
        !ok)
        return std::unexpected(ok.error());
    query.addBindValue(idText(batchID));
    query.addBindValue(limit);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QList<std::shared_ptr<const ConversionRecord>> out;
    while (query.next()) {
        const auto jobID = PresetIdentity::fromText(query.value(2).toString());
        if (jobID)
            out.append(std::shared_ptr<const ConversionRecord>(recordFromRow(query, batchID, *jobID)));
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

std::expected<QStringList, StoreError> ModelContext::newestOutputFolders(QSqlDatabase &database, int limit)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (auto ok = prepared(query, QStringLiteral("SELECT DISTINCT folder FROM ConversionOutputFolder WHERE batchID IN (%1)")
                                      .arg(kNewestBatches));
        !ok)
        return std::unexpected(ok.error());
    // Both values belong to the inner `kNewestBatches` query: the limit counts batches, not
    // folders, and the offset of 0 starts at the newest one.
    query.addBindValue(limit);
    query.addBindValue(0);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QStringList out;
    while (query.next()) {
        // Stored with the slash that ends it; a bare name has no folder.
        QString folder = query.value(0).toString();
        // The closing slash is dropped, so "/a/b/" becomes "/a/b". The root "/" has only that one
        // character and is kept as it is.
        if (folder.size() > 1)
            folder.chop(1);
        if (!folder.isEmpty())
            out.append(folder);
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

// The output paths of a batch by job, from rows that have outputs and are not undone. Several rows
// of one job are joined into one list.
std::expected<QHash<QUuid, QStringList>, StoreError> ModelContext::batchOutputPaths(QSqlDatabase &database,
                                                                                   const QUuid &batchID)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (auto ok = prepared(query, QStringLiteral("SELECT jobID, outputPaths FROM ConversionRecord WHERE batchID = ? "
                                                 "AND outputPaths != '[]' AND undone = 0"));
        !ok)
        return std::unexpected(ok.error());
    query.addBindValue(idText(batchID));
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    QHash<QUuid, QStringList> out;
    while (query.next())
        out[QUuid(query.value(0).toString())] += pathsFromText(query.value(1).toString());
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

std::expected<std::optional<ModelContext::BatchOutputs>, StoreError>
ModelContext::batchHoldingOutput(QSqlDatabase &database, const QString &outputPath)
{
    // The path as it stands inside a stored list, quotes included, so that it matches one element
    // whole and never a part of a longer path.
    const QString list = pathsText({outputPath});
    // Cuts off the brackets and keeps the quotes: `["/a/b.png"]` has 12 characters, and the 10
    // from index 1 are `"/a/b.png"`. As `pathsText` also wrote the stored lists, special
    // characters are escaped alike on both sides.
    const QString element = list.mid(1, list.size() - 2);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // The inner query picks the batch of the latest written row that holds the path and is not
    // undone; the outer one reads that batch's outputs. If no row holds the path, the inner result
    // is NULL, which equals nothing, and the function returns no value.
    if (auto ok = prepared(query, QStringLiteral("SELECT batchID, jobID, outputPaths FROM ConversionRecord WHERE batchID = "
                                                 "(SELECT batchID FROM ConversionRecord WHERE instr(outputPaths, ?) > 0 "
                                                 "AND undone = 0 ORDER BY rowid DESC LIMIT 1) "
                                                 "AND outputPaths != '[]' AND undone = 0"));
        !ok)
        return std::unexpected(ok.error());
    query.addBindValue(element);
    if (auto ok = run(query); !ok)
        return std::unexpected(ok.error());
    std::optional<BatchOutputs> out;
    while (query.next()) {
        // The rows share one batch, so the first of them sets its identifier and the later ones
        // only add their paths.
        if (!out)
            out = BatchOutputs{QUuid(query.value(0).toString()), {}};
        out->outputs[QUuid(query.value(1).toString())] += pathsFromText(query.value(2).toString());
    }
    if (query.lastError().isValid())
        return std::unexpected(queryError(query.lastError()));
    return out;
}

std::expected<void, StoreError> ModelContext::save()
{
    // Changes to records on their way to the file need their rows; and the writes stay in order.
    settleWrites();
    settlePresetWrites();
    // This check must follow the settling above, because a background write that failed has only
    // then become a pending insertion.
    if (!hasChanges())
        return {};
    if (!m_database.transaction())
        return std::unexpected(queryError(m_database.lastError()));

    // The new row IDs are kept aside until the commit. If the transaction is rolled back, the maps
    // must not know rows that do not exist.
    QHash<ConversionRecord *, qint64> newRows;
    const auto write = [&]() -> std::expected<void, StoreError> {
        QSqlQuery query(m_database);
        // Deletions first, so that a factory preset deleted and restored before one save keeps its identifier.
        // Each statement is prepared once for all its rows: an import writes thousands.
        if (!m_deletedPresets.isEmpty()) {
            if (auto ok = prepared(query, QStringLiteral("DELETE FROM Preset WHERE id = ?")); !ok)
                return ok;
        }
        for (const Preset *preset : std::as_const(m_deletedPresets)) {
            query.addBindValue(idText(preset->id()));
            if (auto ok = run(query); !ok)
                return ok;
        }
        if (!m_insertedPresets.isEmpty()) {
            if (auto ok = prepared(query, QStringLiteral("INSERT INTO Preset (%1) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                              .arg(kPresetColumns));
                !ok)
                return ok;
        }
        for (const Preset *preset : std::as_const(m_insertedPresets)) {
            bindPreset(query, preset);
            if (auto ok = run(query); !ok)
                return ok;
        }
        for (const Preset *preset : std::as_const(m_changedPresets)) {
            if (auto ok = prepared(query, QStringLiteral("UPDATE Preset SET id = ?, name = ?, symbolName = ?, "
                                                         "sortOrder = ?, isFactory = ?, showsInFinderMenu = ?, "
                                                         "recipeRaw = ? WHERE id = ?"));
                !ok)
                return ok;
            bindPreset(query, preset);
            // The eighth value, for the WHERE, after the seven that `bindPreset` added for the SET
            // part.
            query.addBindValue(idText(preset->id()));
            if (auto ok = run(query); !ok)
                return ok;
        }
        // Each statement is made once for all its rows: a pruned batch deletes, and an undone batch
        // changes, hundreds of records at a time.
        if (!m_deletedRecords.isEmpty()) {
            if (auto ok = prepared(query, QStringLiteral("DELETE FROM ConversionRecord WHERE rowID = ?")); !ok)
                return ok;
            for (const ConversionRecord *record : std::as_const(m_deletedRecords)) {
                // The record's row can still be looked up here, because `m_recordRows` is not
                // changed until the commit has succeeded.
                query.addBindValue(m_recordRows.value(record));
                if (auto ok = run(query); !ok)
                    return ok;
            }
        }
        // A batch's summaries go before its records, whose deletions then have nothing to change in them.
        for (const QUuid &batchID : std::as_const(m_deletedBatches)) {
            for (const QString &table : {QStringLiteral("ConversionBatch"), QStringLiteral("ConversionOutputFolder"),
                                         QStringLiteral("ConversionRecord")}) {
                if (auto ok = prepared(query, QStringLiteral("DELETE FROM %1 WHERE batchID = ?").arg(table)); !ok)
                    return ok;
                query.addBindValue(idText(batchID));
                if (auto ok = run(query); !ok)
                    return ok;
            }
        }
        if (!m_insertedRecords.isEmpty()) {
            if (auto ok = prepared(query,
                                   QStringLiteral("INSERT INTO ConversionRecord (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                                  "?, ?, ?, ?)")
                                       .arg(kRecordColumns));
                !ok)
                return ok;
            for (ConversionRecord *record : std::as_const(m_insertedRecords)) {
                bindRecord(query, record);
                if (auto ok = run(query); !ok)
                    return ok;
                newRows.insert(record, query.lastInsertId().toLongLong());
            }
        }
        if (!m_changedRecords.isEmpty()) {
            // Only the columns that can change after a record is made are written. If another
            // field of `ConversionRecord` becomes changeable, it must be added here, or its change
            // would be lost once the object is released.
            if (auto ok = prepared(query, QStringLiteral("UPDATE ConversionRecord SET outputPaths = ?, outputBytes = ?, "
                                                         "skipReasonRaw = ?, undone = ?, revertedPaths = ? WHERE rowID = ?"));
                !ok)
                return ok;
            for (const ConversionRecord *record : std::as_const(m_changedRecords)) {
                if (!m_recordRows.contains(record))
                    continue;
                query.addBindValue(pathsText(record->outputPaths()));
                query.addBindValue(record->outputBytes());
                query.addBindValue(optionalText(record->skipReasonRaw()));
                query.addBindValue(record->undone());
                query.addBindValue(pathsText(record->revertedPaths()));
                query.addBindValue(m_recordRows.value(record));
                if (auto ok = run(query); !ok)
                    return ok;
            }
        }
        return {};
    };

    // A failure undoes the statements that ran before it. The pending lists have not been touched
    // yet, so the next `save` attempts the same work again.
    if (auto written = write(); !written) {
        m_database.rollback();
        return written;
    }
    if (!m_database.commit()) {
        const StoreError error = queryError(m_database.lastError());
        m_database.rollback();
        return std::unexpected(error);
    }

    // Only now, with everything in the file, does the bookkeeping follow.
    for (Preset *preset : std::as_const(m_deletedPresets))
        m_storedPresets.remove(preset);
    // From now on these presets have rows, and `presetModified` starts to mark their changes for
    // an update.
    for (Preset *preset : std::as_const(m_insertedPresets))
        m_storedPresets.insert(preset);
    m_deletedPresets.clear();
    m_deletedPresetIDs.clear();
    m_insertedPresets.clear();
    m_changedPresets.clear();

    // `take` gives the row and clears one map while `remove` clears the other, so both forget the
    // record together.
    for (ConversionRecord *record : std::as_const(m_deletedRecords))
        m_storedRecords.remove(m_recordRows.take(record));
    // The objects are not deleted here, since callers may still hold pointers to them;
    // `releaseRecords` frees them.
    m_savedDeletions.append(m_deletedRecords);
    for (auto it = newRows.cbegin(); it != newRows.cend(); ++it) {
        m_storedRecords.insert(it.value(), it.key());
        m_recordRows.insert(it.key(), it.value());
    }
    // Loaded records of the deleted batches leave both maps, as their rows are gone. The emptiness
    // test in the condition spares the walk through the loaded records when no batch was deleted.
    for (auto it = m_storedRecords.begin(); !m_deletedBatches.isEmpty() && it != m_storedRecords.end();) {
        if (!m_deletedBatches.contains(it.value()->batchID())) {
            ++it;
            continue;
        }
        m_recordRows.remove(it.value());
        m_savedDeletions.append(it.value());
        it = m_storedRecords.erase(it);
    }
    // Cleared only after the loop above, which still needs the identifiers. With the pending lists
    // empty, `hasChanges` is false again.
    m_deletedBatches.clear();
    m_deletedRecords.clear();
    m_insertedRecords.clear();
    m_changedRecords.clear();
    return {};
}

} // namespace Tamble
