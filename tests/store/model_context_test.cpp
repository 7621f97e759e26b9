/*
 * Checks that model objects, unsaved changes and the SQLite file behind a store context stay in
 * step. The tests insert, change and remove presets and conversion records, look at them through
 * fetches and counts before and after save, and then reopen the file to see what was really
 * written. Reopening replaces the controller, so a context reference is good only until the next
 * reopen. Some tests also reach the file through a second connection or a second controller, to
 * make a save fail or to see what another start would see.
 */
#include "store/model_context.h"
#include "store/persistence_controller.h"
#include "store/preset_identity.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Tamble;

namespace {

class ModelContextTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("tamble.sqlite")); }

    ModelContext &reopen()
    {
        // The old controller is destroyed before the new one is built, so two of them never hold
        // the file at once and the new one has to load its state from disk.
        m_controller.reset();
        m_controller = std::make_unique<PersistenceController>(false, path());
        // Without this check, a store that could not open its file and fell back to memory might
        // go unnoticed.
        EXPECT_FALSE(m_controller->usingInMemoryFallback());
        return m_controller->container().mainContext();
    }

    // Runs a statement on the database file over a connection of its own, going around the context
    // and its pending changes.
    void runOnFile(const QString &statement)
    {
        const QString name = QStringLiteral("test.side");
        {
            // The database handle and the query live in this inner scope because Qt wants them
            // gone before removeDatabase is called for their connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Declared before the controller and therefore destroyed after it, so the store is closed
    // before its folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<PersistenceController> m_controller;
};

Preset *makePreset(const QString &name, int sortOrder)
{
    return new Preset(PresetIdentity::makeUserPresetID(), name, QStringLiteral("star"), sortOrder, false, false,
                      encodeRecipeRaw(ConvertRecipe::defaultRecipe()));
}

// Keeps the order of the fetch, so comparing the result with a list also checks the sorting.
QStringList names(const QList<Preset *> &presets)
{
    QStringList out;
    for (const Preset *p : presets)
        out << p->name();
    return out;
}

// Fixed identifiers let several records share a batch or a job on purpose.
const QUuid kBatchA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kBatchB = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid kJob1 = QUuid::fromString(QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"));

// Without a skip reason this builds a converted record. Any reason, even an empty string, builds a
// skipped one with no preset name, no output paths and 0 output bytes. The timestamp is given by
// the caller, so the sort order is known.
ConversionRecord *makeRecord(const QUuid &batch, const QUuid &job, qint64 msecs, std::optional<QString> skip = std::nullopt)
{
    return new ConversionRecord(batch, job, skip ? QString() : QStringLiteral("Web Image"),
                                {QStringLiteral("/home/ana/Pictures/a b.heic")},
                                skip ? QStringList() : QStringList{QStringLiteral("/home/ana/Pictures/Tamble/a b.jpg")},
                                {}, 4000, skip ? 0 : 1500, skip, QDateTime::fromMSecsSinceEpoch(msecs), false);
}

} // namespace

TEST_F(ModelContextTest, HandsOutOneObjectPerRowAndSeesPendingChangesInFetches)
{
    ModelContext &context = reopen();
    // B goes in before A, so getting A, B back shows that sortOrder decides and not the order of
    // insertion.
    Preset *b = makePreset(QStringLiteral("B"), 1);
    Preset *a = makePreset(QStringLiteral("A"), 0);
    ASSERT_TRUE(context.insert(b));
    ASSERT_TRUE(context.insert(a));
    // Unsaved presets are fetched already, in sortOrder.
    EXPECT_EQ(names(*context.fetchPresets()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(context.save().has_value());

    const auto first = context.fetchPresets();
    const auto second = context.fetchPresets();
    ASSERT_TRUE(first && second);
    // These lists hold pointers, so being equal means the same objects and not merely equal
    // values.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->at(0), a);

    // An identifier is unique in the store.
    auto *twin = new Preset(a->id(), QStringLiteral("Twin"), QString(), 5, false, false, {});
    EXPECT_FALSE(context.insert(twin));
    // The context refused this object, so the test still has to delete it. Objects that were
    // accepted are not deleted here.
    delete twin;

    context.remove(b);
    EXPECT_EQ(names(*context.fetchPresets()), QStringList{QStringLiteral("A")});
    // The deletion of B and this change go through one save, and the reopened file has to show
    // both.
    a->setSortOrder(7);
    ASSERT_TRUE(context.save().has_value());
    EXPECT_FALSE(context.hasChanges());

    ModelContext &reopened = reopen();
    const auto stored = reopened.fetchPresets();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first()->name(), u"A");
    EXPECT_EQ(stored->first()->sortOrder(), 7);
    // The same identifier in a fresh start is still taken.
    auto *again = new Preset(stored->first()->id(), QStringLiteral("Again"), QString(), 0, false, false, {});
    EXPECT_FALSE(reopened.insert(again));
    delete again;
}

TEST_F(ModelContextTest, AFailedSaveWritesNothingKeepsTheChangesAndALaterSaveWritesThemAll)
{
    ModelContext &context = reopen();
    Preset *kept = makePreset(QStringLiteral("Kept"), 0);
    Preset *doomed = makePreset(QStringLiteral("Doomed"), 1);
    context.insert(kept);
    context.insert(doomed);
    ASSERT_TRUE(context.save().has_value());

    // The trigger makes SQLite reject just the row named Refused, so the save fails partway with a
    // message the test can recognise.
    runOnFile(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Preset WHEN NEW.name = 'Refused' "
                             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    context.remove(doomed);                                  // runs first in the save
    context.insert(makePreset(QStringLiteral("Refused"), 2)); // then fails
    kept->setName(QStringLiteral("Renamed"));
    const auto failed = context.save();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, StoreError::Kind::queryFailed);
    EXPECT_TRUE(failed.error().description.contains(QStringLiteral("refused by the test")));
    EXPECT_TRUE(context.hasChanges());
    // Memory still shows the state that was wanted: the new name, the pending preset, and no
    // Doomed.
    EXPECT_EQ(names(*context.fetchPresets()), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Refused")}));

    {
        // Another start sees the file as it was before the failed save: no part of it was written.
        PersistenceController other(false, path());
        EXPECT_EQ(names(*other.container().mainContext().fetchPresets()),
                  (QStringList{QStringLiteral("Kept"), QStringLiteral("Doomed")}));
    }

    // With the obstacle gone, save is called again without repeating any change, so whatever gets
    // written must have been kept since the failure.
    runOnFile(QStringLiteral("DROP TRIGGER refuse"));
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(names(*reopen().fetchPresets()), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Refused")}));
}

TEST_F(ModelContextTest, RecordsAreStoredFetchedByBatchAndJobSortedCountedChangedAndDeleted)
{
    ModelContext &context = reopen();
    const QUuid job2 = QUuid::createUuid();
    context.insert(makeRecord(kBatchA, kJob1, 3000));
    context.insert(makeRecord(kBatchA, job2, 1000, QStringLiteral("unreadable")));
    context.insert(makeRecord(kBatchA, kJob1, 2000)); // equal jobs are still distinct records
    // The optional holds a value here, an empty string, which is not the same as having no skip
    // reason.
    context.insert(makeRecord(kBatchB, QUuid::createUuid(), 500, QString()));

    // Pending records count and fetch before any save.
    EXPECT_EQ(context.countRecords({kBatchA, std::nullopt}).value(), 3);
    EXPECT_EQ(context.countRecords({kBatchA, kJob1}).value(), 2);
    const auto saved = context.save();
    ASSERT_TRUE(saved.has_value()) << saved.error().description.toStdString();
    EXPECT_EQ(context.countRecords({kBatchA, kJob1}).value(), 2);
    EXPECT_EQ(context.countRecords().value(), 4);

    ModelContext &reopened = reopen();
    // An empty filter takes in both batches, so all four records come back sorted by time alone.
    const auto newestFirst = reopened.fetchRecords({}, ModelContext::RecordOrder::timestampDescending);
    ASSERT_TRUE(newestFirst.has_value());
    ASSERT_EQ(newestFirst->size(), 4);
    QList<qint64> times;
    for (const ConversionRecord *r : *newestFirst)
        times << r->timestamp().toMSecsSinceEpoch();
    EXPECT_EQ(times, (QList<qint64>{3000, 2000, 1000, 500}));

    const ConversionRecord *converted = newestFirst->at(0);
    EXPECT_EQ(converted->batchID(), kBatchA);
    EXPECT_EQ(converted->jobID(), kJob1);
    EXPECT_EQ(converted->presetName(), u"Web Image");
    EXPECT_EQ(converted->sourcePaths(), QStringList{QStringLiteral("/home/ana/Pictures/a b.heic")});
    EXPECT_EQ(converted->outputPaths(), QStringList{QStringLiteral("/home/ana/Pictures/Tamble/a b.jpg")});
    EXPECT_TRUE(converted->trashedPaths().isEmpty());
    EXPECT_EQ(converted->sourceBytes(), 4000);
    EXPECT_EQ(converted->outputBytes(), 1500);
    EXPECT_TRUE(converted->isConverted());
    EXPECT_EQ(newestFirst->at(2)->skipReasonRaw(), std::optional<QString>(QStringLiteral("unreadable")));
    // An empty reason is still a reason: the record does not count as converted.
    EXPECT_EQ(newestFirst->at(3)->skipReasonRaw(), std::optional<QString>(QString()));
    EXPECT_FALSE(newestFirst->at(3)->isConverted());

    const auto batchA = reopened.fetchRecords({kBatchA, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    ASSERT_EQ(batchA->size(), 3);
    // The oldest record of batch A, at 1000, is third of four when sorted newest first, and both
    // fetches must give the same pointer.
    EXPECT_EQ(batchA->at(0), newestFirst->at(2)); // one object per row
    batchA->at(0)->setUndone(true);
    batchA->at(1)->setOutputPaths({QStringLiteral("/home/ana/Pictures/Tamble/run.zip")});
    // In ascending order the last one is the record at 3000, so those at 1000 and 2000 remain, one
    // marked undone and the other with a new output path.
    reopened.remove(batchA->at(2));
    EXPECT_EQ(reopened.countRecords({kBatchA, std::nullopt}).value(), 2);
    ASSERT_TRUE(reopened.save().has_value());

    const auto after = reopen().fetchRecords({kBatchA, std::nullopt}, ModelContext::RecordOrder::timestampAscending);
    ASSERT_EQ(after->size(), 2);
    EXPECT_TRUE(after->at(0)->undone());
    EXPECT_EQ(after->at(1)->outputPaths(), QStringList{QStringLiteral("/home/ana/Pictures/Tamble/run.zip")});
    EXPECT_FALSE(after->at(1)->undone());
}

// Deleting a batch has to cover saved rows, changed objects and records not yet saved, and fetches
// must hide them all before the save happens.
TEST_F(ModelContextTest, WholeBatchesGoAtTheNextSaveAndAreLeftOutUntilThen)
{
    ModelContext &context = reopen();
    for (int n = 0; n < 3; ++n) {
        context.insert(makeRecord(kBatchA, QUuid::createUuid(), 1000 + n));
        context.insert(makeRecord(kBatchB, QUuid::createUuid(), 2000 + n));
    }
    ASSERT_TRUE(context.save().has_value());
    const QList<ConversionRecord *> heldBefore = context.fetchRecords({kBatchA, std::nullopt}).value();
    ASSERT_EQ(heldBefore.size(), 3);
    heldBefore.first()->setUndone(true); // a change the deletion makes moot
    context.insert(makeRecord(kBatchA, kJob1, 3000)); // not yet saved: goes with its batch

    context.removeBatches({kBatchA});
    EXPECT_TRUE(context.hasChanges());
    // Seven records were there, six saved and one pending. Batch A accounts for four of them,
    // which leaves the three of batch B.
    EXPECT_EQ(context.countRecords().value(), 3);
    EXPECT_EQ(context.countRecords({kBatchA, std::nullopt}).value(), 0);
    EXPECT_EQ(context.countRecords({kBatchA, kJob1}).value(), 0);
    EXPECT_TRUE(context.fetchRecords({kBatchA, std::nullopt}).value().isEmpty());
    EXPECT_EQ(context.fetchRecords().value().size(), 3);

    ASSERT_TRUE(context.save().has_value());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(context.fetchBatchIDs(-1).value(), QList<QUuid>{kBatchB});
    EXPECT_EQ(context.countRecords().value(), 3);
    // Fetched afresh after the save, since the objects in heldBefore belong to the deleted batch
    // and are not used again.
    const QList<ConversionRecord *> left = context.fetchRecords().value();
    EXPECT_TRUE(std::none_of(left.cbegin(), left.cend(), [](const ConversionRecord *r) { return r->batchID() == kBatchA; }));
    // The file agrees when it is opened again.
    ModelContext &again = reopen();
    EXPECT_EQ(again.countRecords({kBatchA, std::nullopt}).value(), 0);
    EXPECT_EQ(again.countRecords({kBatchB, std::nullopt}).value(), 3);
}
