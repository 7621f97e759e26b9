// Video and audio jobs through the executor and the runner with the real media pipeline.
#include "engine/conversion_runner.h"
#include "engine/kind_gate.h"
#include "engine/plan_request.h"
#include "engine/recipe_stamp.h"
#include "platform/localization.h"
#include "support/engine_jobs.h"
#include "support/ffprobe.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace Tamble;
using namespace Tamble::Testing;
using Executor = ConversionExecutor;

namespace {

// Debug lines are read back from the log under this category. The filter rule in ByteBudgets
// spells the same name out again, so the two must stay in step or the captured list comes back
// empty.
const QString kConvert = QStringLiteral("com.larkmoor.tamble.convert");

// Gives the inspected source file of a local path. The EXPECT only records a refusal; std::get
// then throws std::bad_variant_access, so a fixture that is not accepted ends the test here
// instead of running on with an empty source.
SourceFile accepted(const QString &path)
{
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(path));
    EXPECT_TRUE(std::holds_alternative<IntakeResult::Accepted>(intake.value)) << path.toStdString();
    return std::get<IntakeResult::Accepted>(intake.value).file;
}

ConvertRecipe mediaRecipe(QSet<InputKind> kinds, const char *outputType)
{
    // The fields set below are the ones these tests depend on, so a change to their defaults does
    // not shift the results. Tests that need another quality or conflict rule overwrite it on the
    // finished job.
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.appliesTo = std::move(kinds);
    recipe.output = ConvertRecipe::Output::type(QString::fromLatin1(outputType));
    recipe.quality = ConvertRecipe::Quality::manual(80);
    recipe.resize = ConvertRecipe::Resize::none();
    recipe.metadata = ConvertRecipe::Metadata::keepAll;
    recipe.destination = ConvertRecipe::Destination::sameFolder();
    recipe.conflict = ConvertRecipe::Conflict::keepBoth;
    return recipe;
}

// H.264 in a QuickTime movie: the small fixtures, re-encoded at a quality tier, grow, and an MP4
// of them would be discarded as no smaller than its source.
ConvertRecipe h264Recipe(const char *container = "com.apple.quicktime-movie")
{
    ConvertRecipe recipe = mediaRecipe({InputKind::video}, container);
    // Only the codec is chosen; every other field of the profile keeps its default.
    VideoProfile profile;
    profile.codec = QStringLiteral("avc1");
    recipe.video = profile;
    return recipe;
}

// Plans the sources under the recipe as the queue does: facts probed once, then one request.
ConversionPlan planned(const QList<QString> &paths, const ConvertRecipe &recipe)
{
    PlanRequest request;
    for (const QString &path : paths)
        request.sources.append(accepted(path));
    request.recipe = recipe;
    request.presetName = QStringLiteral("Media");
    request.targetID = QUuid::createUuid();
    QList<QUrl> urls;
    for (const SourceFile &source : request.sources)
        urls.append(ConversionPlanner::standardizedURL(source.url));
    // Each call starts with fresh path claims, so two calls know nothing of each other's reserved
    // names. Sources that could land on the same output must be planned in one call, as the three
    // clips are in the staging test.
    return ConversionPlanner::planRequest(request, std::make_shared<PathClaims>(), false, MediaFacts::probeAll(urls));
}

class MediaExecution : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test works with paths in
    // a directory that was never created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Copies a media fixture into the test's own directory and returns the path of the copy.
    // QFile::copy refuses to overwrite, so each name may be used once per test.
    QString put(const QString &fixture, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QFile::copy(fixturePath(QStringLiteral("media/") + fixture), path));
        // QFile::copy carries the permissions over as well. A read-only fixture would give a copy
        // that cannot be rewritten, and the playability test overwrites its copy in place.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    QString at(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    // A hand-made job of one fixture with a plan, as the planner would hand it over.
    ConversionJob job(const QString &path, VideoPlan plan, const QString &output, const UTType &type)
    {
        ConversionJob j;
        j.id = QUuid::createUuid();
        j.sources = {accepted(path)};
        // The kind comes from inspecting the source, not from the output: a sound-only job on a
        // movie still has the kind found for the movie.
        j.kind = j.sources[0].kind;
        // The Latin-1 bytes are a temporary that lives until the end of this statement. That is
        // long enough, because mediaRecipe copies them into a QString before it returns.
        j.recipe = mediaRecipe({j.kind}, type.identifier().toLatin1().constData());
        j.presetName = QStringLiteral("Media");
        // The output path is used exactly as given. No planner has looked for a name conflict, so
        // callers must pass a path that is free.
        j.output.url = QUrl::fromLocalFile(output);
        j.outputType = type;
        j.videoPlan = std::move(plan);
        j.mediaFacts = MediaFacts::probe(QUrl::fromLocalFile(path));
        EXPECT_TRUE(j.mediaFacts.has_value());
        return j;
    }

    // A ProRes copy of a fixture: a source large enough for byte budgets.
    QString proResSource(const QString &name)
    {
        const QString source = fixturePath(QStringLiteral("media/h264_aac.mp4"));
        VideoPipeline::Request request;
        request.source = QUrl::fromLocalFile(source);
        request.facts = *MediaFacts::probe(request.source);
        request.plan = {VideoPlan::Mode::reencode({QStringLiteral("apch"), 320, 180, std::nullopt, false, {}}),
                        VideoPlan::Audio::passthrough(), QStringLiteral("com.apple.quicktime-movie"), {}};
        // Goes straight to the pipeline with a file sink, without executor or runner, so what
        // those do around a job has no part in making the source.
        EXPECT_TRUE(VideoPipeline::transcode(request, VideoPipeline::Sink::file(at(name)), {}));
        return at(name);
    }

private:
    // The directory is created under the home folder, with the X characters replaced by a unique
    // suffix, and is removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/media-XXXXXX")};
};

} // namespace

TEST_F(MediaExecution, StagedMediaIsCheckedForPlayability)
{
    const QString blank = put(QStringLiteral("mjpeg.mov"), QStringLiteral("blank.mov"));
    {
        // Every picture of the copy zeroed: it has a size, a duration and a track, and no frame.
        QByteArray bytes = readFile(blank);
        // For each video packet ffprobe reports the byte offset in the file and the length, which
        // lets the pictures be wiped without parsing the container.
        const QJsonObject packets = ffprobe(blank, {QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                                   QStringLiteral("-show_packets")});
        for (const QJsonValue &packet : packets[u"packets"].toArray()) {
            const qint64 pos = qint64(jsonNumber(packet[u"pos"]));
            const qint64 size = qint64(jsonNumber(packet[u"size"]));
            // The replacement is exactly as long as what it replaces, so no later byte moves and
            // the offsets stored in the movie still point to the right places. Only the picture
            // data is destroyed.
            bytes.replace(pos, size, QByteArray(size, '\0'));
        }
        writeFile(blank, bytes);
    }
    // A WAV header announcing no sound at all.
    QByteArray silence("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0", 44);
    // The header contains zero bytes, which is why the array above is built with an explicit
    // length of 44; without it the text would end at the first zero.
    writeFile(at(QStringLiteral("empty.wav")), silence);
    writeFile(at(QStringLiteral("text.mp4")), "not a movie");

    // The kind decides what has to be playable, so one file can give two answers: sound_only.mp4
    // passes as audio and fails as video, while hevc.mp4 fails as audio. The last row covers a
    // path where no file exists.
    const std::tuple<QString, InputKind, bool> cases[] = {
        {fixturePath(QStringLiteral("media/h264_aac.mp4")), InputKind::video, true},
        {fixturePath(QStringLiteral("media/h264_aac.mp4")), InputKind::audio, true},
        {fixturePath(QStringLiteral("media/sound_only.mp4")), InputKind::audio, true},
        {fixturePath(QStringLiteral("media/sound_only.mp4")), InputKind::video, false},
        {fixturePath(QStringLiteral("media/hevc.mp4")), InputKind::audio, false},
        {blank, InputKind::video, false},
        {at(QStringLiteral("empty.wav")), InputKind::audio, false},
        {at(QStringLiteral("text.mp4")), InputKind::video, false},
        {at(QStringLiteral("missing.mp4")), InputKind::video, false},
    };
    for (const auto &[path, kind, plays] : cases) {
        SCOPED_TRACE(path.toStdString() + " as " + Tamble::name(kind).toStdString());
        // Only the presence of a value is compared, so a wrong reason for a refusal would not show
        // here.
        EXPECT_EQ(Executor::verifyOutput(path, kind).has_value(), plays);
    }
}

// Checks which single note a finished job carries when several could apply. The executor is called
// directly with hand-made plans, so each note comes from the plan's own list, from what happens
// during the conversion, or from both.
TEST_F(MediaExecution, NotesOfAConvertedVideo)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    const QString late = put(QStringLiteral("late_picture.mp4"), QStringLiteral("late.mp4"));
    const QString mpeg2 = put(QStringLiteral("mpeg2.mpg"), QStringLiteral("old.mpg"));
    const QString two = put(QStringLiteral("two_sound.mp4"), QStringLiteral("two.mp4"));
    const QString chaptered = put(QStringLiteral("chapters.m4a"), QStringLiteral("talk.m4a"));
    const QString unreadable = localized("note.track.unreadable_sound");
    const QString moreSound = localized("note.track.more_sound");
    const MediaFacts twoFacts = *MediaFacts::probe(QUrl::fromLocalFile(two));
    // The re-encode plan carries the transform probed from its source, so the facts have to be
    // read before the plan is built.
    const VideoPlan::Video small{QStringLiteral("avc1"), 160, 90, std::nullopt, false, twoFacts.preferredTransform};

    struct Case
    {
        const char *what;
        ConversionJob job;
        std::optional<SkipReason> note;
    };
    // The jobs are built while this array is initialised, and each one inspects and probes its
    // source, so the copies above must already exist. In the third row the plan lists only the
    // unreadable sound; the second part of the expected text is added during execution, after the
    // plan's entry. In the first row the plan lists a dropped track too, yet the shortening is the
    // note that wins.
    const Case cases[] = {
        {"a GIF cut short says so, whatever else was left out",
         job(late, {Mode::animatedGIF({80, 10, 1}), Audio::drop(), QStringLiteral("com.compuserve.gif"), {unreadable}},
             at(QStringLiteral("late.gif")), UTType::gif()),
         SkipReason::gifShortened(1)},
        {"a copy that had to be re-encoded",
         job(mpeg2, {Mode::passthrough(), Audio::drop(), QStringLiteral("public.mpeg-4"), {}}, at(QStringLiteral("old.mp4")),
             Tamble::Testing::knownType("public.mpeg-4")),
         SkipReason::remuxNotPossible()},
        {"tracks left out, joined in order",
         job(two, {Mode::reencode(small), Audio::reencode(64), QStringLiteral("com.apple.quicktime-movie"), {unreadable}},
             at(QStringLiteral("two small.mov")), *UTType::fromIdentifier(QStringLiteral("com.apple.quicktime-movie"))),
         SkipReason::tracksDropped(unreadable + QStringLiteral(", ") + moreSound)},
        {"nothing left out",
         job(chaptered, {Mode::audioOnly(), Audio::passthrough(), QStringLiteral("com.apple.m4a-audio"), {}},
             at(QStringLiteral("talk out.m4a")), Tamble::Testing::knownType("com.apple.m4a-audio")),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = Executor().execute(c.job, {});
        // An empty optional is different from a skipped outcome: the first means there is no
        // outcome at all, the second is caught by the next line.
        ASSERT_TRUE(outcome.has_value());
        // The streamed message is evaluated only when the assertion fails, so the skip reason is
        // not touched for a job that has a result.
        ASSERT_NE(outcome->result(), nullptr) << outcome->skipReason()->stableString().toStdString();
        EXPECT_EQ(outcome->result()->note, c.note);
        EXPECT_EQ(outcome->result()->outputs, QList<QUrl>{c.job.output.url});
        EXPECT_TRUE(QFileInfo::exists(c.job.output.url.toLocalFile()));
    }
    EXPECT_TRUE(stagingEntries(folder()).isEmpty());
}

TEST_F(MediaExecution, StillQualityFromTheRecipe)
{
    const QString clip = put(QStringLiteral("h264_aac.mp4"), QStringLiteral("clip.mp4"));
    qint64 sizes[2] = {};
    int index = 0;
    // Both values lie outside the range of 1 to 100 on purpose, one at each end, to show that they
    // are clamped and not refused.
    for (int quality : {0, 150}) {
        ConversionJob still = job(clip, {VideoPlan::Mode::posterFrame(0.5), VideoPlan::Audio::drop(), QStringLiteral("public.jpeg"), {}},
                                  at(QStringLiteral("still %1.jpg").arg(quality)), UTType::jpeg());
        // Replaces the quality of 80 that the job helper put into the recipe. The plan itself
        // holds no quality, so a difference in size can only come from here.
        still.recipe.quality = ConvertRecipe::Quality::manual(quality);
        still.resize = ResizePlan::Outcome::longEdge(200);
        const auto outcome = Executor().execute(still, {});
        ASSERT_TRUE(outcome.has_value() && outcome->result());
        const ProbedStream stream = probeFile(still.output.url.toLocalFile()).streams.value(0);
        // For a 16:9 picture a long edge of 200 gives 200 × 9 / 16 = 112.5 for the short one,
        // expected here as 113. If no stream was found, value(0) is a default stream and the
        // comparison fails without a crash.
        EXPECT_EQ(QSize(stream.width, stream.height), QSize(200, 113));
        sizes[index++] = outcome->result()->outputBytes;
    }
    // 0 is held at 1 %, 150 at 100 %.
    EXPECT_LT(sizes[0] * 3, sizes[1]);
}

TEST_F(MediaExecution, ByteBudgets)
{
    const QString source = proResSource(QStringLiteral("master.mov"));
    const qint64 sourceBytes = QFileInfo(source).size();
    // The source has to be clearly larger than the 150,000 byte budget. Otherwise the first job
    // would prove little, and its MP4 might not count as smaller than the source.
    ASSERT_GT(sourceBytes, 200'000);
    // Debug output of the category must be on before the runner starts, since the attempts are
    // reported only as debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("com.larkmoor.tamble.convert.debug=true"));
    LogCapture log;

    const auto budgetJob = [&](qint64 target, const QString &name) {
        ConversionJob j = job(source,
                              {VideoPlan::Mode::reencode({QStringLiteral("avc1"), 320, 180, std::nullopt, false, {}}),
                               VideoPlan::Audio::drop(), QStringLiteral("public.mpeg-4"), {}},
                              at(name), Tamble::Testing::knownType("public.mpeg-4"));
        // The budget is stored twice, in the recipe and on the job, because no planner runs here
        // to carry it from one to the other.
        j.recipe.quality = ConvertRecipe::Quality::targetBytes(target);
        j.targetBytes = target;
        return j;
    };
    // One within reach, one out of reach, through the runner.
    ConversionRunner runner(ConversionRunner::Budget{1, 60});
    const RunSummary summary = runner.run({budgetJob(150'000, QStringLiteral("fits.mp4")), budgetJob(5'000, QStringLiteral("short.mp4"))},
                                          {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 2);
    const ConversionResult *fits = summary.outcomes[0].outcome.result();
    ASSERT_NE(fits, nullptr);
    EXPECT_LE(fits->outputBytes, 150'000);
    // The size reported in the result must be that of the finished file on disk, not of an earlier
    // attempt.
    EXPECT_EQ(fits->outputBytes, QFileInfo(at(QStringLiteral("fits.mp4"))).size());
    EXPECT_FALSE(fits->shortOfTarget);
    EXPECT_FALSE(fits->note);

    // The smallest encode lands with its shortfall.
    const ConversionResult *missed = summary.outcomes[1].outcome.result();
    ASSERT_NE(missed, nullptr);
    const auto &shortfall = missed->shortOfTarget;
    ASSERT_TRUE(shortfall.has_value());
    // Quality has gone down to its floor of 0 and, as the width check below shows, the picture has
    // been made smaller than 320 as well. Both are used up before a budget is given up as out of
    // reach.
    EXPECT_EQ(shortfall->quality, 0);
    const ProbedStream written = probeFile(at(QStringLiteral("short.mp4"))).ofType(QStringLiteral("video")).value(0);
    // The picture is landscape, 320 by 180 before scaling, so its width is the long edge.
    EXPECT_EQ(shortfall->longEdge, written.width);
    EXPECT_LT(written.width, 320);
    EXPECT_TRUE(shortfall->bitrate.has_value());
    // Missing the budget is not a failure: the file is kept although it is larger than the 5,000
    // bytes asked for.
    EXPECT_GT(missed->outputBytes, 5'000);

    const QStringList lines = log.texts(kConvert, QtDebugMsg).filter(QStringLiteral("Media target:"));
    // Filter rules hold for the whole process. They are reset before the next ASSERT, which could
    // leave the test early and keep debug output on for later tests.
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Media target: 1 attempt(s), ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" bps")));
    EXPECT_TRUE(stagingEntries(folder()).isEmpty());
}

TEST_F(MediaExecution, PlannedVideoAndAudioLandThroughTheRunner)
{
    const QString clip = put(QStringLiteral("h264_aac.mp4"), QStringLiteral("clip.mp4"));
    const QString portrait = put(QStringLiteral("phone_portrait.mov"), QStringLiteral("portrait.mov"));
    const QString song = put(QStringLiteral("audio.flac"), QStringLiteral("song.flac"));
    ConvertRecipe toWAV = mediaRecipe({InputKind::audio, InputKind::video}, "com.microsoft.waveform-audio");
    // Three recipes need three planning calls, each with its own claims. That works because the
    // outputs clip.mov, portrait.mp4 and song.wav cannot collide.
    QList<ConversionJob> jobs = planned({clip}, h264Recipe()).jobs;
    jobs += planned({portrait}, h264Recipe("public.mpeg-4")).jobs;
    jobs += planned({song}, toWAV).jobs;
    ASSERT_EQ(jobs.size(), 3);

    ConversionRunner runner(ConversionRunner::Budget{3, 60});
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, {});
    ASSERT_EQ(summary.outcomes.size(), 3);
    const std::tuple<QString, QString, QString> expected[] = {
        {at(QStringLiteral("clip.mov")), QStringLiteral("h264"), QStringLiteral("aac")},
        {at(QStringLiteral("portrait.mp4")), QStringLiteral("h264"), QStringLiteral("aac")},
        {at(QStringLiteral("song.wav")), QString(), QStringLiteral("pcm_s16le")},
    };
    // Outcomes are matched to jobs by index, so the summary has to keep the order in which the
    // jobs were handed over, whichever finishes first.
    for (int i = 0; i < 3; ++i) {
        const auto &[path, video, audio] = expected[i];
        SCOPED_TRACE(path.toStdString());
        const ConversionResult *result = summary.outcomes[i].outcome.result();
        ASSERT_NE(result, nullptr) << summary.outcomes[i].outcome.skipReason()->stableString().toStdString();
        EXPECT_EQ(result->outputs, QList<QUrl>{QUrl::fromLocalFile(path)});
        EXPECT_TRUE(readRecipeStamp(path).has_value());
        const ProbedFile probed = probeFile(path);
        // The WAV has no video stream; value(0) then gives a default stream whose codec is empty,
        // which equals the empty string in the table.
        EXPECT_EQ(probed.ofType(QStringLiteral("video")).value(0).codec, video);
        EXPECT_EQ(probed.ofType(QStringLiteral("audio")).value(0).codec, audio);
        EXPECT_EQ(result->outputBytes, QFileInfo(path).size());
    }
    // The rotation is compared with that of the source and not with a fixed number, so a re-encode
    // that lost the orientation of the phone clip would be noticed.
    EXPECT_EQ(probeFile(at(QStringLiteral("portrait.mp4"))).ofType(QStringLiteral("video")).value(0).rotation,
              probeFile(portrait).ofType(QStringLiteral("video")).value(0).rotation);
    EXPECT_TRUE(stagingEntries(folder()).isEmpty());

    // Planned again, the outputs are found converted.
    EXPECT_TRUE(planned({clip}, h264Recipe()).jobs.isEmpty());
    EXPECT_TRUE(planned({portrait}, h264Recipe("public.mpeg-4")).jobs.isEmpty());
}

TEST_F(MediaExecution, OneVideoAtATimeAndAStopLeavesNoStagingFile)
{
    QList<QString> clips;
    for (int i = 0; i < 3; ++i)
        clips.append(put(QStringLiteral("h264_aac.mp4"), QStringLiteral("clip%1.mp4").arg(i)));
    const QList<ConversionJob> jobs = planned(clips, h264Recipe()).jobs;
    ASSERT_EQ(jobs.size(), 3);

    // Progress comes from the transcode itself: one job's reports never mix with another's.
    std::mutex lock;
    QList<QUuid> reporting;
    ConversionRunner runner(ConversionRunner::Budget{3, 60});
    const auto record = [&](const ConversionRunner::FileEvent &event) {
        std::lock_guard locker(lock);
        if (const auto *progress = std::get_if<ConversionRunner::FileEvent::Progressed>(&event.value)) {
            // An ID is added only when it differs from the last one. Reports in the order A A B B
            // C C give three entries, while A B A C gives four and shows that two transcodes
            // overlapped.
            if (reporting.isEmpty() || reporting.last() != progress->id)
                reporting.append(progress->id);
        }
    };
    const RunSummary summary = runner.run(jobs, {}, QUuid::createUuid(), {}, record);
    EXPECT_EQ(reporting.size(), 3);
    // The count alone is not enough: A B A also has three entries although one job never reported.
    // Three distinct IDs rule that out.
    EXPECT_EQ(QSet<QUuid>(reporting.begin(), reporting.end()).size(), 3);
    for (const JobOutcome &outcome : summary.outcomes)
        EXPECT_NE(outcome.outcome.result(), nullptr);

    // Stopped at its first progress report, midway through the transcode.
    const QString another = put(QStringLiteral("h264_aac.mp4"), QStringLiteral("another.mp4"));
    const QList<ConversionJob> more = planned({another}, h264Recipe()).jobs;
    ASSERT_EQ(more.size(), 1);
    std::stop_source stop;
    std::atomic<int> reports{0};
    ConversionRunner stopping(ConversionRunner::Budget{1, 60});
    const RunSummary stopped = stopping.run(more, {}, QUuid::createUuid(), {}, [&](const ConversionRunner::FileEvent &event) {
        // Other events are not counted, because the type is tested before the increment. The
        // counter is atomic, and only the report that takes it to 1 asks for the stop.
        if (std::holds_alternative<ConversionRunner::FileEvent::Progressed>(event.value) && ++reports == 1)
            stop.request_stop();
    }, stop.get_token());
    EXPECT_TRUE(stopped.cancelled);
    ASSERT_EQ(stopped.outcomes.size(), 1);
    EXPECT_EQ(stopped.outcomes[0].outcome, ConversionOutcome::skipped(SkipReason::cancelled()));
    // Waits for work still winding down after the stop. Without this the checks below could look
    // at the folder and the gate too early.
    ASSERT_TRUE(ConversionRunner::waitForAllWork(Testing::kStateWaitMs));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("another.mov"))));
    EXPECT_TRUE(stagingEntries(folder()).isEmpty());
    // The gate is shared by the whole process, so a slot kept by the cancelled job would hold up
    // later videos, in other tests too.
    EXPECT_EQ(freeSlots(KindGate::shared(), InputKind::video), 1);
}

// Runs every fitting pair of fixture and road twice, first with the cut file and then with the
// whole one. A cut source must be reported as corrupt and stay untouched; a whole one must be
// replaced by an output of the same length.
TEST_F(MediaExecution, DamagedSourcesFailOnEveryRoadAndWholeOnesKeepTheirLength)
{
    using Mode = VideoPlan::Mode;
    using Audio = VideoPlan::Audio;
    const UTType mov = *UTType::fromIdentifier(QStringLiteral("com.apple.quicktime-movie"));
    const UTType flac = *UTType::fromIdentifier(QStringLiteral("org.xiph.flac"));
    struct Road
    {
        // More than a label for traces: the loop compares it with "sound copied" to skip a pair,
        // so renaming that road means changing the comparison too.
        const char *what;
        VideoPlan plan;
        const char *extension;
        UTType type;
        bool needsVideo;
    };
    const Road roads[] = {
        // ProRes: an output larger than its source in the same format is kept.
        {"re-encode", {Mode::reencode({QStringLiteral("apcn"), 64, 36, std::nullopt, false, {}}), Audio::reencode(64),
                       mov.identifier(), {}}, "mov", mov, true},
        {"stream copy", {Mode::passthrough(), Audio::passthrough(), QStringLiteral("public.mpeg-4"), {}}, "mp4",
         Tamble::Testing::knownType("public.mpeg-4"), true},
        // Sound alone as WAV: never the format of the sources, so never discarded as larger.
        {"sound only", {Mode::audioOnly(), Audio::reencode(0), QStringLiteral("com.microsoft.waveform-audio"), {}},
         "wav", Tamble::Testing::knownType("com.microsoft.waveform-audio"), false},
        {"sound copied", {Mode::audioOnly(), Audio::passthrough(), QStringLiteral("com.apple.m4a-audio"), {}}, "m4a",
         Tamble::Testing::knownType("com.apple.m4a-audio"), false},
        {"FLAC", {Mode::audioOnly(), Audio::reencode(0), flac.identifier(), {}}, "flac", flac, false},
    };
    // Runs parallel to the extensions below, and the order matters: the first two entries are the
    // ones with a picture, and index 3 is the FLAC file that the loop treats specially.
    const char *const fixtures[] = {"ten_seconds", "clip", "tone", "audio"};
    const char *const extensions[] = {"mp4", "mov", "m4a", "flac"};

    // Per-stream lengths as ffprobe reads them, by stream type.
    const auto lengths = [](const QString &path) {
        QMap<QString, double> seconds;
        for (const QJsonValue &stream : ffprobe(path, {QStringLiteral("-show_streams")})[u"streams"].toArray()) {
            const QString type = stream[u"codec_type"].toString();
            // Only the first stream of each type counts; later ones of the same type are ignored.
            if ((type == u"video" || type == u"audio") && !seconds.contains(type))
                seconds.insert(type, jsonNumber(stream[u"duration"]));
        }
        return seconds;
    };

    int n = 0;
    // The two movies take all five roads, the tone three and the FLAC file two, which makes 15
    // pairs and 30 jobs.
    for (int f = 0; f < 4; ++f) {
        for (const Road &road : roads) {
            const bool video = f < 2;
            if (road.needsVideo && !video)
                continue;
            // The sound of a FLAC file is never copied into an M4A.
            if (f == 3 && std::string_view(road.what) == "sound copied")
                continue;
            for (const bool cut : {true, false}) {
                // For the first fixture this gives ten_seconds_cut.mp4 and then ten_seconds.mp4.
                const QString fixture = QStringLiteral("%1%2.%3")
                                            .arg(QString::fromLatin1(fixtures[f]), cut ? QStringLiteral("_cut") : QString(),
                                                 QString::fromLatin1(extensions[f]));
                SCOPED_TRACE(fixture.toStdString() + " through " + road.what);
                const QString source = put(fixture, QStringLiteral("source%1.%2").arg(n).arg(QString::fromLatin1(extensions[f])));
                const QByteArray original = readFile(source);
                // The counter moves on only after both names are made, so source0 belongs to out0
                // and no name is used twice in the shared folder.
                const QString output = at(QStringLiteral("out%1.%2").arg(n++).arg(QString::fromLatin1(road.extension)));
                ConversionJob j = job(source, road.plan, output, road.type);
                // A recipe that replaces originals: a failure must leave the original in place.
                j.recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
                // Set by hand, as no planner runs here to derive it from the conflict rule. The
                // source is then removed only after a success, which the two branches below check
                // from both sides.
                j.output.trashesSource = true;
                ConversionRunner runner(ConversionRunner::Budget{1, 60});
                const RunSummary summary = runner.run({j}, {}, QUuid::createUuid(), {}, {});
                ASSERT_EQ(summary.outcomes.size(), 1);
                const ConversionOutcome &outcome = summary.outcomes[0].outcome;
                if (cut) {
                    EXPECT_EQ(outcome, ConversionOutcome::skipped(SkipReason::corruptSource()));
                    EXPECT_FALSE(QFileInfo::exists(output));
                    // Compared byte for byte, so a source that was still there but had been
                    // altered would fail as well.
                    EXPECT_EQ(readFile(source), original);
                    continue;
                }
                ASSERT_NE(outcome.result(), nullptr) << outcome.skipReason()->stableString().toStdString();
                EXPECT_FALSE(QFileInfo::exists(source)); // replaced: the original went to the Trash
                const QMap<QString, double> written = lengths(output);
                // Read from the fixture, because the working copy has been moved away by now.
                const QMap<QString, double> expected = lengths(fixturePath(QStringLiteral("media/") + fixture));
                ASSERT_FALSE(written.isEmpty());
                // Walks the streams that were written, not those of the source, so a road that
                // leaves out the picture is not blamed for its absence.
                for (auto it = written.cbegin(); it != written.cend(); ++it) {
                    SCOPED_TRACE(it.key().toStdString());
                    // A written stream that the fixture lacks is compared with 0 and fails. The
                    // tolerance of 0.11 seconds leaves room for frame and packet boundaries, not
                    // for a truncated output.
                    EXPECT_NEAR(it.value(), expected.value(it.key()), 0.11);
                }
            }
        }
    }
    // Checked once after all jobs, so it covers the failed conversions as well as the finished
    // ones.
    EXPECT_TRUE(stagingEntries(folder()).isEmpty());
}
