// Converts every JPEG in a folder as the image benchmark asks (JPEG quality 80, long edge 1920,
// sRGB, all metadata stripped) with a number of jobs at a time, like a run of the queue.
// Usage: bench_images SOURCE-FOLDER OUTPUT-FOLDER [JOBS]
#include "pipelines/image/image_pipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tamble;

// Worker threads share one list of file names and draw from it through an atomic counter, so a
// slow image delays only the worker that holds it. Each result is written to the output folder
// under its source's name. A failed conversion is reported and counted, and the worker goes on to
// the next file. The totals are printed once the workers have ended.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: bench_images SOURCE-FOLDER OUTPUT-FOLDER [JOBS]\n";
        return 2;
    }
    const QDir sources(args[0]);
    const QDir outputs(args[1]);
    // toInt gives 0 for text that is no number, so "abc" or "-3" runs one worker.
    const int jobs = args.size() > 2 ? std::max(1, args[2].toInt()) : 8;
    QDir().mkpath(outputs.path());
    const QStringList names = sources.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name);

    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
        workers.emplace_back([&] {
            // The post-increment hands each index to one worker; with 10 names and 4 workers, next
            // ends at 14.
            for (int i = next++; i < names.size(); i = next++) {
                ImagePipeline::Request request;
                request.source = sources.filePath(names[i]);
                request.sourceType = UTType::jpeg();
                request.outputType = UTType::jpeg();
                request.maxPixelSize = 1920;
                request.quality = 0.8;
                request.metadata = ConvertRecipe::Metadata::stripAll;
                request.color = ConvertRecipe::ColorPolicy::srgb;
                const auto output = ImagePipeline::convert(request, ImagePipeline::Sink::file(outputs.filePath(names[i])));
                if (!output) {
                    ++failed;
                    QTextStream(stderr) << names[i] << ": " << name(output.error()) << '\n';
                }
            }
        });
    }
    // The workers use this function's locals by reference, so they must end before it returns.
    for (std::thread &worker : workers)
        worker.join();
    QTextStream(stdout) << names.size() << " images, " << jobs << " at a time, " << timer.elapsed() << " ms, "
                        << failed.load() << " failed\n";
    // A folder without a matching file also exits with 1.
    return failed.load() == 0 && !names.isEmpty() ? 0 : 1;
}
