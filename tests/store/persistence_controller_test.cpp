/*
 * Checks how a PersistenceController opens its SQLite store: creating it, reopening it, upgrading
 * tables from earlier layouts, and falling back to memory when the file cannot serve. Most tests
 * build a file in a temporary folder, some by raw SQL through makeDatabase, then construct a
 * controller on that path and look at its main context, the captured log or the file itself.
 * Scopes carry much of the meaning: a controller is destroyed at the end of its block, so what a
 * later one reads must have come from disk. The log capture is created before the controller it
 * observes, since opening is what writes the messages.
 */
#include "store/persistence_controller.h"
#include "store/replacement_notes.h"
#include "store/preset_identity.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;
using Tamble::Testing::LogCapture;

namespace {

// The log category of the store's messages. The fallback tests count the critical lines under it,
// and a clean opening is expected to log nothing at all.
const QString kHistory = QStringLiteral("com.larkmoor.tamble.history");
const QString kInitFailed = QStringLiteral("ModelContainer init failed: ");
const QString kNotPersisting = QStringLiteral("On-disk store unavailable; this session's history will not persist.");



// A SQLite file made by someone else: the given statements on an empty database.
void makeDatabase(const QString &path, const QStringList &statements)
{
    // A connection name of its own keeps this apart from the default connection and from the ones
    // the controllers open.
    const QString name = QStringLiteral("test.make");
    {
        // The inner block destroys the query and the database handle before removeDatabase runs;
        // Qt warns and leaves queries unusable if a connection is removed while handles to it
        // still exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // ASSERT macros return from the enclosing function without a value, so this helper has to
        // return void.
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ASSERT_TRUE(query.exec(statement));
    }
    QSqlDatabase::removeDatabase(name);
}

// Each call draws a fresh user identifier, so presets made here do not collide on the unique id
// even when their names are equal.
Preset *makePreset(const QString &name)
{
    return new Preset(PresetIdentity::makeUserPresetID(), name, QStringLiteral("star"), 0, false, false,
                      encodeRecipeRaw(ConvertRecipe::defaultRecipe()));
}

} // namespace

TEST(PersistenceController, OpensAFileStoreCreatingItsFolderAndKeepsWhatWasSavedAcrossReopening)
{
    QTemporaryDir dir;
    // Neither of the two folder levels exists yet, so the store opens on disk only if the whole
    // chain of folders is created first.
    const QString path = dir.filePath(QStringLiteral("deep/er/tamble.sqlite"));
    LogCapture log;
    {
        // The block closes the first controller before the second opens the same path. The preset
        // found afterwards therefore comes from the file and not from objects still held in
        // memory.
        PersistenceController controller(false, path);
        EXPECT_FALSE(controller.usingInMemoryFallback());
        EXPECT_EQ(controller.container().mainContext().filePath(), path);
        ModelContext &context = controller.container().mainContext();
        ASSERT_TRUE(context.insert(makePreset(QStringLiteral("Kept"))));
        ASSERT_TRUE(context.save().has_value());
    }
    // An ordinary first opening is silent: creating the folder, the file and the tables gives no
    // message of any category.
    EXPECT_TRUE(log.messages().isEmpty());
    ASSERT_TRUE(QFile::exists(path));

    PersistenceController reopened(false, path);
    EXPECT_FALSE(reopened.usingInMemoryFallback());
    const auto presets = reopened.container().mainContext().fetchPresets();
    ASSERT_TRUE(presets.has_value());
    ASSERT_EQ(presets->size(), 1);
    EXPECT_EQ(presets->first()->name(), u"Kept");

    // The schema version lives in the file.
    const QString name = QStringLiteral("test.version");
    {
        // A plain SQLite connection looks at the file directly, so the version and the tables are
        // checked without going through the store's own reading code.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        // The version is packed into one integer with the major number in the millions: 1000000
        // stands for 1.0.0, just as the 2000000 used further down is reported as 2.0.0.
        EXPECT_EQ(query.value(0).toInt(), 1000000);
        // Its two models, each a table of its own, the history's summaries of its batches and the
        // notes of originals about to be replaced.
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
        QStringList tables;
        while (query.next())
            tables << query.value(0).toString();
        // The list is compared whole and in name order, so a table added to or dropped from the
        // schema fails here until the expectation is changed with it.
        EXPECT_EQ(tables, (QStringList{QStringLiteral("ConversionBatch"), QStringLiteral("ConversionOutputFolder"),
                                       QStringLiteral("ConversionRecord"), QStringLiteral("PendingReplacement"),
                                       QStringLiteral("Preset")}));
    }
    QSqlDatabase::removeDatabase(name);
    EXPECT_EQ(TambleSchemaV1::versionIdentifier(), u"1.0.0");
}

// The flag wins over the path. Memory requested on purpose reports itself through
// usingInMemoryFallback just as a failed opening does, so that value alone does not tell the two
// apart.
TEST(PersistenceController, InMemoryIgnoresTheGivenPathAndWritesNothingToDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamble.sqlite"));
    PersistenceController controller(true, path);
    EXPECT_TRUE(controller.usingInMemoryFallback());
    // filePath is an optional, and a store without a file leaves it empty instead of giving back
    // the path that was passed in.
    EXPECT_FALSE(controller.container().mainContext().filePath()) << "held in memory only";
    ModelContext &context = controller.container().mainContext();
    ASSERT_TRUE(context.insert(makePreset(QStringLiteral("Fleeting"))));
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(context.fetchPresets()->size(), 1);
    // Checked after a successful save, so a database or journal file created as late as the first
    // write would be noticed too.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Every file that cannot serve as the store: the program falls back to memory, keeps working, says
// why in two lines and leaves the file exactly as it was.
TEST(PersistenceController, AnUnusableFileFallsBackToMemoryLogsWhyAndIsLeftUntouched)
{
    // One unusable file: what names it in a failure trace, make writes it at the given path, and
    // reasonContains is a fragment the first log line must include. A fragment is enough because
    // part of the text can come from SQLite.
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> make;
        const char *reasonContains;
    };
    // Each case stops at a different check. 4096 letters x lack the SQLite header. Version 2000000
    // is above the supported 1000000. The notes table sits in a file whose user_version is still
    // SQLite's default 0, so tables without a version mark a foreign file. The last one passes the
    // version check, but its Preset table has just an id column, so the mismatch shows only when
    // the tables themselves are examined.
    const Case cases[] = {
        {"damaged file", [](const QString &p) { writeFile(p, QByteArray(4096, 'x')); }, "not a database"},
        {"newer schema",
         [](const QString &p) { makeDatabase(p, {QStringLiteral("CREATE TABLE Preset (id TEXT)"), QStringLiteral("PRAGMA user_version = 2000000")}); },
         "schema version 2.0.0"},
        {"another program's tables",
         [](const QString &p) { makeDatabase(p, {QStringLiteral("CREATE TABLE notes (body TEXT)")}); },
         "without a schema version"},
        {"right version, wrong tables",
         [](const QString &p) { makeDatabase(p, {QStringLiteral("CREATE TABLE Preset (id TEXT)"), QStringLiteral("PRAGMA user_version = 1000000")}); },
         "no such"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tamble.sqlite"));
        c.make(path);
        // Taken before the controller exists, so any byte changed by the attempt to open, such as
        // a version stamp or an added table, shows in the comparison at the end.
        const QByteArray before = readFile(path);

        LogCapture log;
        {
            PersistenceController controller(false, path);
            EXPECT_TRUE(controller.usingInMemoryFallback());
            ModelContext &context = controller.container().mainContext();
            ASSERT_TRUE(context.insert(makePreset(QStringLiteral("Still works"))));
            EXPECT_TRUE(context.save().has_value());
            ASSERT_TRUE(context.fetchPresets().has_value());
            EXPECT_EQ(context.fetchPresets()->size(), 1);
        }
        // Exactly two critical lines, in order: first the prefix with the reason, then the fixed
        // notice that history will not persist. Inserting and saving in the fallback store must
        // add none.
        const QStringList lines = log.texts(kHistory, QtCriticalMsg);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.at(0).startsWith(kInitFailed)) << lines.at(0).toStdString();
        EXPECT_TRUE(lines.at(0).contains(QString::fromLatin1(c.reasonContains))) << lines.at(0).toStdString();
        EXPECT_EQ(lines.at(1), kNotPersisting);
        // Read once the controller is gone, so a write made while closing would count as well.
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(PersistenceController, AFolderThatCannotBeMadeFallsBackToMemory)
{
    QTemporaryDir dir;
    // A plain file takes the name the folder would need. No folder can be created under that name,
    // and the path below it cannot be opened.
    writeFile(dir.filePath(QStringLiteral("blocker")), "a file where the folder should be");
    LogCapture log;
    PersistenceController controller(false, dir.filePath(QStringLiteral("blocker/tamble.sqlite")));
    EXPECT_TRUE(controller.usingInMemoryFallback());
    EXPECT_EQ(log.texts(kHistory, QtCriticalMsg).size(), 2);
}

// Compares addresses, not contents: both calls must yield the same controller and the same
// context, so callers share one set of loaded objects. The store has to be the real file at the
// default location, which means this test needs a writable application data folder.
TEST(PersistenceController, TheSharedControllerIsOneStoreInTheApplicationDataFolder)
{
    PersistenceController &first = PersistenceController::shared();
    PersistenceController &second = PersistenceController::shared();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.container().mainContext(), &second.container().mainContext());
    EXPECT_FALSE(first.usingInMemoryFallback());
    EXPECT_EQ(first.container().mainContext().filePath(), PersistenceController::defaultStoreLocation());
    EXPECT_TRUE(QFile::exists(PersistenceController::defaultStoreLocation()));
}

TEST(PersistenceController, AStoreWrittenBeforeUndoProgressWasKeptGainsItAndKeepsItsRecords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamble.sqlite"));
    // An earlier layout whose ConversionRecord has no column for reverted paths and which has no
    // PendingReplacement table. Its user_version is already 1000000, so the number does not reveal
    // the gap; opening has to look at the tables themselves. The INSERT names no columns, so its
    // twelve values must follow the order of the CREATE statement.
    makeDatabase(path,
                 {QStringLiteral("CREATE TABLE ConversionRecord (rowID INTEGER PRIMARY KEY, batchID TEXT NOT NULL, "
                                 "jobID TEXT NOT NULL, presetName TEXT NOT NULL, sourcePaths TEXT NOT NULL, "
                                 "outputPaths TEXT NOT NULL, trashedPaths TEXT NOT NULL, sourceBytes INTEGER NOT NULL, "
                                 "outputBytes INTEGER NOT NULL, skipReasonRaw TEXT, timestamp INTEGER NOT NULL, "
                                 "undone INTEGER NOT NULL)"),
                  QStringLiteral("CREATE TABLE Preset (rowID INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
                                 "symbolName TEXT NOT NULL, sortOrder INTEGER NOT NULL, isFactory INTEGER NOT NULL, "
                                 "showsInFinderMenu INTEGER NOT NULL, recipeRaw BLOB NOT NULL)"),
                  QStringLiteral("INSERT INTO ConversionRecord VALUES (1, '11111111-1111-4111-8111-111111111111', "
                                 "'22222222-2222-4222-8222-222222222222', 'Web', '[\"/p/a.png\"]', '[\"/p/a.jpg\"]', "
                                 "'[]', 10, 5, NULL, 1700000000000, 0)"),
                  QStringLiteral("PRAGMA user_version = 1000000")});
    {
        LogCapture log;
        PersistenceController controller(false, path);
        EXPECT_FALSE(controller.usingInMemoryFallback());
        // Gaining the missing parts is ordinary work and leaves no message, unlike the fallback.
        EXPECT_TRUE(log.messages().isEmpty());
        const auto records = controller.container().mainContext().fetchRecords();
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->size(), 1);
        EXPECT_EQ(records->first()->outputPaths(), QStringList{QStringLiteral("/p/a.jpg")});
        // A row written before the column existed reads as nothing reverted yet, not as an error.
        EXPECT_TRUE(records->first()->revertedPaths().isEmpty());
        // Writing to the gained column and reading it through a second controller shows that the
        // column is in the file and not merely supplied as a default while loading.
        records->first()->markReverted(QStringLiteral("/p/a.jpg"));
        ASSERT_TRUE(controller.container().mainContext().save().has_value());
    }
    PersistenceController reopened(false, path);
    EXPECT_EQ(reopened.container().mainContext().fetchRecords()->first()->revertedPaths(),
              QStringList{QStringLiteral("/p/a.jpg")});
    // The old file had no table of notes, so a successful read, even of an empty list, means
    // opening created it.
    QSqlDatabase database = reopened.container().mainContext().database();
    EXPECT_TRUE(ReplacementNotes::entries(database).has_value()) << "it gained the notes of replaced originals";
}

// A store whose notes of replaced originals were made before they held a job's sources gains them
// when opened, and keeps its notes: one written then names its one source, and its record does.
TEST(PersistenceController, NotesWrittenBeforeTheyHeldAJobsSourcesAreKeptAndRecordTheirSource)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamble.sqlite"));
    {
        // Opened and closed once to obtain a complete current store, so that the table swapped
        // next is the one thing out of date.
        PersistenceController made(false, path);
        ASSERT_FALSE(made.usingInMemoryFallback());
    }
    // Here the statements run on an existing store. The replaced table has a single sourcePath and
    // no column for a list of sources, and the one note in it must survive the upgrade.
    makeDatabase(path,
                 {QStringLiteral("DROP TABLE PendingReplacement"),
                  QStringLiteral("CREATE TABLE PendingReplacement (jobID TEXT PRIMARY KEY NOT NULL, batchID TEXT NOT NULL, "
                                 "owner TEXT NOT NULL, presetName TEXT NOT NULL, sourcePath TEXT NOT NULL, sourceBytes "
                                 "INTEGER NOT NULL, outputPath TEXT NOT NULL, outputBytes INTEGER NOT NULL, outputDevice "
                                 "INTEGER NOT NULL, outputInode INTEGER NOT NULL, trashedPath TEXT NOT NULL, noted "
                                 "INTEGER NOT NULL) WITHOUT ROWID"),
                  QStringLiteral("INSERT INTO PendingReplacement VALUES ('22222222-2222-4222-8222-222222222222', "
                                 "'11111111-1111-4111-8111-111111111111', 'gone', 'Web', '/p/a.jpg', 10, '/p/a.png', 5, "
                                 "1, 2, '', 1700000000000)")});

    // The first pass upgrades the table, the second opens a store already upgraded; both must be
    // silent and show the same note. Recording waits for the second pass because it uses the note
    // up.
    for (int open = 0; open < 2; ++open) {
        LogCapture log;
        PersistenceController controller(false, path);
        ASSERT_FALSE(controller.usingInMemoryFallback()) << "opened " << open;
        EXPECT_TRUE(log.messages().isEmpty());
        QSqlDatabase database = controller.container().mainContext().database();
        const auto notes = ReplacementNotes::entries(database);
        ASSERT_TRUE(notes.has_value() && notes->size() == 1);
        EXPECT_EQ(notes->first().sourcePath, QStringLiteral("/p/a.jpg"));
        // The list stays empty for an old note instead of being filled from sourcePath, so readers
        // have to fall back to the single path themselves, as record does below.
        EXPECT_TRUE(notes->first().sourcePaths.isEmpty());
        if (open == 0)
            continue;
        ASSERT_TRUE(ReplacementNotes::record(database, notes->first(), {QStringLiteral("/p/a.png")}, {}).has_value());
        const auto records = controller.container().mainContext().fetchRecords();
        ASSERT_TRUE(records.has_value() && records->size() == 1);
        EXPECT_EQ(records->first()->sourcePaths(), QStringList{QStringLiteral("/p/a.jpg")});
        EXPECT_EQ(records->first()->outputPaths(), QStringList{QStringLiteral("/p/a.png")});
        // If the read fails, value_or hands back the earlier list of one note, which is not empty,
        // so a failure cannot pass for an emptied table.
        EXPECT_TRUE(ReplacementNotes::entries(database).value_or(*notes).isEmpty());
    }

    // A note of several sources, written now, is read back whole.
    PersistenceController controller(false, path);
    QSqlDatabase database = controller.container().mainContext().database();
    ReplacementNotes::Entry entry;
    entry.jobID = QUuid::createUuid();
    entry.batchID = QUuid::createUuid();
    entry.owner = QStringLiteral("gone");
    entry.sourcePath = QStringLiteral("/p/b.jpg");
    // The list repeats sourcePath as its first element, so it names all of the job's sources and
    // not just the additional ones.
    entry.sourcePaths = {QStringLiteral("/p/b.jpg"), QStringLiteral("/p/d.jpg")};
    // The number needs more than 32 bits, so a column or conversion that narrowed it would change
    // the value and fail the comparison.
    entry.unusable = {{QStringLiteral("/p/c.png"), 1234567890123}};
    entry.noted = QDateTime::fromMSecsSinceEpoch(1700000000000);
    ASSERT_TRUE(ReplacementNotes::note(database, entry).has_value());
    // The older note was used up above, so exactly this entry is expected. A failed read becomes
    // an empty list and does not match.
    EXPECT_EQ(ReplacementNotes::entries(database).value_or(QList<ReplacementNotes::Entry>()),
              QList<ReplacementNotes::Entry>{entry});
}
