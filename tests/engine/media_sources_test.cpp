// Sound and video files of the kinds people have, made here with ffmpeg, whole and cut, through every
// audio target and every video and audio road of the runner.
#include "engine/conversion_runner.h"
#include "engine/plan_request.h"
#include "recipes/format_targets.h"
#include "store/preset.h"
#include "support/ffprobe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// The length every generated source has.
constexpr double kSourceSeconds = 2.0;
// Encoder delay and padding, and the rounding of containers.
constexpr double kSourceLengthSlack = 0.11;

SourceFile acceptedSource(const QString &path)
{
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
    EXPECT_TRUE(std::holds_alternative<IntakeResult::Accepted>(intake.value)) << path.toStdString();
    return std::get<IntakeResult::Accepted>(intake.value).file;
}

// The jobs of one source under a recipe, planned as the queue plans them.
QList<ConversionJob> plannedJobs(const QString &path, const ConvertRecipe &recipe)
{
    PlanRequest request;
    request.sources.append(acceptedSource(path));
    request.recipe = recipe;
    request.presetName = QStringLiteral("Media");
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

// The roads a video or sound file takes through the runner, each with an output type that is never
// the source's, so that no output is discarded as larger than its source.
struct Road
{
    const char *what;
    VideoPlan plan;
    const char *type;
    bool needsVideo;
};

QList<Road> everyMediaRoad()
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    return {
        {"re-encode", {Mode::reencode({QStringLiteral("apcn"), 64, 48, std::nullopt, false, {}}), Audio::reencode(64),
                       QStringLiteral("com.apple.quicktime-movie"), {}}, "com.apple.quicktime-movie", true},
        {"stream copy", {Mode::passthrough(), Audio::passthrough(), QStringLiteral("com.apple.quicktime-movie"), {}},
         "com.apple.quicktime-movie", true},
        {"sound as M4A", {Mode::audioOnly(), Audio::reencode(128), QStringLiteral("com.apple.m4a-audio"), {}},
         "com.apple.m4a-audio", false},
        {"sound copied", {Mode::audioOnly(), Audio::passthrough(), QStringLiteral("com.apple.m4a-audio"), {}},
         "com.apple.m4a-audio", false},
        {"sound as WAV", {Mode::audioOnly(), Audio::reencode(0), QStringLiteral("com.microsoft.waveform-audio"), {}},
         "com.microsoft.waveform-audio", false},
        {"sound as AIFF", {Mode::audioOnly(), Audio::reencode(0), QStringLiteral("public.aiff-audio"), {}},
         "public.aiff-audio", false},
        {"FLAC", {Mode::audioOnly(), Audio::reencode(0), QStringLiteral("org.xiph.flac"), {}}, "org.xiph.flac", false},
    };
}

// The job of one source along a road, written to `output` (its extension added).
ConversionJob roadJob(const QString &source, const Road &road, const QString &output)
{
    ConversionJob job;
    job.id = QUuid::createUuid();
    job.sources = {acceptedSource(source)};
    job.kind = job.sources[0].kind;
    const UTType type = *UTType::fromIdentifier(QString::fromLatin1(road.type));
    job.recipe = ConvertRecipe::defaultRecipe();
    job.recipe.appliesTo = {job.kind};
    job.recipe.output = ConvertRecipe::Output::type(type.identifier());
    job.recipe.metadata = ConvertRecipe::Metadata::keepAll;
    job.presetName = QStringLiteral("Media");
    job.output.url = QUrl::fromLocalFile(output + u'.' + type.preferredFilenameExtension());
    job.outputType = type;
    job.videoPlan = road.plan;
    job.mediaFacts = MediaFacts::probe(job.sources[0].url);
    EXPECT_TRUE(job.mediaFacts.has_value());
    return job;
}

// The length of each written track by type, as ffprobe reads it.
QMap<QString, double> writtenTrackLengths(const QString &path)
{
    QMap<QString, double> seconds;
    for (const QJsonValue &stream : ffprobe(path, {QStringLiteral("-show_streams")})[u"streams"].toArray()) {
        const QString type = stream[u"codec_type"].toString();
        if ((type == u"video" || type == u"audio") && !seconds.contains(type)
            && stream[u"disposition"][u"attached_pic"].toInt() == 0)
            seconds.insert(type, jsonNumber(stream[u"duration"]));
    }
    return seconds;
}

// The output is whole: as long as its source, and it decodes to its end without an error.
void expectSourceLength(const ConversionOutcome &outcome)
{
    const ConversionResult *result = outcome.result();
    ASSERT_NE(result, nullptr) << outcome.skipReason()->stableString().toStdString();
    ASSERT_EQ(result->outputs.size(), 1);
    const QMap<QString, double> lengths = writtenTrackLengths(result->outputs[0].toLocalFile());
    ASSERT_FALSE(lengths.isEmpty());
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it)
        EXPECT_NEAR(it.value(), kSourceSeconds, kSourceLengthSlack) << it.key().toStdString();
    EXPECT_EQ(decodingErrors(result->outputs[0].toLocalFile()), QString());
    // Out of the way of the next target, which may write the same name.
    QFile::remove(result->outputs[0].toLocalFile());
}

class MediaSources : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString at(const QString &name) const { return m_dir.filePath(name); }

    // Runs ffmpeg in the test's folder; the source is `kSourceSeconds` long.
    QString make(const QString &name, const QStringList &arguments)
    {
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(m_dir.path());
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-y")}
                                                   + arguments + QStringList{name});
        // A busy machine makes slowly: the process is waited for, not a time.
        EXPECT_TRUE(ffmpeg.waitForFinished(-1));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return at(name);
    }

    // Runs ffmpeg command lines in the test's folder, a few at a time, each waited for to its end.
    void makeAll(const QList<QStringList> &commands)
    {
        const size_t width = size_t(std::max(2, QThread::idealThreadCount() / 2));
        std::deque<std::unique_ptr<QProcess>> running;
        const auto finishOldest = [&] {
            QProcess &oldest = *running.front();
            EXPECT_TRUE(oldest.waitForFinished(-1));
            EXPECT_EQ(oldest.exitCode(), 0) << oldest.readAllStandardError().toStdString();
            running.pop_front();
        };
        for (const QStringList &arguments : commands) {
            if (running.size() >= width)
                finishOldest();
            auto ffmpeg = std::make_unique<QProcess>();
            ffmpeg->setWorkingDirectory(m_dir.path());
            ffmpeg->start(QStringLiteral("ffmpeg"),
                          QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
            running.push_back(std::move(ffmpeg));
        }
        while (!running.empty())
            finishOldest();
    }

    // The first 60 % of a file's bytes: a copy broken off as a download or a full disk leaves it.
    QString cut(const QString &path)
    {
        const QByteArray bytes = readFile(path);
        const QString copy = QFileInfo(path).dir().filePath(QStringLiteral("cut_") + QFileInfo(path).fileName());
        writeFile(copy, bytes.left(bytes.size() * 6 / 10));
        return copy;
    }

private:
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/media-XXXXXX")};
};

const QStringList kSineArguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=2")};
// Quiet for its first second and loud after: a VBR encoder spends very different sizes on the two.
const QStringList kQuietThenLoudArguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-af"),
                                 QStringLiteral("volume='if(lt(t,1),0.02,1)':eval=frame")};
const QStringList kPictureArguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=160x120:rate=25:duration=2")};

// Every audio target of the catalogue, and the factory preset that shares audio.
QList<std::pair<QString, ConvertRecipe>> everyAudioTarget()
{
    QList<std::pair<QString, ConvertRecipe>> targets;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::audio))
        targets.append({target.name, target.recipe});
    for (const PresetSpec &preset : PresetSpec::all()) {
        if (preset.nameKey == u"preset.audio_share.name")
            targets.append({QStringLiteral("Share Audio"), preset.recipe});
    }
    EXPECT_EQ(targets.size(), 5);
    return targets;
}

// Every video target of the catalogue, and the factory presets for video.
QList<std::pair<QString, ConvertRecipe>> everyVideoTarget()
{
    QList<std::pair<QString, ConvertRecipe>> targets;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::video))
        targets.append({target.name, target.recipe});
    for (const PresetSpec &preset : PresetSpec::all()) {
        if (preset.recipe.appliesTo.contains(InputKind::video))
            targets.append({preset.nameKey, preset.recipe});
    }
    EXPECT_EQ(targets.size(), 14);
    return targets;
}

} // namespace

TEST_F(MediaSources, EveryKindOfMP3ConvertsThroughEveryAudioTarget)
{
    const QString lame = QStringLiteral("libmp3lame");
    const QStringList vbr{QStringLiteral("-c:a"), lame, QStringLiteral("-q:a"), QStringLiteral("4")};
    const QStringList cbr{QStringLiteral("-c:a"), lame, QStringLiteral("-b:a"), QStringLiteral("128k")};
    const QStringList noXing{QStringLiteral("-write_xing"), QStringLiteral("0")};
    const QStringList tags{QStringLiteral("-metadata"), QStringLiteral("title=Tone"), QStringLiteral("-metadata"),
                           QStringLiteral("artist=Someone")};
    const QStringList cover = QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("color=red:size=64x64:duration=1"), QStringLiteral("-frames:v"),
                                          QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("0:a"),
                                          QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-c:v"),
                                          QStringLiteral("png"), QStringLiteral("-disposition:v"),
                                          QStringLiteral("attached_pic")};
    const std::pair<const char *, QStringList> sources[] = {
        {"cbr_info.mp3", kSineArguments + cbr},
        {"cbr_plain.mp3", kSineArguments + cbr + noXing},
        {"vbr_xing.mp3", kQuietThenLoudArguments + vbr},
        {"vbr_plain.mp3", kQuietThenLoudArguments + vbr + noXing},
        {"id3v2_cover.mp3", kSineArguments + cover + cbr + tags + QStringList{QStringLiteral("-id3v2_version"), QStringLiteral("3")}},
        {"id3v1.mp3", kSineArguments + vbr + tags + QStringList{QStringLiteral("-write_id3v1"), QStringLiteral("1")}},
    };
    QList<std::function<void()>> cases;
    for (const auto &[name, arguments] : sources) cases.append([&, name = name, arguments = arguments] {
        const QString source = make(QString::fromLatin1(name), arguments);
        for (const auto &[target, recipe] : everyAudioTarget()) {
            SCOPED_TRACE(std::string(name) + " to " + target.toStdString());
            const QList<ConversionJob> jobs = plannedJobs(source, recipe);
            ASSERT_EQ(jobs.size(), 1);
            expectSourceLength(runAlone(jobs[0]));
        }
    });
    sideBySide(cases);
}

// A suite of its own, so that it runs beside the other media suites.
class ValidMedia : public MediaSources
{
};

// Files that play and decode cleanly, of the shapes phones, voice recorders and streaming write:
// MP3 at the low rates of MPEG-2 and 2.5 with its encoder's frame count in front, fragmented MP4, a
// frame rate that changes midway (in one encode, or in clips joined without re-encoding), timestamps
// that jump or start apart, transport streams of every packet size. Each converts through every
// target that takes it, and what it gives decodes whole.
TEST_F(ValidMedia, OfEveryShapeConvertsThroughEveryTargetAndDecodesWhole)
{
    const auto input = [](const QString &source) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    };
    const QStringList picture = input(QStringLiteral("testsrc=size=64x48:rate=25:duration=0.6"));
    const QStringList sound = input(QStringLiteral("sine=frequency=440:duration=0.6"));
    const QStringList codecs{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac")};
    struct Source
    {
        QString name;
        QStringList arguments;
        InputKind kind;
    };
    QList<Source> sources;
    // The MPEG-2 and 2.5 rates, mono and stereo (which moves the frame count within the first
    // frame). The encoder writes its Xing or Info frame, with the frame count, unless told not to.
    for (const int rate : {8000, 11025, 16000, 22050, 24000}) {
        for (const int channels : {1, 2}) {
            sources.append({QStringLiteral("%1_%2.mp3").arg(rate).arg(channels == 1 ? u"mono" : u"stereo"),
                            input(QStringLiteral("sine=frequency=440:duration=0.5:sample_rate=%1").arg(rate))
                                + QStringList{QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-c:a"),
                                              QStringLiteral("libmp3lame")},
                            InputKind::audio});
        }
    }
    sources += QList<Source>{
        {"fragmented.mp4", picture + sound + codecs
                               + QStringList{QStringLiteral("-movflags"), QStringLiteral("+frag_keyframe+empty_moov")},
         InputKind::video},
        // 30 pictures a second, then 15, as phones write when the light fails.
        {"frame_rate_change.mov",
         input(QStringLiteral("testsrc=size=64x48:rate=30:duration=0.4"))
             + input(QStringLiteral("testsrc=size=64x48:rate=15:duration=0.4")) + input(QStringLiteral("sine=duration=0.8"))
             + QStringList{QStringLiteral("-filter_complex"), QStringLiteral("[0:v][1:v]concat=n=2:v=1:a=0[v]"),
                           QStringLiteral("-map"), QStringLiteral("[v]"), QStringLiteral("-map"), QStringLiteral("2:a"),
                           QStringLiteral("-fps_mode"), QStringLiteral("vfr")}
             + codecs,
         InputKind::video},
        // Irregular timestamps: the last picture comes 0.44 s after the one before, beyond the
        // length the track states.
        {"late_last_picture.mov",
         picture + sound + codecs
             + QStringList{QStringLiteral("-vf"), QStringLiteral("settb=1/1000,setpts='if(eq(N,14),1000,N*40)'"),
                           QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-enc_time_base"),
                           QStringLiteral("1/1000")},
         InputKind::video},
        // The sound starts 0.3 s after the pictures.
        {"late_sound.mov", picture + sound + codecs
                               + QStringList{QStringLiteral("-af"), QStringLiteral("asetpts=PTS+0.3/TB")},
         InputKind::video},
        // A 30 fps and a 15 fps clip joined without re-encoding, as joining tools do: one track
        // whose pictures come at two rates though its header states one.
        {"joined.mp4",
         QStringList{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                     QStringLiteral("-i"), QStringLiteral("joined.txt"), QStringLiteral("-c"), QStringLiteral("copy")},
         InputKind::video},
    };
    // Broadcast and camcorder streams: H.264 with each of the sounds they carry, in 188-byte
    // packets and in the 192-byte packets with a time in front that Blu-ray and camcorders write.
    for (const auto &[name, soundCodec] : {std::pair{"aac.ts", "aac"}, {"ac3.m2ts", "ac3"}, {"mp2.mts", "mp2"}}) {
        const bool timed = !QString::fromLatin1(name).endsWith(u".ts");
        sources.append({QString::fromLatin1(name),
                        picture + sound
                            + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                          QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QString::fromLatin1(soundCodec),
                                          QStringLiteral("-f"), QStringLiteral("mpegts"),
                                          QStringLiteral("-mpegts_m2ts_mode"), timed ? QStringLiteral("1") : QStringLiteral("0")},
                        InputKind::video});
    }
    // The two parts of the joined clip.
    for (const int rate : {30, 15}) {
        make(QStringLiteral("part%1.mp4").arg(rate),
             input(QStringLiteral("testsrc=size=64x48:rate=%1:duration=0.4").arg(rate))
                 + input(QStringLiteral("sine=duration=0.4")) + codecs);
    }
    writeFile(at(QStringLiteral("joined.txt")), "file 'part30.mp4'\nfile 'part15.mp4'\n");
    QList<std::function<void()>> cases;
    for (const Source &made : std::as_const(sources)) cases.append([&, made] {
        const QString source = make(made.name, made.arguments);
        ASSERT_EQ(decodingErrors(source), QString()) << made.name.toStdString();
        if (made.kind == InputKind::audio) {
            const QByteArray opening = readFile(source).left(1024);
            ASSERT_TRUE(opening.contains("Xing") || opening.contains("Info")) << made.name.toStdString();
        }
        const auto targets = made.kind == InputKind::audio ? everyAudioTarget() : everyVideoTarget();
        for (const auto &[target, recipe] : targets) {
            SCOPED_TRACE((made.name + QStringLiteral(" to ") + target).toStdString());
            const QList<ConversionJob> jobs = plannedJobs(source, recipe);
            ASSERT_EQ(jobs.size(), 1);
            const ConversionOutcome outcome = runAlone(jobs[0]);
            const ConversionResult *result = outcome.result();
            if (!result) {
                // A re-encode into the source's own format that came out larger is not kept.
                EXPECT_TRUE(jobs[0].keepsSourceFormat() && *outcome.skipReason() == SkipReason::alreadySmallEnough())
                    << outcome.skipReason()->stableString().toStdString();
                continue;
            }
            ASSERT_EQ(result->outputs.size(), 1);
            const QString output = result->outputs[0].toLocalFile();
            EXPECT_EQ(decodingErrors(output), QString());
            QFile::remove(output);
        }
    });
    sideBySide(cases);
}

// A suite of its own, so that it runs beside the other media suites.
class FragmentedMP4 : public MediaSources
{
};

// MP4 files written in fragments, as streaming and screen recorders write them: a fragment for
// every picture or from key picture to key picture, after a header that holds no samples or after
// a whole one, with sound and without. Where each picture is a fragment, the writer knows a sound
// sample's length only from the next one: its fragments give some samples no length and the next
// the same start. Every video target takes each, its sound as long as the source's.
TEST_F(FragmentedMP4, OfEveryShapeConvertThroughEveryVideoTargetWithTheirSound)
{
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=64x48:rate=25:duration=1")};
    const QStringList video{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                            QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("12")};
    const QStringList sound = kSineArguments + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                           QStringLiteral("-shortest")};
    const QString flags[] = {QStringLiteral("frag_every_frame+empty_moov"), QStringLiteral("frag_keyframe+empty_moov"),
                             QStringLiteral("frag_every_frame")};
    for (const QString &movflags : flags) {
        for (const bool withSound : {true, false}) {
            const QString name = movflags + (withSound ? QStringLiteral("+sound.mp4") : QStringLiteral(".mp4"));
            const QString source = make(name, picture + (withSound ? sound : QStringList()) + video
                                                  + QStringList{QStringLiteral("-movflags"), movflags});
            ASSERT_EQ(decodingErrors(source), QString()) << name.toStdString();
            // The sound's length as the source states it (its first sample may start late).
            const double sourceSound = writtenTrackLengths(source).value(QStringLiteral("audio"));
            for (const auto &[target, recipe] : everyVideoTarget()) {
                SCOPED_TRACE((name + QStringLiteral(" to ") + target).toStdString());
                const QList<ConversionJob> jobs = plannedJobs(source, recipe);
                // The sound's own targets have nothing to take from a silent picture.
                if (!withSound && jobs.isEmpty())
                    continue;
                ASSERT_EQ(jobs.size(), 1);
                const ConversionOutcome outcome = runAlone(jobs[0]);
                const ConversionResult *result = outcome.result();
                if (!result) {
                    // A re-encode into the source's own format that came out larger is not kept.
                    EXPECT_TRUE(jobs[0].keepsSourceFormat() && *outcome.skipReason() == SkipReason::alreadySmallEnough())
                        << outcome.skipReason()->stableString().toStdString();
                    continue;
                }
                ASSERT_EQ(result->outputs.size(), 1);
                const QString output = result->outputs[0].toLocalFile();
                EXPECT_EQ(decodingErrors(output), QString());
                const QMap<QString, double> lengths = writtenTrackLengths(output);
                if (lengths.contains(QStringLiteral("audio"))) {
                    EXPECT_NEAR(lengths.value(QStringLiteral("audio")), sourceSound, kSourceLengthSlack);
                }
                QFile::remove(output);
            }
        }
    }
}

TEST_F(MediaSources, WholeFilesConvertWithTheirLengthAndCutOnesFailAsDamaged)
{
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    const QStringList aac{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")};
    struct Source
    {
        const char *name;
        QStringList arguments;
        bool video;
    };
    const Source sources[] = {
        {"adts.aac", kSineArguments + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}, false},
        {"vbr.mp3", kQuietThenLoudArguments + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                                                 QStringLiteral("4"), QStringLiteral("-write_xing"), QStringLiteral("0")},
         false},
        {"sound.flac", kSineArguments + QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")}, false},
        {"clip.ts", kPictureArguments + kSineArguments + h264 + aac, true},
        {"clip.mpg", kPictureArguments + kSineArguments + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
                                                    QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-shortest")},
         true},
        // The index in front, so that the cut file still opens.
        {"clip.mp4", kPictureArguments + kSineArguments + h264 + aac + QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart")},
         true},
    };
    std::atomic<int> n = 0;
    QList<std::function<void()>> cases;
    for (const Source &made : sources) cases.append([&, made] {
        const QString whole = make(QString::fromLatin1(made.name), made.arguments);
        const QString broken = cut(whole);
        for (const Road &road : everyMediaRoad()) {
            if (road.needsVideo && !made.video)
                continue;
            for (const QString &source : {whole, broken}) {
                const bool isCut = source == broken;
                SCOPED_TRACE(QFileInfo(source).fileName().toStdString() + " through " + road.what);
                const ConversionJob job = roadJob(source, road, at(QStringLiteral("out%1").arg(n++)));
                ASSERT_TRUE(job.mediaFacts.has_value());
                const ConversionOutcome outcome = runAlone(job);
                if (isCut) {
                    EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()));
                    EXPECT_FALSE(QFileInfo::exists(job.output.url.toLocalFile()));
                } else {
                    expectSourceLength(outcome);
                }
            }
        }
    });
    sideBySide(cases);
}

namespace {

// Where a cut on a packet's edge leaves a sound sample unfinished: the start of a packet of the
// sound's stream that goes on with a sample begun in the packets before it, half way through.
qsizetype packetEdgeInsideASoundSample(const QString &path, qsizetype packet)
{
    int soundPID = -1;
    for (const QJsonValue &stream : ffprobe(path, {QStringLiteral("-show_streams")})[u"streams"].toArray()) {
        if (stream[u"codec_type"].toString() == u"audio")
            soundPID = stream[u"id"].toString().toInt(nullptr, 16);
    }
    const QByteArray bytes = readFile(path);
    const qsizetype prefix = packet - 188;
    for (qsizetype at = bytes.size() / 2 / packet * packet; at + packet <= bytes.size(); at += packet) {
        const auto *header = reinterpret_cast<const quint8 *>(bytes.constData() + at + prefix);
        const int pid = (header[1] & 0x1F) << 8 | header[2];
        const bool startsASample = header[1] & 0x40;
        if (header[0] == 0x47 && pid == soundPID && !startsASample)
            return at;
    }
    return -1;
}

// Where a cut on a packet's edge leaves the last picture unfinished and every sound sample whole: the
// start of a packet of the pictures' stream that goes on with a picture begun before it, where the
// sound's next packet starts a sample of its own. A picture's packets state no length, so nothing
// but the picture itself tells that its end is missing.
qsizetype packetEdgeInsideAPicture(const QString &path, qsizetype packet)
{
    int soundPID = -1, picturePID = -1;
    for (const QJsonValue &stream : ffprobe(path, {QStringLiteral("-show_streams")})[u"streams"].toArray()) {
        (stream[u"codec_type"].toString() == u"audio" ? soundPID : picturePID) = stream[u"id"].toString().toInt(nullptr, 16);
    }
    const QByteArray bytes = readFile(path);
    const qsizetype prefix = packet - 188;
    const auto header = [&](qsizetype at) { return reinterpret_cast<const quint8 *>(bytes.constData() + at + prefix); };
    const auto pid = [&](qsizetype at) { return (header(at)[1] & 0x1F) << 8 | header(at)[2]; };
    const auto startsAUnit = [&](qsizetype at) { return (header(at)[1] & 0x40) != 0; };
    for (qsizetype at = bytes.size() / 2 / packet * packet; at + packet <= bytes.size(); at += packet) {
        if (header(at)[0] != 0x47 || pid(at) != picturePID || startsAUnit(at))
            continue;
        qsizetype next = at;
        while (next + packet <= bytes.size() && pid(next) != soundPID)
            next += packet;
        if (next + packet > bytes.size() || startsAUnit(next))
            return at;
    }
    return -1;
}

} // namespace

// A transport stream cut short is damaged like any other file cut short, wherever the cut falls: in
// a picture, in a sound sample, in the middle of a packet or on a packet's edge. A cut on a packet's
// edge inside the last picture leaves the sound whole: the roads that take only the sound convert it,
// and those that take the pictures fail rather than write a last picture that does not decode.
TEST_F(MediaSources, ATransportStreamCutAnywhereIsDamaged)
{
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    const std::pair<const char *, QStringList> streams[] = {
        {"aac.ts", QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")}},
        {"mp2.ts", QStringList{QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-shortest")}},
        // Blu-ray's form: each packet has four bytes of time in front.
        {"aac.m2ts", QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                                 QStringLiteral("-mpegts_m2ts_mode"), QStringLiteral("1")}},
    };
    struct Cut
    {
        QString where;
        qsizetype length;
        bool soundWhole;
    };
    const QList<Road> roads = everyMediaRoad();
    std::atomic<int> n = 0;
    QList<std::function<void()>> cases;
    for (const auto &[name, sound] : streams) cases.append([&, name = name, sound = sound] {
        const QString whole = make(QString::fromLatin1(name), kPictureArguments + kSineArguments + h264 + sound);
        const QByteArray bytes = readFile(whole);
        const qsizetype packet = QFileInfo(whole).suffix() == u"m2ts" ? 192 : 188;
        ASSERT_EQ(bytes.size() % packet, 0) << name;
        QList<Cut> cuts;
        for (const int percent : {30, 45, 50, 60, 70, 85})
            cuts.append({QStringLiteral("%1 %").arg(percent), bytes.size() * percent / 100, false});
        const qsizetype edge = packetEdgeInsideASoundSample(whole, packet);
        ASSERT_GT(edge, 0) << name;
        cuts.append({QStringLiteral("a packet's edge inside a sound sample"), edge, false});
        const qsizetype pictureEdge = packetEdgeInsideAPicture(whole, packet);
        ASSERT_GT(pictureEdge, 0) << name;
        cuts.append({QStringLiteral("a packet's edge inside a picture"), pictureEdge, true});
        for (const Cut &cut : std::as_const(cuts)) {
            const QString source = at(QStringLiteral("cut%1-%2").arg(n).arg(QString::fromLatin1(name)));
            writeFile(source, bytes.left(cut.length));
            for (const Road &road : roads) {
                SCOPED_TRACE(std::string(name) + " cut at " + cut.where.toStdString() + " through " + road.what);
                const ConversionJob job = roadJob(source, road, at(QStringLiteral("out%1").arg(n++)));
                ASSERT_TRUE(job.mediaFacts.has_value());
                const ConversionOutcome outcome = runAlone(job);
                if (cut.soundWhole && !road.needsVideo) {
                    ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
                    EXPECT_EQ(decodingErrors(outcome.result()->outputs.value(0).toLocalFile()), QString());
                    continue;
                }
                EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
                    << (outcome.result() ? "converted" : outcome.skipReason()->stableString().toStdString());
                EXPECT_FALSE(QFileInfo::exists(job.output.url.toLocalFile()));
            }
        }
        // The whole stream converts along every road.
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(name) + " whole through " + road.what);
            expectSourceLength(runAlone(roadJob(whole, road, at(QStringLiteral("out%1").arg(n++)))));
        }
    });
    sideBySide(cases);
}

namespace {

// Every decoded picture of a file's first video stream, by its hash, in order, and what the
// decoder said of it at its error level.
struct DecodedPictures
{
    QStringList hashes;
    QString errors;
};

DecodedPictures decodedPictures(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                                            QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(-1));
    DecodedPictures decoded;
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            decoded.hashes.append(QString::fromLatin1(line.split(',').last().trimmed()));
    }
    decoded.errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    return decoded;
}

QStringList pictureHashes(const QString &path)
{
    return decodedPictures(path).hashes;
}

// A transport stream's bytes, packet by packet: 188 bytes from the sync byte, after four bytes of
// time in the 192-byte packets of Blu-ray and camcorders.
struct TransportStream
{
    QByteArray bytes;
    qsizetype packetSize = 188;

    static TransportStream read(const QString &path)
    {
        const QString suffix = QFileInfo(path).suffix();
        return {readFile(path), suffix == u"m2ts" || suffix == u"mts" ? 192 : 188};
    }

    qsizetype count() const { return bytes.size() / packetSize; }
    const quint8 *packet(qsizetype i) const
    {
        return reinterpret_cast<const quint8 *>(bytes.constData() + i * packetSize + packetSize - 188);
    }
    static int pid(const quint8 *p) { return (p[1] & 0x1F) << 8 | p[2]; }
    static bool startsAPESPacket(const quint8 *p) { return p[1] & 0x40; }
    static bool hasPayload(const quint8 *p) { return p[3] & 0x10; }
    static int payloadAt(const quint8 *p) { return p[3] & 0x20 ? 5 + p[4] : 4; }

    // The packets' identifier of the pictures: the stream whose PES packets have a video stream id.
    int picturePID() const
    {
        for (qsizetype i = 0; i < count(); ++i) {
            const quint8 *p = packet(i);
            const int at = payloadAt(p);
            if (p[0] == 0x47 && startsAPESPacket(p) && hasPayload(p) && at + 4 <= 188 && p[at] == 0
                && p[at + 1] == 0 && p[at + 2] == 1 && (p[at + 3] & 0xF0) == 0xE0)
                return pid(p);
        }
        return -1;
    }

    // The last packet of the pictures, which ends the last picture's PES packet.
    qsizetype lastPicturePacket() const
    {
        const int pictures = picturePID();
        for (qsizetype i = count() - 1; i >= 0; --i) {
            if (pid(packet(i)) == pictures && hasPayload(packet(i)))
                return i;
        }
        return -1;
    }

    // The packet edges, from the second half of the stream, where a cut leaves its last picture
    // unfinished (the next packet of the pictures goes on with a picture begun before it), and those
    // where a cut falls between two pictures (the next one starts a picture).
    std::pair<QList<qsizetype>, QList<qsizetype>> pictureEdges() const
    {
        const int pictures = picturePID();
        QList<qsizetype> inside, between;
        for (qsizetype i = count() / 2; i < count(); ++i) {
            const quint8 *p = packet(i);
            if (p[0] == 0x47 && pid(p) == pictures && hasPayload(p))
                (startsAPESPacket(p) ? between : inside).append(i * packetSize);
        }
        return {inside, between};
    }
};

} // namespace

// A transport stream cut on a packet's edge inside its last picture is damaged, whatever the
// pictures' codec, though the decoder may not notice the picture's missing end; cut between two
// pictures it converts. Every picture placed is one of the source's.
TEST_F(MediaSources, ATransportStreamCutInsideItsLastPictureIsDamagedForEveryCodec)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    const Road remux{"remux", {Mode::passthrough(), Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}},
                     "public.mpeg-4", true};
    const Road reencode = everyMediaRoad().value(0);
    const std::tuple<const char *, QStringList, Road> streams[] = {
        {"h264.ts", {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}, remux},
        {"hevc.ts", {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-x265-params"), QStringLiteral("log-level=none:crf=8")}, remux},
        // Not carried into MP4 as it is: re-encoded.
        {"mpeg2.ts", {QStringLiteral("-c:v"), QStringLiteral("mpeg2video")}, reencode},
        // With pictures between the key ones that refer to the group of pictures before theirs.
        {"mpeg2-b.ts", {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-bf"), QStringLiteral("2")}, reencode},
    };
    // Noise makes every picture span many packets.
    const QStringList pictures{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=320x240:rate=25:duration=1")};
    const QStringList noise{QStringLiteral("-vf"), QStringLiteral("noise=alls=30:allf=t+u")};
    const QStringList mp2{QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-shortest")};
    std::atomic<int> n = 0;
    QList<std::function<void()>> cases;
    for (const auto &[name, video, road] : streams) cases.append([&, name = name, video = video, road = road] {
        const QString whole = make(QString::fromLatin1(name), pictures + kSineArguments + noise + video + mp2);
        const QStringList sourceHashes = pictureHashes(whole);
        ASSERT_FALSE(sourceHashes.isEmpty()) << name;
        const QByteArray bytes = readFile(whole);
        const auto [inside, between] = TransportStream::read(whole).pictureEdges();
        ASSERT_GE(inside.size(), 4) << name;
        ASSERT_GE(between.size(), 2) << name;
        QList<std::pair<qsizetype, bool>> cuts;
        for (const int i : {0, 1, 2, 3})
            cuts.append({inside[inside.size() * i / 4], true});
        cuts.append({between.first(), false});
        cuts.append({between.last(), false});
        for (const auto &[length, insideAPicture] : std::as_const(cuts)) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length)
                         + (insideAPicture ? " inside a picture" : " between pictures"));
            const QString source = at(QStringLiteral("cut%1-%2").arg(n).arg(QString::fromLatin1(name)));
            writeFile(source, bytes.left(length));
            const ConversionJob job = roadJob(source, road, at(QStringLiteral("out%1").arg(n++)));
            ASSERT_TRUE(job.mediaFacts.has_value());
            const ConversionOutcome outcome = runAlone(job);
            // A re-encode's pictures cannot be held against the source's: there, a cut inside a
            // picture must fail.
            if (insideAPicture && (!outcome.result() || road.plan.mode != Mode::passthrough())) {
                EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
                    << (outcome.result() ? "converted" : outcome.skipReason()->stableString().toStdString());
                EXPECT_FALSE(QFileInfo::exists(job.output.url.toLocalFile()));
                continue;
            }
            ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
            const QString output = outcome.result()->outputs.value(0).toLocalFile();
            EXPECT_EQ(decodingErrors(output), QString());
            if (road.plan.mode == Mode::passthrough()) {
                const QStringList placed = pictureHashes(output);
                EXPECT_FALSE(placed.isEmpty());
                for (const QString &hash : placed)
                    EXPECT_TRUE(sourceHashes.contains(hash)) << "a picture that is none of the source's";
            }
        }
    });
    sideBySide(cases);
}

namespace {

// Words of an ffmpeg command line.
QStringList words(const QString &line)
{
    return line.split(u' ', Qt::SkipEmptyParts);
}

// The transport streams people have: broadcast and camera pictures with the sounds they carry, in
// 188-byte packets and in the 192-byte packets of Blu-ray and camcorders.
enum class PictureCodec { h264, hevc, mpeg2 };

struct StreamKind
{
    const char *name;
    PictureCodec codec;
    QString codecs; // ffmpeg's output options for both streams
    QString slices; // and those that split every picture into several slices, as broadcasters do
    const char *suffix;
    bool copied; // carried into MP4 as they are; MPEG-2 is re-encoded
};

QList<StreamKind> everyStreamKind()
{
    const QString h264 = QStringLiteral("-c:v libx264 -pix_fmt yuv420p ");
    const QString timed = QStringLiteral(" -mpegts_m2ts_mode 1");
    const QString fourSlices = QStringLiteral("-slices 4");
    return {
        {"H.264 and AAC", PictureCodec::h264, h264 + QStringLiteral("-c:a aac"), fourSlices, "ts", true},
        {"HEVC and MP2", PictureCodec::hevc, QStringLiteral("-c:v libx265 -x265-params log-level=none -c:a mp2"),
         QStringLiteral("-x265-params log-level=none:slices=4"), "ts", true},
        // A slice for every row of blocks.
        {"MPEG-2 and MP2", PictureCodec::mpeg2, QStringLiteral("-c:v mpeg2video -c:a mp2"), QString(), "ts", false},
        {"H.264 and AC-3", PictureCodec::h264, h264 + QStringLiteral("-c:a ac3") + timed, fourSlices, "m2ts", true},
        // As camcorders write: interlaced, top field first.
        {"interlaced H.264 and AC-3", PictureCodec::h264,
         h264 + QStringLiteral("-flags +ildct+ilme -x264opts tff=1 -c:a ac3") + timed, fourSlices, "mts", true},
    };
}

Road roadFor(const StreamKind &kind)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    if (!kind.copied)
        return everyMediaRoad().value(0);
    return {"remux", {Mode::passthrough(), Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}}, "public.mpeg-4",
            true};
}

// How the last packet of a stream's last picture ends.
enum class LastPacket {
    oneByteField, // an adaptation field of length 0: one byte of stuffing
    twoByteField, // an adaptation field of length 1 that sets no flags
    full,         // no adaptation field: the picture fills the packet exactly
};

const char *nameOf(LastPacket shape)
{
    switch (shape) {
    case LastPacket::oneByteField:
        return "a one-byte adaptation field";
    case LastPacket::twoByteField:
        return "a two-byte adaptation field";
    case LastPacket::full:
        return "the picture";
    }
    return "";
}

// The bytes of the adaptation field of the last packet of a stream's last picture: what pads it.
int lastPicturePadding(const TransportStream &stream)
{
    const qsizetype last = stream.lastPicturePacket();
    return last < 0 ? -1 : TransportStream::payloadAt(stream.packet(last)) - 4;
}

// The stream with the last packet of its last picture ending as `shape`: the padding it had (its
// adaptation field, with any clock in it) becomes zero bytes after the picture, which decoders
// skip as the bytes between two units. The pictures' PES packets state no length.
QByteArray withLastPacket(const TransportStream &stream, LastPacket shape)
{
    const qsizetype last = stream.lastPicturePacket();
    const quint8 *p = stream.packet(last);
    const int padding = lastPicturePadding(stream);
    const int field = shape == LastPacket::oneByteField ? 1 : shape == LastPacket::twoByteField ? 2 : 0;
    QByteArray packet(reinterpret_cast<const char *>(p), 4);
    packet[3] = char((p[3] & ~0x20) | (field > 0 ? 0x20 : 0));
    if (field == 1)
        packet.append('\0');
    else if (field == 2)
        packet.append("\x01\x00", 2);
    const int payloadAt = TransportStream::payloadAt(p);
    packet.append(reinterpret_cast<const char *>(p) + payloadAt, 188 - payloadAt);
    packet.append(QByteArray(padding - field, '\0'));
    QByteArray bytes = stream.bytes;
    bytes.replace(last * stream.packetSize + stream.packetSize - 188, 188, packet);
    return bytes;
}

// The stream cut on a packet's edge between two slices of its last picture, which its packets
// cannot tell: the PES packet of the last picture loses the picture's last slice and is packed
// anew, its padding in its first packet and its last packet full. Empty where the last picture
// has a single slice or would fit one packet.
QByteArray withLastSliceMissing(const TransportStream &stream, PictureCodec codec)
{
    const int pictures = stream.picturePID();
    qsizetype first = -1;
    for (qsizetype i = stream.count() - 1; i >= 0 && first < 0; --i) {
        const quint8 *p = stream.packet(i);
        if (TransportStream::pid(p) == pictures && TransportStream::hasPayload(p) && TransportStream::startsAPESPacket(p))
            first = i;
    }
    if (first < 0)
        return {};
    QByteArray pes;
    for (qsizetype i = first; i < stream.count(); ++i) {
        const quint8 *p = stream.packet(i);
        if (TransportStream::pid(p) == pictures && TransportStream::hasPayload(p))
            pes.append(reinterpret_cast<const char *>(p) + TransportStream::payloadAt(p), 188 - TransportStream::payloadAt(p));
    }
    const auto byte = [&](qsizetype at) { return quint8(pes[at]); };
    const qsizetype pictureAt = 9 + byte(8);
    // Where the last slice's start code begins, with the zero bytes before it.
    qsizetype lastSlice = -1;
    int slices = 0;
    for (qsizetype at = pictureAt; at + 3 < pes.size(); ++at) {
        if (byte(at) != 0 || byte(at + 1) != 0 || byte(at + 2) != 1)
            continue;
        const quint8 unit = byte(at + 3);
        const bool slice = codec == PictureCodec::h264   ? (unit & 0x1F) >= 1 && (unit & 0x1F) <= 5
                           : codec == PictureCodec::hevc ? ((unit >> 1) & 0x3F) <= 31
                                                         : unit >= 0x01 && unit <= 0xAF;
        if (!slice)
            continue;
        ++slices;
        lastSlice = at;
        while (lastSlice > pictureAt && byte(lastSlice - 1) == 0)
            --lastSlice;
    }
    if (slices < 2)
        return {};
    pes.truncate(lastSlice);
    const qsizetype packets = (pes.size() + 183) / 184;
    const int padding = int(packets * 184 - pes.size());
    if (packets < 2)
        return {};
    const quint8 *head = stream.packet(first);
    const QByteArray time = stream.bytes.mid(first * stream.packetSize, stream.packetSize - 188);
    QByteArray bytes = stream.bytes.left(first * stream.packetSize);
    for (qsizetype k = 0; k < packets; ++k) {
        const int pad = k == 0 ? padding : 0;
        QByteArray packet = time;
        packet.append(char(0x47));
        packet.append(char((head[1] & ~0x40) | (k == 0 ? 0x40 : 0)));
        packet.append(char(head[2]));
        packet.append(char(0x10 | (pad > 0 ? 0x20 : 0) | (((head[3] & 0x0F) + k) & 0x0F)));
        if (pad == 1) {
            packet.append('\0');
        } else if (pad > 1) {
            packet.append(char(pad - 1));
            packet.append('\0');
            packet.append(QByteArray(pad - 2, '\xFF'));
        }
        packet.append(pes.mid(k == 0 ? 0 : 184 * k - padding, 184 - pad));
        bytes += packet;
    }
    return bytes;
}

} // namespace

// A suite of its own, so that it runs beside the other media suites.
class WholeTransportStreams : public MediaSources
{
protected:
    // A conversion of a cut stream: it fails as damaged, or places only the source's pictures.
    // A re-encode's pictures cannot be held against the source's: there it must fail.
    void expectDamagedOrTheSourcesPictures(const ConversionJob &job, const ConversionOutcome &outcome,
                                           bool copied, const std::function<QStringList()> &sourcePictures)
    {
        if (!outcome.result() || !copied) {
            EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
                << (outcome.result() ? "converted" : outcome.skipReason()->stableString().toStdString());
            EXPECT_FALSE(QFileInfo::exists(job.output.url.toLocalFile()));
            return;
        }
        const QString output = outcome.result()->outputs.value(0).toLocalFile();
        const QStringList source = sourcePictures();
        const QStringList placed = pictureHashes(output);
        EXPECT_FALSE(placed.isEmpty());
        for (const QString &hash : placed)
            EXPECT_TRUE(source.contains(hash)) << "a picture that is none of the source's";
    }
};

// However a muxer ends the last packet of a stream's last picture (stuffing of one byte, of two,
// or none where the picture fills it), the whole stream converts with every picture it has; cut
// before that packet, the stream lacks the end of its last picture and does not.
TEST_F(WholeTransportStreams, ConvertHoweverTheLastPacketOfTheirLastPictureEnds)
{
    int n = 0;
    for (const StreamKind &kind : everyStreamKind()) {
        const Road road = roadFor(kind);
        // A clip whose last packet has the room to be padded every way.
        QString made;
        TransportStream stream;
        for (const char *seconds : {"0.6", "0.52", "0.44"}) {
            // Noise makes every picture span packets.
            made = make(QStringLiteral("%1-%2.%3").arg(n++).arg(QString::fromLatin1(seconds), QString::fromLatin1(kind.suffix)),
                        words(QStringLiteral("-f lavfi -i testsrc2=size=160x120:rate=25,noise=alls=20:allf=t "
                                             "-f lavfi -i sine -t ")
                              + QString::fromLatin1(seconds) + u' ' + kind.codecs + u' ' + kind.slices));
            stream = TransportStream::read(made);
            if (lastPicturePadding(stream) >= 2)
                break;
        }
        ASSERT_GE(lastPicturePadding(stream), 2) << kind.name;
        QStringList pictures;
        for (const LastPacket shape : {LastPacket::oneByteField, LastPacket::twoByteField, LastPacket::full}) {
            SCOPED_TRACE(std::string(kind.name) + ", the last packet ending in " + nameOf(shape));
            const QString source = at(QStringLiteral("whole%1.%2").arg(n++).arg(QString::fromLatin1(kind.suffix)));
            writeFile(source, withLastPacket(stream, shape));
            const DecodedPictures given = decodedPictures(source);
            ASSERT_EQ(given.errors, QString());
            ASSERT_FALSE(given.hashes.isEmpty());
            pictures = given.hashes;
            const ConversionOutcome outcome = runAlone(roadJob(source, road, at(QStringLiteral("out%1").arg(n++))));
            ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
            const DecodedPictures placed = decodedPictures(outcome.result()->outputs.value(0).toLocalFile());
            EXPECT_EQ(placed.errors, QString());
            if (kind.copied) {
                EXPECT_EQ(placed.hashes, given.hashes);
            }
        }
        const QByteArray sliceMissing = withLastSliceMissing(stream, kind.codec);
        ASSERT_FALSE(sliceMissing.isEmpty()) << kind.name;
        const std::pair<const char *, QByteArray> cuts[] = {
            {"before the last packet of a picture", stream.bytes.left(stream.pictureEdges().first.last())},
            {"between two slices of the last picture", sliceMissing},
        };
        for (const auto &[where, bytes] : cuts) {
            SCOPED_TRACE(std::string(kind.name) + " cut " + where);
            const QString cut = at(QStringLiteral("cut%1.%2").arg(n++).arg(QString::fromLatin1(kind.suffix)));
            writeFile(cut, bytes);
            const ConversionJob job = roadJob(cut, road, at(QStringLiteral("out%1").arg(n++)));
            expectDamagedOrTheSourcesPictures(job, runAlone(job), kind.copied, [&] { return pictures; });
        }
    }
}

// Whole streams of every kind, made by the encoders at many sizes, lengths and bit rates so that
// their last pictures end anywhere in a packet, convert. Cut on a packet's edge inside a picture,
// each fails as damaged or places only the source's pictures; cut between two pictures, it
// converts. Every other stream of 160 pixels or wider has several slices to a picture (x265 writes
// pictures that decode wrong when it is asked for more slices than a small picture can have).
// TAMBLE_TEST_STREAMS_PER_KIND sets how many streams of each kind are made (40 unless it is set).
TEST_F(WholeTransportStreams, OfEveryKindSizeAndRateConvertAndCutInsideAPictureDoNot)
{
    const int perKind = qEnvironmentVariableIntValue("TAMBLE_TEST_STREAMS_PER_KIND") > 0
                            ? qEnvironmentVariableIntValue("TAMBLE_TEST_STREAMS_PER_KIND")
                            : 40;
    const std::pair<int, int> sizes[] = {{64, 48}, {96, 72}, {128, 96}, {160, 120}, {208, 160}, {256, 192}, {320, 240}};
    // A few streams of one kind from each run of ffmpeg: starting it costs more than a small stream.
    constexpr int kStreamsPerRun = 10;
    const QList<StreamKind> kinds = everyStreamKind();
    QList<QStringList> commands;
    QList<std::pair<qsizetype, QString>> streams;
    for (qsizetype k = 0; k < kinds.size(); ++k) {
        for (int i = 0; i < perKind; ++i) {
            if (i % kStreamsPerRun == 0)
                commands.append(words(QStringLiteral("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine")));
            const auto [width, height] = sizes[i % std::size(sizes)];
            const int kilobits = 24 + (i * 97) % 1200;
            const double seconds = 0.2 + 0.04 * ((i * 7) % 26);
            const QString name = QStringLiteral("%1-%2.%3").arg(k).arg(i).arg(QString::fromLatin1(kinds[k].suffix));
            commands.last() += words(QStringLiteral("-map 0:v -map 1:a -s %1x%2 -b:v %3k -t %4 -threads 1 ")
                                         .arg(width)
                                         .arg(height)
                                         .arg(kilobits)
                                         .arg(seconds)
                                     + kinds[k].codecs + u' ' + (i % 2 && width >= 160 ? kinds[k].slices : QString()))
                               + QStringList{name};
            streams.append({k, at(name)});
        }
    }
    makeAll(commands);

    QList<int> insideCuts(kinds.size()), betweenCuts(kinds.size());
    int n = 0;
    for (const auto &[k, whole] : std::as_const(streams)) {
        const StreamKind &kind = kinds[k];
        const Road road = roadFor(kind);
        const QString name = QFileInfo(whole).fileName();
        {
            SCOPED_TRACE(std::string(kind.name) + ", " + name.toStdString() + " whole");
            const ConversionOutcome outcome = runAlone(roadJob(whole, road, at(QStringLiteral("out%1").arg(n++))));
            EXPECT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
        }
        const TransportStream stream = TransportStream::read(whole);
        const auto [inside, between] = stream.pictureEdges();
        if (!inside.isEmpty()) {
            const qsizetype length = inside[(n * 7919) % inside.size()];
            SCOPED_TRACE(std::string(kind.name) + ", " + name.toStdString() + " cut inside a picture at "
                         + std::to_string(length));
            const QString cut = at(QStringLiteral("inside-") + name);
            writeFile(cut, stream.bytes.left(length));
            const ConversionJob job = roadJob(cut, road, at(QStringLiteral("out%1").arg(n++)));
            expectDamagedOrTheSourcesPictures(job, runAlone(job), kind.copied, [&] { return pictureHashes(whole); });
            ++insideCuts[k];
        }
        if (!between.isEmpty()) {
            const qsizetype length = between[(n * 104729) % between.size()];
            SCOPED_TRACE(std::string(kind.name) + ", " + name.toStdString() + " cut between pictures at "
                         + std::to_string(length));
            const QString cut = at(QStringLiteral("between-") + name);
            writeFile(cut, stream.bytes.left(length));
            const ConversionOutcome outcome = runAlone(roadJob(cut, road, at(QStringLiteral("out%1").arg(n++))));
            EXPECT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
            ++betweenCuts[k];
        }
    }
    // Most streams were cut both ways: their pictures span packets, and several start in their
    // second half.
    for (qsizetype k = 0; k < kinds.size(); ++k) {
        EXPECT_GE(insideCuts[k], perKind / 2) << kinds[k].name;
        EXPECT_GE(betweenCuts[k], perKind / 2) << kinds[k].name;
    }
}

TEST_F(MediaSources, FLACKeepsCoverArtAndTheSoundsTagsButNoContainerKeys)
{
    const QStringList cover{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=red:size=64x64:duration=1"), QStringLiteral("-frames:v"),
                            QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                            QStringLiteral("1:v"), QStringLiteral("-c:v"), QStringLiteral("png"),
                            QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"), QStringLiteral("-metadata"),
                            QStringLiteral("title=Tone"), QStringLiteral("-metadata"), QStringLiteral("artist=Someone")};
    ConvertRecipe toFLAC;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::audio)) {
        if (target.name == u"FLAC")
            toFLAC = target.recipe;
    }
    ASSERT_EQ(toFLAC.output, ConvertRecipe::Output::type(QStringLiteral("org.xiph.flac")));
    const std::pair<const char *, QStringList> sources[] = {
        {"song.m4a", kSineArguments + cover + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}},
        {"song.mp3", kSineArguments + cover + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}},
    };
    for (const ConvertRecipe::Metadata policy : {ConvertRecipe::Metadata::keepAll, ConvertRecipe::Metadata::stripAll}) {
        toFLAC.metadata = policy;
        for (const auto &[name, arguments] : sources) {
            SCOPED_TRACE(std::string(name) + (policy == ConvertRecipe::Metadata::keepAll ? " keeping all" : " stripped"));
            const QString source = make(QString::fromLatin1(name), arguments);
            const QList<ConversionJob> jobs = plannedJobs(source, toFLAC);
            ASSERT_EQ(jobs.size(), 1);
            const ConversionOutcome outcome = runAlone(jobs[0]);
            ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
            const QString output = outcome.result()->outputs.value(0).toLocalFile();
            const ProbedFile probed = probeFile(output);
            int pictures = 0;
            for (const ProbedStream &stream : probed.streams)
                pictures += stream.attachedPicture ? 1 : 0;
            QStringList keys;
            for (auto it = probed.tags.begin(); it != probed.tags.end(); ++it)
                keys.append(it.key().toLower());
            if (policy == ConvertRecipe::Metadata::keepAll) {
                EXPECT_EQ(pictures, 1);
                EXPECT_EQ(probed.tags.value(QStringLiteral("title")).toString()
                              + probed.tags.value(QStringLiteral("TITLE")).toString(),
                          QStringLiteral("Tone"));
            } else {
                EXPECT_EQ(pictures, 0);
                EXPECT_FALSE(keys.contains(QStringLiteral("title")));
            }
            for (const char *key : {"major_brand", "minor_version", "compatible_brands"})
                EXPECT_FALSE(keys.contains(QString::fromLatin1(key))) << key;
            QFile::remove(output);
        }
    }
}
