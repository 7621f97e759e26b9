// Every picture a video target places in its output is the source's own picture at that time: the
// still, each frame of a GIF, each picture of a movie. Sources of every codec, container and shape of
// groups of pictures go through the catalogue's targets as the queue sends them: planned, then run.
#include "engine/conversion_planner.h"
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "recipes/format_targets.h"
#include "support/video_clips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// Alike in dB: a picture and a copy of it in a lossy format (a JPEG still, a re-encoded movie at the
// program's smallest bitrate, a GIF's palette) are some 26 or more; neighbouring pictures of the
// moving test pictures 20 or less; a picture decoded without its references about 12.
constexpr double kSamePicture = 24;

QList<ConversionJob> plannedJobs(const QString &path, const ConvertRecipe &recipe)
{
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
    const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value);
    if (!accepted) {
        ADD_FAILURE() << "not taken: " << path.toStdString();
        return {};
    }
    PlanRequest request;
    request.sources.append(accepted->file);
    request.recipe = recipe;
    request.presetName = QStringLiteral("Pictures");
    request.targetID = QUuid::createUuid();
    const QUrl url = ConversionPlanner::standardizedURL(request.sources[0].url);
    return ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, MediaFacts::probeAll({url}))
        .jobs;
}

ConversionOutcome runAlone(const ConversionJob &job)
{
    ConversionRunner runner(ConversionRunner::Budget{1, 120});
    const RunSummary summary = runner.run({job}, {}, QUuid::createUuid(), {}, {});
    EXPECT_EQ(summary.outcomes.size(), 1);
    return summary.outcomes.value(0).outcome;
}

// The catalogue's video targets that place pictures (all but the sound-only one), by name.
QList<std::pair<QString, ConvertRecipe>> pictureTargets()
{
    QList<std::pair<QString, ConvertRecipe>> targets;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::video)) {
        if (target.recipe.output.typeIdentifier().value_or(QString()) != u"com.apple.m4a-audio")
            targets.append({target.name, target.recipe});
    }
    return targets;
}

// A picture placed for `seconds` against the source's picture there: it must be alike enough, and
// more like it than like its neighbours.
void expectSourcesOwn(const QList<DecodedPicture> &source, const QImage &placed, qsizetype wanted, double seconds)
{
    ASSERT_GE(wanted, 0);
    const double alike = psnr(placed, source[wanted].image);
    EXPECT_GE(alike, kSamePicture) << "the picture for " << seconds << " s against the source's " << wanted;
    for (const qsizetype neighbour : {wanted - 1, wanted + 1}) {
        if (neighbour >= 0 && neighbour < source.size())
            EXPECT_GT(alike, psnr(placed, source[neighbour].image))
                << "the picture for " << seconds << " s is more like the source's " << neighbour << " than its " << wanted;
    }
}

class PlacedPictures : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/placed-XXXXXX")};
};

} // namespace

TEST_F(PlacedPictures, AreTheSourcesOwnInEveryVideoTarget)
{
    // These, which between them hold every codec and kind of group of pictures, go to every target,
    // an HEVC and an H.264 transport stream among them (whole ones, which the movie roads must not
    // take for damaged); the other transport streams to a still, the road that seeks into the
    // middle of a group, and to a GIF, which reads their pictures one by one from a start that is
    // not zero. The still road on every shape at many times is the media tests' own.
    const QStringList everyTarget{QStringLiteral("h264_open.mov"), QStringLiteral("h264_closed.mp4"),
                                  QStringLiteral("hevc_open.mp4"), QStringLiteral("hevc_closed.mov"),
                                  QStringLiteral("mpeg2_open.mp4"), QStringLiteral("mpeg2_closed.mov"),
                                  QStringLiteral("vp9_closed.mp4"), QStringLiteral("av1_open.mp4"),
                                  QStringLiteral("hevc_open.ts"), QStringLiteral("h264_open.mts")};
    const QStringList stillAndGIF{QStringLiteral("hevc_closed.m2ts"), QStringLiteral("mpeg2_closed.ts")};
    QList<ClipRecipe> clips;
    for (const ClipRecipe &clip : everyVideoShape()) {
        if (everyTarget.contains(clip.name) || stillAndGIF.contains(clip.name))
            clips.append(clip);
    }
    ASSERT_EQ(clips.size(), everyTarget.size() + stillAndGIF.size());
    ASSERT_EQ(makeClips(m_dir.path(), clips), QStringList());
    QStringList sources;
    for (const ClipRecipe &clip : clips)
        sources.append(m_dir.filePath(clip.name));
    const QList<QList<DecodedPicture>> decoded = decodedPictures(sources, kClipSize);
    const QList<std::pair<QString, ConvertRecipe>> targets = pictureTargets();
    ASSERT_EQ(targets.size(), 8);

    struct Placed
    {
        qsizetype clip;
        QString target;
        ConversionJob job;
        QString output;
    };
    QList<Placed> placed;
    for (qsizetype c = 0; c < clips.size(); ++c) {
        for (const auto &[name, recipe] : targets) {
            const QString type = recipe.output.typeIdentifier().value_or(QString());
            if (!everyTarget.contains(clips[c].name) && type != u"public.jpeg" && type != u"com.compuserve.gif")
                continue;
            SCOPED_TRACE((clips[c].name + QStringLiteral(" to ") + name).toStdString());
            const QList<ConversionJob> jobs = plannedJobs(sources[c], recipe);
            ASSERT_EQ(jobs.size(), 1);
            const ConversionOutcome outcome = runAlone(jobs[0]);
            const ConversionResult *result = outcome.result();
            if (!result) {
                // A movie into its source's own format that came out larger is not kept.
                EXPECT_TRUE(jobs[0].keepsSourceFormat() && *outcome.skipReason() == SkipReason::alreadySmallEnough())
                    << outcome.skipReason()->stableString().toStdString();
                continue;
            }
            ASSERT_EQ(result->outputs.size(), 1);
            // Each output under a name of its own, out of the way of the next target's.
            const QString output = m_dir.filePath(QStringLiteral("out-%1").arg(placed.size()));
            ASSERT_TRUE(QFile::rename(result->outputs[0].toLocalFile(), output));
            placed.append({c, name, jobs[0], output});
        }
    }

    // Stills are read here; GIFs and movies by ffmpeg, at the source's size.
    QStringList movies;
    for (const Placed &one : std::as_const(placed)) {
        if (!std::holds_alternative<VideoPlan::Mode::PosterFrame>(one.job.videoPlan->mode.value))
            movies.append(one.output);
    }
    const QList<QList<QImage>> moving = decodedImages(movies, kClipSize);
    for (const Placed &one : std::as_const(placed)) {
        SCOPED_TRACE((clips[one.clip].name + QStringLiteral(" to ") + one.target).toStdString());
        const QList<DecodedPicture> &source = decoded[one.clip];
        ASSERT_EQ(source.size(), qsizetype(kClipPictures));
        const VideoPlan::Mode &mode = one.job.videoPlan->mode;
        if (const auto *still = std::get_if<VideoPlan::Mode::PosterFrame>(&mode.value)) {
            const QImage image = QImage(one.output).convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(image.size(), kClipSize);
            const qsizetype wanted = pictureFrom(source, still->seconds);
            expectSourcesOwn(source, image, wanted, still->seconds);
            EXPECT_EQ(closestPicture(source, image).first, wanted);
            continue;
        }
        const QList<QImage> &pictures = moving[movies.indexOf(one.output)];
        if (const auto *gif = std::get_if<VideoPlan::Mode::AnimatedGIF>(&mode.value)) {
            // Frame f shows the picture on screen half a frame after f / fps.
            const int rate = gif->gif.framesPerSecond;
            ASSERT_EQ(pictures.size(), qsizetype(std::trunc(one.job.mediaFacts->durationSeconds * rate)));
            for (qsizetype f = 0; f < pictures.size(); ++f)
                expectSourcesOwn(source, pictures[f], pictureShownAt(source, (f + 0.5) / rate), double(f) / rate);
        } else {
            // A movie keeps every picture of its source, in order.
            ASSERT_EQ(pictures.size(), source.size());
            for (qsizetype p = 0; p < pictures.size(); ++p)
                expectSourcesOwn(source, pictures[p], p, source[p].seconds);
        }
    }
}
