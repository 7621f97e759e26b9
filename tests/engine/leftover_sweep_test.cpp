#include "engine/leftover_sweep.h"
#include "engine/output_packager.h"
#include "platform/file_ops.h"
#include "platform/user_defaults.h"
#include "store/persistence_controller.h"
#include "store/run_builder.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {


void age(const QString &path, int seconds)
{
    ASSERT_TRUE(FileOps::setFileTimes(path, QDateTime::currentDateTime().addSecs(-seconds)).has_value());
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TEST(LeftoverSweep, RemovesOnlyOldLeftoverTemporariesBesideRecentOutputsAndUnfinishedPacks)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString recent = dir.filePath(QStringLiteral("recent"));
    const QString old = dir.filePath(QStringLiteral("old"));
    const QString packing = dir.filePath(QStringLiteral("packing"));

    // Twenty-one runs: the oldest put its output in "old", the twenty newer ones theirs in "recent".
    PersistenceController store(true);
    ConversionHistory history(&store.container().mainContext());
    for (int n = 0; n <= 20; ++n) {
        const QString output = (n == 0 ? old : recent) + QStringLiteral("/out %1.jpg").arg(n);
        history.record(RunSummary{QUuid::createUuid(), {converted(jobFor({sourceAt(dir.filePath(QStringLiteral("s.png")), 1)}), {output}, 1, 1)}, {}, false},
                       QStringLiteral("Run"));
    }
    OutputPackager::addUnfinished(packing);

    struct Entry
    {
        QString path;
        int ageSeconds;
        bool folder;
        bool removed;
    };
    const QString staged = QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.jpg");
    const QList<Entry> entries{
        {recent + staged, 11 * 60, false, true},
        {recent + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.png"), 5 * 60, false, false},
        {recent + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp"), 11 * 60, true, true}, // a page folder
        {recent + QStringLiteral("/.tamble-probe-") + uuid(), 24 * 3600, false, false},
        {recent + QStringLiteral("/.tamble-pack-") + uuid(), 24 * 3600, true, false}, // the pack recovery's
        {recent + QStringLiteral("/tamble-") + uuid() + QStringLiteral(".tmp.jpg"), 24 * 3600, false, false},
        {recent + QStringLiteral("/out 20.jpg"), 24 * 3600, false, false},
        {old + staged, 24 * 3600, false, false},
        {packing + QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp"), 11 * 60, false, true}, // an archive copy
    };
    for (const Entry &entry : entries) {
        writeFile(entry.folder ? entry.path + QStringLiteral("/page 1.jpg") : entry.path, "x");
        age(entry.path, entry.ageSeconds);
    }
    // The staging folder of a pack that is not listed keeps a file, which must stay too.
    const QString packFile = entries.at(4).path + QStringLiteral("/page 1.jpg");

    LogCapture log;
    sweepLeftoverTemporaries(history, 20);
    for (const Entry &entry : entries)
        EXPECT_EQ(FileOps::exists(entry.path), !entry.removed) << entry.path.toStdString();
    EXPECT_TRUE(FileOps::exists(packFile));
    const QStringList lines = log.texts(QStringLiteral("com.larkmoor.tamble.convert"), QtInfoMsg);
    EXPECT_EQ(lines, QStringList(3, QStringLiteral("Removed a leftover temporary: <private>")));
}

TEST(LeftoverSweep, TheLaunchSweepReadsAStoreFileOnItsOwnThreadAndLooksOnlyBesideTheNewestRuns)
{
    UserDefaults::standard().remove(QString::fromLatin1(OutputPackager::kUnfinishedKey));
    QTemporaryDir dir;
    const QString recent = dir.filePath(QStringLiteral("recent"));
    const QString old = dir.filePath(QStringLiteral("old"));
    PersistenceController store(false, dir.filePath(QStringLiteral("store/tamble.sqlite")));
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    // The oldest of twenty-one runs wrote into "old"; its job is recorded as it finished, the rest at the end.
    for (int n = 0; n <= 20; ++n) {
        const QUuid batch = QUuid::createUuid();
        const JobOutcome job = converted(jobFor({sourceAt(dir.filePath(QStringLiteral("s.png")), 1)}),
                                         {(n == 0 ? old : recent) + QStringLiteral("/out %1.jpg").arg(n)}, 1, 1);
        history.recordFinished(job, batch, QStringLiteral("Run"));
        history.record(RunSummary{batch, {job}, {}, false}, QStringLiteral("Run"));
    }
    const QString staged = QStringLiteral("/.tamble-") + uuid() + QStringLiteral(".tmp.jpg");
    for (const QString &folder : {recent, old}) {
        writeFile(folder + staged, "x");
        age(folder + staged, 3600);
    }

    QFuture<void> sweep = startLeftoverSweep(history, 20);
    sweep.waitForFinished();
    EXPECT_FALSE(FileOps::exists(recent + staged));
    EXPECT_TRUE(FileOps::exists(old + staged)) << "beside the oldest run, which is not among the newest twenty";
}
