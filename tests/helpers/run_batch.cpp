// Runs one batch through the conversion runner, for tests that kill it midway: every JPEG in the
// folder given, the even ones (in name order) converted to PNG beside them, the odd ones shrunk to a
// long edge of 800 pixels in place, replacing the original. Two jobs at a time. Reports each event
// on its own line as it happens: "started <n>", "finished <n> converted|skipped".
// With a store file as a second argument it runs as the queue runs a zip recipe: every JPEG to a PNG
// beside it, the archive to make noted first, and each finished job recorded in the store's history
// at once; it prints "batch <id>" first and "recorded <n>" each time the file holds n records.
#include "engine/conversion_runner.h"
#include "engine/pending_packs.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "support/engine_jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <mutex>

using namespace Tamble;

namespace {

int runZipBatch(const QDir &folder, const QString &storeFile)
{
    PersistenceController store(false, storeFile);
    ModelContext &context = store.container().mainContext();
    ConversionHistory history(&context);
    const QUuid batch = QUuid::createUuid();
    const QUuid target = QUuid::createUuid();
    std::printf("batch %s\n", batch.toString(QUuid::WithoutBraces).toUtf8().constData());
    std::fflush(stdout);

    ConvertRecipe recipe = Testing::imageRecipe(UTType::png());
    recipe.packaging = ConvertRecipe::Packaging::zip;
    QList<ConversionJob> jobs;
    QList<PendingPacks::Member> members;
    for (const QString &name : folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        const QString output = folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
        ConversionJob job = Testing::imageJob(folder.filePath(name), recipe, output, UTType::png());
        job.presetName = QStringLiteral("Run");
        members.append(PendingPacks::Member{job.id, target, {}, job.presetName});
        jobs.append(job);
    }
    PendingPacks::note(batch, members);

    QObject::connect(&context, &ModelContext::recordsWritten, [&] {
        QSqlQuery query(context.database());
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM ConversionRecord WHERE batchID = ?"));
        query.addBindValue(batch.toString(QUuid::WithoutBraces).toUpper());
        if (query.exec() && query.next()) {
            std::printf("recorded %lld\n", query.value(0).toLongLong());
            std::fflush(stdout);
        }
    });
    // The run on a thread of its own, each finished job handed to the history on this one, as the
    // queue does.
    QThread *running = QThread::create([&] {
        ConversionRunner runner(ConversionRunner::Budget{1, 60});
        runner.run(jobs, {}, batch, {}, [&](const ConversionRunner::FileEvent &event) {
            const auto *finished = std::get_if<ConversionRunner::FileEvent::Finished>(&event.value);
            if (!finished)
                return;
            const auto found = std::find_if(jobs.cbegin(), jobs.cend(), [&](const ConversionJob &j) { return j.id == finished->id; });
            QMetaObject::invokeMethod(&history, [&history, outcome = JobOutcome{*found, finished->outcome}, batch] {
                history.recordFinished(outcome, batch, QStringLiteral("Run"));
            }, Qt::QueuedConnection);
        });
    });
    // Never packs: it is killed before it gets there.
    running->start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [STORE]\n", argv[0]);
        return 2;
    }
    if (argc == 3)
        return runZipBatch(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList names = folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    QList<ConversionJob> jobs;
    QHash<QUuid, int> numbers;
    for (int n = 0; n < names.size(); ++n) {
        const QString source = folder.filePath(names[n]);
        ConversionJob job;
        if (n % 2 == 0) {
            const QString output = folder.filePath(QFileInfo(names[n]).completeBaseName() + QStringLiteral(".png"));
            job = Testing::imageJob(source, Testing::imageRecipe(UTType::png()), output, UTType::png());
        } else {
            ConvertRecipe recipe = Testing::imageRecipe(UTType::jpeg());
            recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
            recipe.resize = ConvertRecipe::Resize::longEdge(800);
            job = Testing::imageJob(source, recipe, source, UTType::jpeg());
        }
        numbers.insert(job.id, n);
        jobs.append(job);
    }

    std::mutex printing;
    ConversionRunner runner(ConversionRunner::Budget{2, 60});
    runner.run(jobs, {}, QUuid::createUuid(), {}, [&](const ConversionRunner::FileEvent &event) {
        std::lock_guard locker(printing);
        if (const auto *started = std::get_if<ConversionRunner::FileEvent::Started>(&event.value))
            std::printf("started %d\n", numbers.value(started->id));
        else if (const auto *finished = std::get_if<ConversionRunner::FileEvent::Finished>(&event.value))
            std::printf("finished %d %s\n", numbers.value(finished->id),
                        finished->outcome.result() ? "converted" : "skipped");
        std::fflush(stdout);
    });
    return 0;
}
