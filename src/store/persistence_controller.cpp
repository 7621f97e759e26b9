#include "store/persistence_controller.h"

#include "platform/log.h"
#include "store/replacement_notes.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <cstdlib>

namespace Tamble {

// ---- Schema -------------------------------------------------------------------------------------

QString TambleSchemaV1::versionIdentifier()
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

int TambleSchemaV1::storedVersion()
{
    return major * 1000000 + minor * 1000 + patch;
}

namespace {

// The tables as they are created, and the statements that prove an existing file has them.
const char *const kCreateStatements[] = {
    "CREATE TABLE ConversionRecord ("
    " rowID INTEGER PRIMARY KEY,"
    " batchID TEXT NOT NULL,"
    " jobID TEXT NOT NULL,"
    " presetName TEXT NOT NULL,"
    " sourcePaths TEXT NOT NULL,"
    " outputPaths TEXT NOT NULL,"
    " trashedPaths TEXT NOT NULL,"
    " sourceBytes INTEGER NOT NULL,"
    " outputBytes INTEGER NOT NULL,"
    " skipReasonRaw TEXT,"
    " timestamp INTEGER NOT NULL,"
    " undone INTEGER NOT NULL,"
    " revertedPaths TEXT NOT NULL DEFAULT '[]')",
    "CREATE TABLE Preset ("
    " rowID INTEGER PRIMARY KEY,"
    " id TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " symbolName TEXT NOT NULL,"
    " sortOrder INTEGER NOT NULL,"
    " isFactory INTEGER NOT NULL,"
    " showsInFinderMenu INTEGER NOT NULL,"
    " recipeRaw BLOB NOT NULL)",
};

const char *const kProbeStatements[] = {
    "SELECT rowID, batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, sourceBytes, outputBytes, "
    "skipReasonRaw, timestamp, undone FROM ConversionRecord LIMIT 0",
    "SELECT rowID, id, name, symbolName, sortOrder, isFactory, showsInFinderMenu, recipeRaw FROM Preset LIMIT 0",
};

// The undo progress of each record came after the first stores were written: such a store gains
// the column (empty progress) when it is opened.
const char *const kRevertedPathsProbe = "SELECT revertedPaths FROM ConversionRecord LIMIT 0";
const char *const kAddRevertedPaths = "ALTER TABLE ConversionRecord ADD COLUMN revertedPaths TEXT NOT NULL DEFAULT '[]'";

// The history's lookups: a job of a batch, a batch's records by time (and the batches by their
// newest record), and the history list's sums, which read this index alone instead of every
// record's paths. Stores written before them gain them when opened; a new store gets them with
// its tables.
const char *const kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS ConversionRecord_batch_job ON ConversionRecord (batchID, jobID)",
    "CREATE INDEX IF NOT EXISTS ConversionRecord_batch_time ON ConversionRecord (batchID, timestamp)",
    "CREATE INDEX IF NOT EXISTS ConversionRecord_summary ON ConversionRecord "
    "(batchID, presetName, timestamp, undone, sourceBytes, outputBytes, skipReasonRaw)",
};

std::expected<void, StoreError> createIndexes(QSqlDatabase &database)
{
    QSqlQuery query(database);
    for (const char *statement : kIndexStatements) {
        if (!query.exec(QString::fromLatin1(statement)))
            return std::unexpected(StoreError{StoreError::Kind::cannotOpen, query.lastError().text()});
    }
    return {};
}

QString versionText(qint64 stored)
{
    return QStringLiteral("%1.%2.%3").arg(stored / 1000000).arg(stored / 1000 % 1000).arg(stored % 1000);
}

StoreError cannotOpen(const QString &description)
{
    return StoreError{StoreError::Kind::cannotOpen, description};
}

StoreError unknownSchema(const QString &description)
{
    return StoreError{StoreError::Kind::unknownSchema, description};
}

// Runs the statements in one transaction: all of them, or none.
std::expected<void, StoreError> runAtOnce(QSqlDatabase &database, const QStringList &statements)
{
    if (!database.transaction())
        return std::unexpected(cannotOpen(database.lastError().text()));
    QSqlQuery query(database);
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            const QString description = query.lastError().text();
            database.rollback();
            return std::unexpected(cannotOpen(description));
        }
    }
    if (!database.commit()) {
        const QString description = database.lastError().text();
        database.rollback();
        return std::unexpected(cannotOpen(description));
    }
    return {};
}

// The output paths of a record as rows of `value`, and the folder of each.
QString outputPathsOf(const char *row)
{
    return QStringLiteral("json_each(CASE WHEN json_valid(%1.outputPaths) THEN %1.outputPaths ELSE '[]' END)")
        .arg(QLatin1StringView(row));
}
const QString kFolderOfPath = QStringLiteral("rtrim(value, replace(value, '/', ''))");

QString addOutputFolders(const char *row)
{
    return QStringLiteral("INSERT INTO ConversionOutputFolder (batchID, folder, outputs) SELECT %1.batchID, %3, "
                          "COUNT(*) FROM %2 WHERE type = 'text' GROUP BY 2 ON CONFLICT (batchID, folder) DO UPDATE "
                          "SET outputs = outputs + excluded.outputs;")
        .arg(QLatin1StringView(row), outputPathsOf(row), kFolderOfPath);
}

QString removeOutputFolders(const char *row)
{
    return QStringLiteral("UPDATE ConversionOutputFolder SET outputs = outputs - (SELECT COUNT(*) FROM %2 WHERE type = "
                          "'text' AND %3 = ConversionOutputFolder.folder) WHERE batchID = %1.batchID; "
                          "DELETE FROM ConversionOutputFolder WHERE batchID = %1.batchID AND outputs <= 0;")
        .arg(QLatin1StringView(row), outputPathsOf(row), kFolderOfPath);
}

// Each batch by its newest record, and the folders of its outputs with how many outputs each
// holds, kept by the store itself beside the records, whoever writes them: a launch reads the
// newest batches and the folders of their outputs, and a recorded run finds the batches beyond
// the limit, in these few rows instead of walking every record. A list of output paths that is
// not JSON counts as no outputs, so that no record is ever refused for it.
QStringList batchSummaryStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS ConversionBatch (batchID TEXT PRIMARY KEY NOT NULL, "
                       "newestTimestamp INTEGER NOT NULL, newestRow INTEGER NOT NULL) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ConversionBatch_newest ON ConversionBatch "
                       "(newestTimestamp, newestRow)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ConversionOutputFolder (batchID TEXT NOT NULL, folder TEXT NOT "
                       "NULL, outputs INTEGER NOT NULL, PRIMARY KEY (batchID, folder)) WITHOUT ROWID"),
        // Records of one timestamp are newer in the order they were written.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS ConversionRecord_inserted AFTER INSERT ON ConversionRecord BEGIN "
                       "INSERT INTO ConversionBatch (batchID, newestTimestamp, newestRow) VALUES (NEW.batchID, "
                       "NEW.timestamp, NEW.rowID) ON CONFLICT (batchID) DO UPDATE SET newestTimestamp = "
                       "excluded.newestTimestamp, newestRow = excluded.newestRow WHERE (excluded.newestTimestamp, "
                       "excluded.newestRow) > (newestTimestamp, newestRow); %1 END")
            .arg(addOutputFolders("NEW")),
        // A record whose batch has no summary any more, as when a whole batch goes, changes none.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS ConversionRecord_deleted AFTER DELETE ON ConversionRecord WHEN "
                       "EXISTS (SELECT 1 FROM ConversionBatch WHERE batchID = OLD.batchID) BEGIN "
                       "DELETE FROM ConversionBatch WHERE batchID = OLD.batchID AND NOT EXISTS (SELECT 1 FROM "
                       "ConversionRecord WHERE batchID = OLD.batchID); "
                       "UPDATE ConversionBatch SET (newestTimestamp, newestRow) = (SELECT timestamp, rowID FROM "
                       "ConversionRecord WHERE batchID = OLD.batchID ORDER BY timestamp DESC, rowID DESC LIMIT 1) "
                       "WHERE batchID = OLD.batchID AND newestRow = OLD.rowID; %1 END")
            .arg(removeOutputFolders("OLD")),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS ConversionRecord_outputsChanged AFTER UPDATE OF outputPaths "
                       "ON ConversionRecord BEGIN %1 %2 END")
            .arg(removeOutputFolders("OLD"), addOutputFolders("NEW")),
    };
}

// A store written before the summaries gains them, worked out from its records, in one
// transaction with the triggers that keep them from then on; a second program that opened the
// same store meanwhile finds them made and adds nothing.
std::expected<void, StoreError> addBatchSummaries(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ConversionBatch'")))
        return std::unexpected(StoreError{StoreError::Kind::cannotOpen, query.lastError().text()});
    if (query.next())
        return {};
    query.finish();
    QStringList statements = batchSummaryStatements();
    statements << QStringLiteral("INSERT OR IGNORE INTO ConversionBatch (batchID, newestTimestamp, newestRow) "
                                 "SELECT batchID, timestamp, rowID FROM (SELECT batchID, timestamp, rowID, "
                                 "row_number() OVER (PARTITION BY batchID ORDER BY timestamp DESC, rowID DESC) AS "
                                 "place FROM ConversionRecord) WHERE place = 1")
               << QStringLiteral("INSERT OR IGNORE INTO ConversionOutputFolder (batchID, folder, outputs) SELECT "
                                 "batchID, %2, COUNT(*) FROM ConversionRecord, %1 WHERE type = 'text' GROUP BY 1, 2")
                      .arg(outputPathsOf("ConversionRecord"), kFolderOfPath);
    return runAtOnce(database, statements);
}

// Where a replacing job notes its original before it moves came after the first stores: such a
// store gains the table, and the trigger that removes a note with its job's record, when opened;
// a table made before notes held a job's sources gains their columns.
std::expected<void, StoreError> addReplacementNotes(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = "
                                   "'PendingReplacement_recorded'")))
        return std::unexpected(StoreError{StoreError::Kind::cannotOpen, query.lastError().text()});
    if (!query.next()) {
        query.finish();
        return runAtOnce(database, ReplacementNotes::schemaStatements());
    }
    query.finish();
    // The notes' sources came later still. A program that opened the store meanwhile may have
    // added them first: asked again after a failed change.
    if (query.exec(ReplacementNotes::sourcesProbe()))
        return {};
    if (auto added = runAtOnce(database, ReplacementNotes::addSourcesStatements()); !added) {
        if (!query.exec(ReplacementNotes::sourcesProbe()))
            return added;
    }
    return {};
}

std::expected<void, StoreError> createSchema(QSqlDatabase &database)
{
    QStringList statements;
    for (const char *statement : kCreateStatements)
        statements << QString::fromLatin1(statement);
    for (const char *statement : kIndexStatements)
        statements << QString::fromLatin1(statement);
    statements << batchSummaryStatements();
    statements << ReplacementNotes::schemaStatements();
    statements << QStringLiteral("PRAGMA user_version = %1").arg(TambleSchemaV1::storedVersion());
    return runAtOnce(database, statements);
}

// Creates the schema in a new file, or makes sure an existing file holds exactly this schema.
std::expected<void, StoreError> prepareSchema(QSqlDatabase &database)
{
    QSqlQuery query(database);
    // The first read of the file: a file that is not a database fails here.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::unexpected(cannotOpen(query.lastError().text()));
    const qint64 version = query.value(0).toLongLong();

    if (version == 0) {
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !query.next())
            return std::unexpected(cannotOpen(query.lastError().text()));
        if (query.value(0).toLongLong() != 0)
            return std::unexpected(unknownSchema(QStringLiteral("The database holds tables without a schema version.")));
        return createSchema(database);
    }
    if (version != TambleSchemaV1::storedVersion())
        return std::unexpected(unknownSchema(QStringLiteral("The store has schema version %1; this program knows %2.")
                                                 .arg(versionText(version), TambleSchemaV1::versionIdentifier())));
    for (const char *statement : kProbeStatements) {
        if (!query.exec(QString::fromLatin1(statement)))
            return std::unexpected(unknownSchema(query.lastError().text()));
    }
    if (!query.exec(QString::fromLatin1(kRevertedPathsProbe)) && !query.exec(QString::fromLatin1(kAddRevertedPaths)))
        return std::unexpected(cannotOpen(query.lastError().text()));
    if (auto indexed = createIndexes(database); !indexed)
        return indexed;
    if (auto summed = addBatchSummaries(database); !summed)
        return summed;
    return addReplacementNotes(database);
}

// A file store keeps a write-ahead log, so that the history's background writes never stop reads
// on the main thread, and waits a while for the other connection instead of failing at once.
void useWriteAheadLog(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        qCWarning(Log::history).noquote() << QStringLiteral("The store keeps its rollback journal: %1")
                                                 .arg(query.lastError().text());
}

} // namespace

const QString ModelContainer::kConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("tamble.store.%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

// ---- Container ----------------------------------------------------------------------------------

ModelContainer::ModelContainer(const QString &connectionName, const std::optional<QString> &filePath)
    : m_connectionName(connectionName)
{
    m_context.reset(new ModelContext(QSqlDatabase::database(connectionName, false), filePath));
}

ModelContainer::~ModelContainer()
{
    m_context.reset();
    {
        QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::expected<std::unique_ptr<ModelContainer>, StoreError> ModelContainer::open(const std::optional<QString> &filePath)
{
    if (filePath) {
        const QString folder = QFileInfo(*filePath).absolutePath();
        if (!QDir().mkpath(folder))
            return std::unexpected(cannotOpen(QStringLiteral("Could not create the folder %1.").arg(folder)));
    }

    const QString name = nextConnectionName();
    std::expected<void, StoreError> prepared;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(filePath.value_or(QStringLiteral(":memory:")));
        database.setConnectOptions(kConnectOptions);
        if (!database.isValid())
            prepared = std::unexpected(cannotOpen(QStringLiteral("The SQLite driver is not available.")));
        else if (!database.open())
            prepared = std::unexpected(cannotOpen(database.lastError().text()));
        else
            prepared = prepareSchema(database);
        if (prepared && filePath)
            useWriteAheadLog(database);
        if (!prepared)
            database.close();
    }
    if (!prepared) {
        QSqlDatabase::removeDatabase(name);
        return std::unexpected(prepared.error());
    }
    return std::unique_ptr<ModelContainer>(new ModelContainer(name, filePath));
}

// ---- Controller ---------------------------------------------------------------------------------

PersistenceController &PersistenceController::shared()
{
    // Never destroyed: the store is used until the very end of the process. Its writer thread is
    // stopped before the process ends, though: it writes what is still queued, and a thread left
    // running would use the SQL driver while exit tears the driver's globals down. Registered after
    // those globals were made, so it runs before they go.
    static PersistenceController *instance = [] {
        auto *made = new PersistenceController();
        std::atexit([] { instance->container().mainContext().stopBackgroundWrites(); });
        return made;
    }();
    return *instance;
}

QString PersistenceController::defaultStoreLocation()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("tamble.sqlite"));
}

std::unique_ptr<ModelContainer> PersistenceController::makeModelContainer(bool inMemory,
                                                                          const std::optional<QString> &url)
{
    std::optional<QString> location;
    if (!inMemory)
        location = url.value_or(defaultStoreLocation());
    auto container = ModelContainer::open(location);
    if (!container) {
        qCCritical(Log::history).noquote()
            << QStringLiteral("ModelContainer init failed: %1").arg(container.error().description);
        return nullptr;
    }
    return std::move(*container);
}

PersistenceController::PersistenceController(bool inMemory, const std::optional<QString> &url)
{
    if (!inMemory) {
        m_container = makeModelContainer(false, url);
        if (m_container)
            return;
        qCCritical(Log::history).noquote() << "On-disk store unavailable; this session's history will not persist.";
    }
    m_container = makeModelContainer(true, std::nullopt);
    m_usingInMemoryFallback = true;
    if (!m_container)
        qFatal("Failed to build the SQLite container (inMemory: true).");
}

} // namespace Tamble
