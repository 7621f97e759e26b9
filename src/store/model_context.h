#pragma once

#include "store/conversion_record.h"
#include "store/preset.h"
#include "store/store_error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>

#include <expected>
#include <optional>

namespace Tamble {

class ModelContainer;

// The one working context of the store, on the main thread. It keeps exactly one object per stored
// row for its whole life: fetching a row again hands out the same object. Inserts, deletions and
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
    void remove(Preset *preset);
    // Every stored preset, by sortOrder ascending; equal sortOrders in the order they were stored.
    std::expected<QList<Preset *>, StoreError> fetchPresets();

    // Conversion records --------------------------------------------------------------------------

    struct RecordFilter
    {
        std::optional<QUuid> batchID;
        std::optional<QUuid> jobID;
    };
    // Records of equal timestamps keep the order in which they were written, the later counting as
    // the newer.
    enum class RecordOrder { unordered, timestampAscending, timestampDescending };
    // The two values that order and group records, read without making record objects.
    struct RecordStamp
    {
        QUuid batchID;
        QDateTime timestamp;
        bool operator==(const RecordStamp &) const = default;
    };

    void insert(ConversionRecord *record);
    void remove(ConversionRecord *record);
    std::expected<QList<ConversionRecord *>, StoreError> fetchRecords(const RecordFilter &filter = {},
                                                                      RecordOrder order = RecordOrder::unordered);
    std::expected<QList<RecordStamp>, StoreError> fetchRecordStamps(RecordOrder order = RecordOrder::unordered);
    // Counts without making objects of the rows.
    std::expected<qsizetype, StoreError> countRecords(const RecordFilter &filter = {});

    // Saving --------------------------------------------------------------------------------------

    bool hasChanges() const;
    std::expected<void, StoreError> save();

private:
    friend class ModelContainer;
    explicit ModelContext(const QSqlDatabase &database);

    void presetModified(Preset *preset);
    void recordModified(ConversionRecord *record);
    Preset *registerStoredPreset(Preset *preset);
    bool presetIDIsStored(const QUuid &id);
    static bool matches(const ConversionRecord *record, const RecordFilter &filter);

    QSqlDatabase m_database;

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
};

} // namespace Tamble
