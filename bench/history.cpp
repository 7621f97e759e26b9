// The history at scale: the launch's leftover sweep, recording one finished job and opening the
// history screen, measured on the main thread over a store of RECORDS records in BATCHES batches
// (made here, once per folder) and over an empty store.
// Usage: bench_history FOLDER RECORDS BATCHES
//        bench_history --fill STORE RECORDS BATCHES   adds such a history to a store file (made
//                                                     when there is none), for the command line's runs
#include "engine/leftover_sweep.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "settings/history_screen_model.h"
#include "settings/settings_kit.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace Tamble;

namespace {

QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A history as a daily user builds it: runs of photos a day apart, each job with its source and output.
void fill(const QString &path, int records, int batches)
{
    { PersistenceController made(false, path); }
    const QString name = QStringLiteral("bench.fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "INSERT INTO ConversionRecord (batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, "
            "sourceBytes, outputBytes, skipReasonRaw, timestamp, undone, revertedPaths) "
            "VALUES (?, ?, ?, ?, ?, '[]', ?, ?, ?, ?, 0, '[]')"));
        const qint64 start = QDateTime::currentDateTime().addDays(-batches).toMSecsSinceEpoch();
        const int perBatch = records / batches;
        for (int b = 0; b < batches; ++b) {
            const QString batch = upper(QUuid::createUuid());
            const QString folder = QStringLiteral("/home/user/Pictures/Trips/%1/day %2").arg(2020 + b / 60).arg(b);
            for (int j = 0; j < perBatch; ++j) {
                const bool skip = j % 50 == 49;
                query.addBindValue(batch);
                query.addBindValue(upper(QUuid::createUuid()));
                query.addBindValue(b % 3 ? QStringLiteral("Web") : QStringLiteral("Email"));
                query.addBindValue(QStringLiteral("[\"%1/IMG_%2.HEIC\"]").arg(folder).arg(j, 5, 10, QLatin1Char('0')));
                query.addBindValue(skip ? QStringLiteral("[]")
                                        : QStringLiteral("[\"%1/converted/IMG_%2.jpg\"]").arg(folder).arg(j, 5, 10, QLatin1Char('0')));
                query.addBindValue(qint64(3'500'000 + j));
                query.addBindValue(skip ? 0 : qint64(900'000 + j));
                query.addBindValue(skip ? QVariant(QStringLiteral("corruptSource")) : QVariant(QMetaType::fromType<QString>()));
                query.addBindValue(start + qint64(b) * 86'400'000 + j * 1500);
                if (!query.exec()) {
                    std::fprintf(stderr, "fill: %s\n", qPrintable(query.lastError().text()));
                    std::exit(1);
                }
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

double ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double median = 0, p95 = 0, max = 0;
};

Figures figures(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 95 / 100], values.last()};
}

void measure(const QString &label, const QString &path)
{
    QTextStream out(stdout);
    QElapsedTimer clock;
    clock.start();
    PersistenceController store(false, path);
    ModelContext &context = store.container().mainContext();
    ConversionHistory history(&context);
    const double opened = ms(clock);
    const qsizetype records = context.countRecords().value_or(-1);
    out << "  " << label << ": " << records << " records, store opened in " << QString::number(opened, 'f', 1) << " ms\n";

    // The launch sweep: what the main thread spends starting it, and the whole sweep on its thread.
    QList<double> sweepMain, sweepWhole;
    for (int round = 0; round < 5; ++round) {
        clock.restart();
        QFuture<void> sweep = startLeftoverSweep(history, 20);
        sweepMain << ms(clock);
        sweep.waitForFinished();
        sweepWhole << ms(clock);
    }

    // Opening the history screen: its first reload and the rows the view reads.
    UserDefaults defaults(QDir(QFileInfo(path).path()).filePath(QStringLiteral("bench.conf")));
    PresetStore presets(&context, defaults);
    QueueModel queue(&presets, &history, &defaults);
    QList<double> screen;
    for (int round = 0; round < 5; ++round) {
        HistoryScreenModel model;
        model.setHistoryObject(&history);
        model.setQueueObject(&queue);
        model.setNotPersisting(false);
        clock.restart();
        model.reload();
        const QVariantList entries = model.entries();
        screen << ms(clock);
        if (round == 0)
            out << "    history screen: " << entries.size() << " entries\n";
    }

    // Recording finished jobs as a run does, one job after another on the main thread.
    QList<double> recording;
    QList<JobOutcome> outcomes;
    const QUuid batch = QUuid::createUuid();
    for (int n = 0; n < 200; ++n) {
        ConversionJob job;
        job.id = QUuid::createUuid();
        job.presetName = QStringLiteral("Web");
        job.sources = {SourceFile{QUrl::fromLocalFile(QStringLiteral("/home/user/in/%1.png").arg(n)), UTType::png(),
                                  InputKind::image, 1000, std::nullopt}};
        ConversionResult result;
        result.outputs = {QUrl::fromLocalFile(QStringLiteral("/home/user/in/%1.jpg").arg(n))};
        result.sourceBytes = 1000;
        result.outputBytes = 400;
        outcomes.append(JobOutcome{job, ConversionOutcome::converted(result)});
        clock.restart();
        history.recordFinished(outcomes.last(), batch, QStringLiteral("Web"));
        QCoreApplication::processEvents();
        recording << ms(clock);
    }
    clock.restart();
    history.record(RunSummary{batch, outcomes, {}, false}, QStringLiteral("Web"));
    const double runEnd = ms(clock);

    const Figures sm = figures(sweepMain), sw = figures(sweepWhole), sc = figures(screen), rc = figures(recording);
    out << "    launch sweep on the main thread: median " << QString::number(sm.median, 'f', 3) << " ms, max "
        << QString::number(sm.max, 'f', 3) << " ms (goal under 200 ms); whole sweep on its thread: median "
        << QString::number(sw.median, 'f', 1) << " ms\n";
    out << "    recording one finished job: median " << QString::number(rc.median, 'f', 3) << " ms, 95th percentile "
        << QString::number(rc.p95, 'f', 3) << " ms, max "
        << QString::number(rc.max, 'f', 3) << " ms (goal under 5 ms); the run's end with 200 jobs: "
        << QString::number(runEnd, 'f', 1) << " ms\n";
    out << "    opening the history screen: median " << QString::number(sc.median, 'f', 1) << " ms, max "
        << QString::number(sc.max, 'f', 1) << " ms (goal under 300 ms)\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    // The settings module is linked through its kit, whose installer its windows call.
    void (*volatile install)(QQmlEngine &) = &SettingsKit::install;
    Q_UNUSED(install);
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--fill") == 0) {
        fill(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER RECORDS BATCHES | --fill STORE RECORDS BATCHES\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int records = std::atoi(argv[2]);
    const int batches = std::atoi(argv[3]);
    const QString large = folder.filePath(QStringLiteral("large/tamble.sqlite"));
    const QString empty = folder.filePath(QStringLiteral("empty/tamble.sqlite"));
    QDir().mkpath(QFileInfo(large).path());
    QDir().mkpath(QFileInfo(empty).path());
    QFile::remove(empty);
    if (!QFile::exists(large)) {
        QTextStream(stdout) << "Making a store of " << records << " records in " << batches << " batches (once)...\n";
        QTextStream(stdout).flush();
        fill(large, records, batches);
    }
    // Each measurement starts from the same store: a copy of the one made above.
    const QString work = folder.filePath(QStringLiteral("work/tamble.sqlite"));
    QDir(folder.filePath(QStringLiteral("work"))).removeRecursively();
    QDir().mkpath(QFileInfo(work).path());
    QFile::copy(large, work);
    measure(QStringLiteral("large store"), work);
    measure(QStringLiteral("empty store"), empty);
    return 0;
}
