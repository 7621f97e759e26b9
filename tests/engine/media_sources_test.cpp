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

#include <gtest/gtest.h>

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
    for (const auto &[name, arguments] : sources) {
        const QString source = make(QString::fromLatin1(name), arguments);
        for (const auto &[target, recipe] : everyAudioTarget()) {
            SCOPED_TRACE(std::string(name) + " to " + target.toStdString());
            const QList<ConversionJob> jobs = plannedJobs(source, recipe);
            ASSERT_EQ(jobs.size(), 1);
            expectSourceLength(runAlone(jobs[0]));
        }
    }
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
    for (const Source &made : std::as_const(sources)) {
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
    int n = 0;
    for (const Source &made : sources) {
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
    }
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
    int n = 0;
    for (const auto &[name, sound] : streams) {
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
    }
}

namespace {

// The hash of every decoded picture of a file's first video stream, in order.
QStringList pictureHashes(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"),
                                            QStringLiteral("framemd5"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(-1));
    QStringList hashes;
    for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            hashes.append(QString::fromLatin1(line.split(',').last().trimmed()));
    }
    return hashes;
}

// The packet edges of a transport stream where a cut leaves its last picture unfinished (the next
// packet of the pictures' stream goes on with the picture before it), and those where a cut falls
// between two pictures, each from the second half of the file.
std::pair<QList<qsizetype>, QList<qsizetype>> pictureEdges(const QString &path)
{
    int picturePID = -1;
    for (const QJsonValue &stream : ffprobe(path, {QStringLiteral("-show_streams")})[u"streams"].toArray()) {
        if (stream[u"codec_type"].toString() == u"video")
            picturePID = stream[u"id"].toString().toInt(nullptr, 16);
    }
    const QByteArray bytes = readFile(path);
    QList<qsizetype> inside, between;
    for (qsizetype at = bytes.size() / 2 / 188 * 188; at + 188 <= bytes.size(); at += 188) {
        const auto *header = reinterpret_cast<const quint8 *>(bytes.constData() + at);
        if (header[0] != 0x47 || ((header[1] & 0x1F) << 8 | header[2]) != picturePID)
            continue;
        (header[1] & 0x40 ? between : inside).append(at);
    }
    return {inside, between};
}

} // namespace

// A transport stream cut on a packet's edge inside its last picture is damaged, whatever the
// pictures' codec, though the decoder may not notice the picture's missing end; cut between two
// pictures it converts, or is damaged when its sound was cut. Every picture placed is one of the
// source's.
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
    };
    // Noise makes every picture span many packets.
    const QStringList pictures{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=320x240:rate=25:duration=1")};
    const QStringList noise{QStringLiteral("-vf"), QStringLiteral("noise=alls=30:allf=t+u")};
    const QStringList mp2{QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-shortest")};
    int n = 0;
    for (const auto &[name, video, road] : streams) {
        const QString whole = make(QString::fromLatin1(name), pictures + kSineArguments + noise + video + mp2);
        const QStringList sourceHashes = pictureHashes(whole);
        ASSERT_FALSE(sourceHashes.isEmpty()) << name;
        const QByteArray bytes = readFile(whole);
        const auto [inside, between] = pictureEdges(whole);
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
            if (insideAPicture || !outcome.result()) {
                EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()))
                    << (outcome.result() ? "converted" : outcome.skipReason()->stableString().toStdString());
                EXPECT_FALSE(QFileInfo::exists(job.output.url.toLocalFile()));
                continue;
            }
            const QString output = outcome.result()->outputs.value(0).toLocalFile();
            EXPECT_EQ(decodingErrors(output), QString());
            if (road.plan.mode == Mode::passthrough()) {
                const QStringList placed = pictureHashes(output);
                EXPECT_FALSE(placed.isEmpty());
                for (const QString &hash : placed)
                    EXPECT_TRUE(sourceHashes.contains(hash)) << "a picture that is none of the source's";
            }
        }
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
