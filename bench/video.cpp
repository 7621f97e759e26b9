// The video benchmark's work: one 1080p H.264 clip to the balanced-tier MP4 (H.264, sound kept) as a
// run of the queue does it, through the conversion runner. `args` prints the ffmpeg command-line
// options that make the same encode with the same settings, so that the script can time the peer.
// Usage: bench_video args SOURCE | bench_video run SOURCE OUTPUT-FOLDER
#include "engine/conversion_runner.h"
#include "pipelines/media/video_pipeline.h"
#include "pipelines/media/video_plan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QUuid>

using namespace Tamble;

namespace {

// MP4, as the program's type table names it.
Tamble::UTType mpeg4Movie()
{
    return *Tamble::UTType::fromIdentifier(QStringLiteral("public.mpeg-4"));
}


ConvertRecipe recipe()
{
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.appliesTo = {InputKind::video};
    r.output = ConvertRecipe::Output::type(mpeg4Movie().identifier());
    r.quality = ConvertRecipe::Quality::manual(80);
    r.resize = ConvertRecipe::Resize::none();
    r.metadata = ConvertRecipe::Metadata::stripAll;
    r.destination = ConvertRecipe::Destination::sameFolder();
    r.conflict = ConvertRecipe::Conflict::keepBoth;
    VideoProfile video;
    video.codec = QStringLiteral("avc1");
    video.tier = VideoProfile::Tier::balanced;
    video.audio = VideoProfile::AudioMode::keep;
    r.video = video;
    return r;
}

// The job planning makes for the clip; the facts and the plan are made before any timing.
std::optional<ConversionJob> jobFor(const QString &source, const QString &output)
{
    const QUrl url = QUrl::fromLocalFile(source);
    const auto facts = MediaFacts::probe(url);
    if (!facts)
        return std::nullopt;
    const auto resolution = VideoPlan::resolve(*facts, recipe(), mpeg4Movie(), ResizePlan::Outcome::unchanged());
    if (!resolution.planned())
        return std::nullopt;
    ConversionJob job;
    job.id = QUuid::createUuid();
    const QFileInfo info(source);
    job.sources = {SourceFile{url, mpeg4Movie(), InputKind::video, info.size(), info.lastModified()}};
    job.kind = InputKind::video;
    job.recipe = recipe();
    job.presetName = QStringLiteral("Benchmark");
    job.output.url = QUrl::fromLocalFile(output);
    job.outputType = mpeg4Movie();
    job.videoPlan = *resolution.planned();
    job.mediaFacts = *facts;
    return job;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() == 2 && args[0] == u"args") {
        const auto job = jobFor(args[1], QString());
        const VideoPlan::Video *video = job ? job->videoPlan->mode.reencoded() : nullptr;
        if (!video || !std::holds_alternative<VideoPlan::Audio::Passthrough>(job->videoPlan->audio.value)) {
            err << "the clip is not planned as an H.264 re-encode with its sound kept\n";
            return 1;
        }
        const qint64 bitrate = VideoPipeline::estimatedBitrate(VideoProfile::Tier::balanced, *video, *job->mediaFacts);
        const VideoPipeline::VideoSettings settings = VideoPipeline::videoSettings(*video, bitrate, *job->mediaFacts, false);
        out << "-map 0:v:0 -map 0:a:0 -c:v " << settings.encoder << " -pix_fmt yuv420p -s " << settings.width << 'x'
            << settings.height;
        for (const auto &[name, value] : settings.options)
            out << " -" << name << ":v " << value;
        out << " -c:a copy -map_metadata -1 -movflags +faststart\n";
        return 0;
    }
    if (args.size() != 3 || args[0] != u"run") {
        err << "usage: bench_video args SOURCE | bench_video run SOURCE OUTPUT-FOLDER\n";
        return 2;
    }
    QDir().mkpath(args[2]);
    const QString output = QDir(args[2]).filePath(QStringLiteral("clip.mp4"));
    const auto job = jobFor(args[1], output);
    if (!job) {
        err << "the clip cannot be planned\n";
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    ConversionRunner runner(ConversionRunner::Budget::forThisMachine());
    const RunSummary summary = runner.run({*job}, {}, QUuid::createUuid(), {}, {});
    const ConversionResult *result = summary.outcomes.value(0).outcome.result();
    if (!result) {
        err << "not converted: " << summary.outcomes.value(0).outcome.skipReason()->stableString() << '\n';
        return 1;
    }
    out << "converted in " << timer.elapsed() << " ms, " << result->outputBytes << " bytes\n";
    return 0;
}
