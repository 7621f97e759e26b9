// Runs one batch through the conversion runner, for tests that kill it midway: every JPEG in the
// folder given, the even ones (in name order) converted to PNG beside them, the odd ones shrunk to a
// long edge of 800 pixels in place, replacing the original. Two jobs at a time. Reports each event
// on its own line as it happens: "started <n>", "finished <n> converted|skipped".
#include "engine/conversion_runner.h"
#include "support/engine_jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <cstdio>
#include <mutex>

using namespace Tamble;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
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
