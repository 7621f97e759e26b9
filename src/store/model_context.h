#pragma once

#include "store/conversion_record.h"
#include "store/preset.h"
#include "store/store_error.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>
#include <QVariantList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace Tamble {

class ModelContainer;
class RecordWriter;

// The one working context of the store, on the main thread. It keeps exactly one object per stored
// row until the objects are released: fetching a row again hands out the same object. Inserts, deletions and
// changes stay pending until `save`, which writes them all in one transaction, or nothing: a failed
// save leaves the file as it was and keeps the changes pending, so a later save writes them. Fetches
// and counts see the pending changes. Objects stay owned by the context, also after their deletion.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    ~ModelContext() override;

    // Presets -------------------------------------------------------------------------------------

    // Takes the preset in (and over). Refused (false) when a live preset of the store already has its
    // identifier: identifiers are unique in the store.
    bool insert(Preset *preset);
    // The same for many presets at once: `storedIDs` (storedPresetIDs(), taken just before) stands
    // for a look into the file per preset.
    bool insert(Preset *preset, const QSet<QUuid> &storedIDs);
    // The identifiers of every preset in the file, saved changes only.
    QSet<QUuid> storedPresetIDs();
    void remove(Preset *preset);
    // Takes back a removal that has not been saved yet.
    void restore(Preset *preset);
    // Every stored preset, by sortOrder ascending; equal sortOrders in the order they were stored.
    std::expected<QList<Preset *>, StoreError> fetchPresets();
    // Inserted presets handed to a write of their own on another connection (an import's one
    // write, away from the main thread): they stay live, so no other preset takes their
    // identifiers, but `save` no longer writes them. Returns their rows for `writePresets`.
    QList<QVariantList> handOffInsertedPresets(const QList<Preset *> &presets);
    // The write of handed-off presets ended: they are stored now, or, when it failed, gone.
    void presetsWritten(const QList<Preset *> &presets, bool written);
    // Writes handed-off rows in one transaction: all of them, or none. From any connection to a store.
    static std::expected<void, StoreError> writePresets(QSqlDatabase &database, const QList<QVariantList> &rows);
    // The pending change of a stored preset written on a thread and connection of its own, after the
    // preset writes handed over before it: `save` no longer writes it, and a save waits for these
    // writes first, so the file takes the changes in the order they were made. `written` hears on
    // the main thread, unless the context is gone, the failure's description or nothing. Only for
    // a store file; false (nothing done) for a preset with no row in the file.
    bool writeChangedPresetInBackground(Preset *preset, std::function<void(const std::optional<QString> &failure)> written);
    // Waits, within a bound, for the preset writes handed over so far; false when some still run.
    bool settlePresetWrites();

    // Conversion records --------------------------------------------------------------------------

    struct RecordFilter
    {
        std::optional<QUuid> batchID;
        std::optional<QUuid> jobID;
    };
    // Records of equal timestamps keep the order in which they were written, the later counting as
    // the newer.
    enum class RecordOrder { unordered, timestampAscending, timestampDescending };

    void insert(ConversionRecord *record);
    // Takes the record in and writes it at once, apart from every other pending change: on the
    // writer thread for a store file (fetches see the record meanwhile; `recordsWritten` follows,
    // or `writeFailed`, after which the record stays pending like an insert), else by a save now.
    // For records whose batch and job ids are unique in the store. Records handed over together (a
    // merge's and those of the sources it left out) are committed together.
    void insertAndWrite(const QList<ConversionRecord *> &records);
    // Waits for the background writes queued so far and takes in their results.
    void settleWrites();
    // Writes what is queued, then stops the writer thread and closes its connection; records taken in
    // afterwards are written by the next save. For the end of the process.
    void stopBackgroundWrites();
    bool writesInBackground() const { return m_writer != nullptr; }
    // The store file; none for a store in memory.
    std::optional<QString> filePath() const { return m_filePath; }
    void remove(ConversionRecord *record);
    // Every record of the batches goes at the next save, without an object made for any of them;
    // fetches and counts leave them out meanwhile, and the objects of those fetched before go with them.
    void removeBatches(const QList<QUuid> &batchIDs);
    std::expected<QList<ConversionRecord *>, StoreError> fetchRecords(const RecordFilter &filter = {},
                                                                      RecordOrder order = RecordOrder::unordered);
    // Counts without making objects of the rows.
    std::expected<qsizetype, StoreError> countRecords(const RecordFilter &filter = {});
    // The ids of the batches by their newest record, newest first, from the `offset`th on; at most
    // `limit` of them (all with a negative limit). Stored records only: save first.
    std::expected<QList<QUuid>, StoreError> fetchBatchIDs(int limit, int offset = 0);
    // The stored records summed up per batch and preset name, without making record objects.
    struct BatchGroup
    {
        QUuid batchID;
        QString presetName;
        qsizetype records = 0;
        qsizetype converted = 0;
        qsizetype undone = 0;
        QDateTime earliest;
        QDateTime newest;
        qint64 newestRow = 0;
        qint64 sourceBytes = 0; // over the converted records
        qint64 outputBytes = 0;
    };
    // Of the given batches only, when any are given.
    std::expected<QList<BatchGroup>, StoreError> fetchBatchGroups(const QList<QUuid> &batchIDs = {});
    // How many stored records of each batch carry each skip reason; of the given batches only, when any
    // are given.
    struct SkipReasonCount
    {
        QUuid batchID;
        QString skipReasonRaw;
        qsizetype records = 0;
    };
    std::expected<QList<SkipReasonCount>, StoreError> fetchSkipReasonCounts(const QList<QUuid> &batchIDs = {});
    // Whether a converted stored record of the batch has outputs or trashed originals.
    std::expected<bool, StoreError> hasUndoableRecord(const QUuid &batchID);
    // Copies of a batch's stored records, the converted ones first and newest first within each
    // part, at most `limit` (all with a negative limit):
    // objects of their own that the context does not track, freed with their last holder.
    std::expected<QList<std::shared_ptr<const ConversionRecord>>, StoreError> fetchRecordCopies(const QUuid &batchID,
                                                                                                 int limit = -1);
    // The same from any connection to a store: the folders of the output paths of the records of
    // the `limit` newest batches, each once.
    static std::expected<QStringList, StoreError> newestOutputFolders(QSqlDatabase &database, int limit);
    // The same: the output paths of the batch's converted records that were not undone, by job.
    static std::expected<QHash<QUuid, QStringList>, StoreError> batchOutputPaths(QSqlDatabase &database,
                                                                                const QUuid &batchID);
    // The same for the newest batch that recorded `outputPath` as an output not undone, found and
    // read by one query: its id and its outputs by job; none when no batch holds the path.
    struct BatchOutputs
    {
        QUuid batchID;
        QHash<QUuid, QStringList> outputs;
    };
    static std::expected<std::optional<BatchOutputs>, StoreError> batchHoldingOutput(QSqlDatabase &database,
                                                                                    const QString &outputPath);
    // Releases the objects of stored records that have no pending change, and of records whose
    // deletion is saved: the next fetch makes new ones. Only for callers that know nothing holds
    // the old ones.
    void releaseRecords();
    QSqlDatabase database() const { return m_database; }

    // Saving --------------------------------------------------------------------------------------

    bool hasChanges() const;
    std::expected<void, StoreError> save();

Q_SIGNALS:
    // Background writes have landed in the file.
    void recordsWritten();
    // A background write failed; its records are pending again.
    void writeFailed(const QString &description);

private:
    friend class ModelContainer;
    ModelContext(const QSqlDatabase &database, const std::optional<QString> &filePath);

    using RecordKey = std::pair<QUuid, QUuid>;
    void takeWritten();
    void registerStoredRecord(ConversionRecord *record, qint64 row);
    bool matchesUnwritten(const RecordFilter &filter) const;

    void presetModified(Preset *preset);
    void recordModified(ConversionRecord *record);
    Preset *registerStoredPreset(Preset *preset);
    bool presetIDIsStored(const QUuid &id);
    static bool matches(const ConversionRecord *record, const RecordFilter &filter);

    QSqlDatabase m_database;
    std::optional<QString> m_filePath;

    QHash<QUuid, Preset *> m_livePresets;      // every preset the store holds or will hold after save
    QSet<Preset *> m_storedPresets;            // those with a row in the file
    QList<Preset *> m_insertedPresets;         // pending, in insertion order
    QSet<Preset *> m_changedPresets;           // pending, stored ones only
    QList<Preset *> m_deletedPresets;          // pending, stored ones only
    QSet<QUuid> m_deletedPresetIDs;

    QHash<qint64, ConversionRecord *> m_storedRecords; // by row number
    QHash<const ConversionRecord *, qint64> m_recordRows;
    QList<ConversionRecord *> m_insertedRecords;
    QSet<ConversionRecord *> m_changedRecords;
    QList<ConversionRecord *> m_deletedRecords;
    QList<ConversionRecord *> m_savedDeletions; // deleted from the file, kept until released
    QSet<QUuid> m_deletedBatches;               // pending, every record of them

    std::unique_ptr<RecordWriter> m_writer;
    // One preset write at a time, in the order they were handed over.
    std::unique_ptr<QThreadPool> m_presetWriter;
    QMap<quint64, ConversionRecord *> m_inFlight;        // by writer ticket (write order), until its result is taken
    QHash<RecordKey, ConversionRecord *> m_unwrittenKeys; // in flight and not yet met as a row
};

} // namespace Tamble
