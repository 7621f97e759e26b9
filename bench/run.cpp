// The image benchmark's work (JPEG quality 80, long edge 1920, sRGB, all metadata stripped) either
// through the conversion runner at its default budget, as a run of the queue does it, or straight
// through the image pipeline with as many jobs at a time: the difference is the engine's overhead.
// Usage: bench_run runner|pipeline SOURCE-FOLDER OUTPUT-FOLDER
#include "engine/conversion_runner.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/work_threads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QUuid>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tamble;

namespace {

ConvertRecipe recipe()
{
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.appliesTo = {InputKind::image};
    r.output = ConvertRecipe::Output::type(UTType::jpeg().identifier());
    r.quality = ConvertRecipe::Quality::manual(80);
    r.resize = ConvertRecipe::Resize::longEdge(1920);
    r.metadata = ConvertRecipe::Metadata::stripAll;
    r.color = ConvertRecipe::ColorPolicy::srgb;
    r.destination = ConvertRecipe::Destination::sameFolder();
    r.conflict = ConvertRecipe::Conflict::keepBoth;
    return r;
}

// The job planning makes for one source; the file's facts come from the file system alone, so that
// no planning work is timed.
ConversionJob jobFor(const QString &source, const QString &output)
{
    ConversionJob job;
    job.id = QUuid::createUuid();
    const QFileInfo info(source);
    job.sources = {SourceFile{QUrl::fromLocalFile(source), UTType::jpeg(), InputKind::image, info.size(), info.lastModified()}};
    job.kind = InputKind::image;
    job.recipe = recipe();
    job.presetName = QStringLiteral("Benchmark");
    job.output.url = QUrl::fromLocalFile(output);
    job.outputType = UTType::jpeg();
    job.resize = ResizePlan::Outcome::longEdge(1920);
    job.quality = 0.8;
    return job;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 || (args[0] != u"runner" && args[0] != u"pipeline")) {
        QTextStream(stderr) << "usage: bench_run runner|pipeline SOURCE-FOLDER OUTPUT-FOLDER\n";
        return 2;
    }
    const QDir sources(args[1]);
    const QDir outputs(args[2]);
    QDir().mkpath(outputs.path());
    const QStringList names = sources.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    const ConversionRunner::Budget budget = ConversionRunner::Budget::forThisMachine();

    QElapsedTimer timer;
    timer.start();
    int failed = 0;
    if (args[0] == u"runner") {
        QList<ConversionJob> jobs;
        for (const QString &name : names)
            jobs.append(jobFor(sources.filePath(name), outputs.filePath(name)));
        ConversionRunner runner(budget);
        const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
        for (const JobOutcome &outcome : summary.outcomes) {
            if (const SkipReason *reason = outcome.outcome.skipReason()) {
                ++failed;
                QTextStream(stderr) << outcome.job.sources.front().url.fileName() << ": " << reason->stableString() << '\n';
            }
        }
    } else {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        // With the worker threads the runner would give each of these jobs.
        const int threads = ConversionRunner(budget).threadsPerJob(QList<ConversionJob>(
            names.size(), jobFor(sources.filePath(names.value(0)), outputs.filePath(names.value(0)))), InputKind::image);
        for (int w = 0; w < budget.maxConcurrentFiles; ++w) {
            workers.emplace_back([&] {
                const WorkThreads::Scope share(threads);
                for (int i = next++; i < names.size(); i = next++) {
                    ImagePipeline::Request request;
                    request.source = sources.filePath(names[i]);
                    request.sourceType = UTType::jpeg();
                    request.outputType = UTType::jpeg();
                    request.maxPixelSize = 1920;
                    request.quality = 0.8;
                    request.metadata = ConvertRecipe::Metadata::stripAll;
                    request.color = ConvertRecipe::ColorPolicy::srgb;
                    if (!ImagePipeline::convert(request, ImagePipeline::Sink::file(outputs.filePath(names[i]))))
                        ++failures;
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        failed = failures.load();
    }
    QTextStream(stdout) << names.size() << " images through the " << args[0] << ", " << budget.maxConcurrentFiles
                        << " at a time, " << timer.elapsed() << " ms, " << failed << " failed\n";
    return failed == 0 && !names.isEmpty() ? 0 : 1;
}
