// Plans every image under a folder, the way the queue's replan does, and reports what it cost.
// Usage: bench_plan TARGETS FOLDER
//   TARGETS is 1 (JPEG, long edge 1920, quality 80) or 3 (that, WebP quality 80, PNG at half size).
// Intake runs first and is not timed. The first plan is cold (nothing sampled yet in this
// process); the second plans the same sources again, as a replan after an edit would.
#include "engine/plan_request.h"
#include "recipes/source_file.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTextStream>

using namespace Tamble;

namespace {

ConvertRecipe target(const char *type, int quality, ConvertRecipe::Resize resize)
{
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.output = ConvertRecipe::Output::type(QString::fromLatin1(type));
    recipe.quality = ConvertRecipe::Quality::manual(quality);
    recipe.resize = resize;
    return recipe;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.size() != 2 || (args.at(0) != u"1" && args.at(0) != u"3")) {
        QTextStream(stderr) << "usage: bench_plan 1|3 FOLDER\n";
        return 2;
    }
    const int targetCount = args.at(0).toInt();
    const QString folder = args.at(1);

    QList<SourceFile> sources;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const IntakeResult result = SourceFile::inspect(QUrl::fromLocalFile(it.next()));
        if (const auto *accepted = std::get_if<IntakeResult::Accepted>(&result.value))
            sources.append(accepted->file);
    }
    std::sort(sources.begin(), sources.end(), [](const SourceFile &a, const SourceFile &b) { return a.url < b.url; });

    const JobUnit unit = JobUnit::folder(QUrl::fromLocalFile(folder));
    QList<PlanRequest> requests{
        {sources, target("public.jpeg", 80, ConvertRecipe::Resize::longEdge(1920)), QStringLiteral("Web"), unit, QUuid::createUuid()},
        {sources, target("org.webmproject.webp", 80, ConvertRecipe::Resize::none()), QStringLiteral("WebP"), unit, QUuid::createUuid()},
        {sources, target("public.png", 100, ConvertRecipe::Resize::percent(50)), QStringLiteral("Half"), unit, QUuid::createUuid()},
    };
    requests = requests.mid(0, targetCount);

    const auto run = [&](const char *label) {
        QElapsedTimer timer;
        timer.start();
        const auto previews = ConversionPlanner::plan(requests, {}, false);
        const qint64 elapsed = timer.nsecsElapsed();
        int jobs = 0;
        int skipped = 0;
        qint64 estimated = 0;
        for (const auto &perTarget : previews) {
            for (const QueueItemPreview &preview : perTarget) {
                if (const ConversionJob *job = preview.plannedJob()) {
                    ++jobs;
                    estimated += job->estimatedBytes.value_or(0);
                } else {
                    ++skipped;
                }
            }
        }
        out << label << ": " << sources.size() << " sources x " << targetCount << " target(s) in "
            << QString::number(elapsed / 1e6, 'f', 1) << " ms (" << QString::number(elapsed / 1e3 / sources.size(), 'f', 1)
            << " us per source); " << jobs << " jobs, " << skipped << " skipped, "
            << QString::number(estimated / 1e6, 'f', 1) << " MB estimated\n";
        out.flush();
    };
    run("cold");
    run("replan");
    return 0;
}
