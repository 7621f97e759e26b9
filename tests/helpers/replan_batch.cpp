// Plans and runs one batch the way the queue does, for tests that kill it midway and run it again:
// every visible file in the folder given (and in its "replace" subfolder) under four recipes: the
// shrinking PDF preset and the remux to MP4 (outputs beside their sources, named like them), JPEG
// beside JPEG sources, and JPEG sources in "replace" halved in place. Two jobs at a time. Prints
// "planned <jobs>", then each finished job as "finished <recipe> <source name> converted|skipped".
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "store/preset.h"
#include "support/engine_jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <cstdio>
#include <mutex>

using namespace Tamble;

namespace {

QList<SourceFile> intake(const QDir &folder)
{
    QList<SourceFile> sources;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(entry.absoluteFilePath()));
        if (const auto *accepted = std::get_if<IntakeResult::Accepted>(&result.value))
            sources.append(accepted->file);
    }
    return sources;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QList<PresetSpec> factory = PresetSpec::all();
    ConvertRecipe halve = Testing::imageRecipe(UTType::jpeg());
    halve.conflict = ConvertRecipe::Conflict::replaceOriginal;
    halve.resize = ConvertRecipe::Resize::percent(50);

    const QList<SourceFile> loose = intake(folder);
    const QList<PlanRequest> requests{
        PlanRequest{loose, factory.at(4).recipe, QStringLiteral("pdf"), JobUnit::files(), QUuid::createUuid()},
        PlanRequest{loose, factory.at(10).recipe, QStringLiteral("remux"), JobUnit::files(), QUuid::createUuid()},
        PlanRequest{loose, Testing::imageRecipe(UTType::jpeg()), QStringLiteral("jpeg"), JobUnit::files(),
                    QUuid::createUuid()},
        PlanRequest{intake(QDir(folder.filePath(QStringLiteral("replace")))), halve, QStringLiteral("halve"),
                    JobUnit::files(), QUuid::createUuid()},
    };

    QList<QUrl> media;
    for (const SourceFile &source : loose) {
        if (source.kind == InputKind::video || source.kind == InputKind::audio)
            media.append(source.url);
    }
    QHash<QUrl, MediaFacts> facts;
    const QHash<QUrl, MediaFacts> probed = MediaFacts::probeAll(media);
    for (auto it = probed.cbegin(); it != probed.cend(); ++it)
        facts.insert(ConversionPlanner::standardizedURL(it.key()), it.value());

    auto claims = std::make_shared<PathClaims>();
    QList<ConversionJob> jobs;
    for (const PlanRequest &request : requests)
        jobs += ConversionPlanner::planRequest(request, claims, false, facts).jobs;
    std::printf("planned %d\n", int(jobs.size()));
    std::fflush(stdout);

    std::mutex printing;
    QHash<QUuid, QByteArray> names;
    for (const ConversionJob &job : jobs)
        names.insert(job.id, job.presetName.toUtf8() + ' ' + job.sources.constFirst().url.fileName().toUtf8());
    ConversionRunner runner(ConversionRunner::Budget{2, 120});
    runner.run(jobs, {}, QUuid::createUuid(), {}, [&](const ConversionRunner::FileEvent &event) {
        std::lock_guard locker(printing);
        if (const auto *finished = std::get_if<ConversionRunner::FileEvent::Finished>(&event.value)) {
            std::printf("finished %s %s\n", names.value(finished->id).constData(),
                        finished->outcome.result() ? "converted" : "skipped");
            std::fflush(stdout);
        }
    });
    return 0;
}
