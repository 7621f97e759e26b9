#include "engine/conversion_executor.h"

#include "engine/recipe_stamp.h"
#include "engine/replacement_ledger.h"
#include "engine/run_summary.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/trash.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "support/engine_jobs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;
using Executor = ConversionExecutor;

namespace {

Executor::WrittenOutput writtenBytes(qint64 bytes)
{
    Executor::WrittenOutput written;
    written.byteCount = bytes;
    return written;
}

// Gives each test its own folder and leaves no Trash behind. The tests that replace originals
// count Trash entries exactly, so anything left over from an earlier test would make them fail.
class ConversionExecutorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path();
    }
    void TearDown() override
    {
        // This removes only a plain file, such as the one breakTrash leaves; an ordinary Trash
        // folder is left for the next line. Both calls are needed because a test can end in either
        // state.
        QFile::remove(Trash::homeTrash()); // a test that broke the Trash on purpose
        QDir(Trash::homeTrash()).removeRecursively();
    }

    // Places a fixture in the test folder under a new name. QFile::copy does not overwrite, so the
    // name must be free; the permissions are set because the copy takes over those of the fixture,
    // which may be read-only.
    QString copyFixture(const QString &fixture, const QString &name)
    {
        const QString path = folder + u'/' + name;
        QFile::copy(fixturePath(fixture), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    QString path(const QString &name) const { return folder + u'/' + name; }

    // A pipeline stand-in that stages a copy of a real image, reports what the test says, and
    // first runs `during` (to change the disk while the job runs).
    static Executor::PipelineStep stagingCopy(const QString &fixture, Executor::WrittenOutput report,
                                              std::function<void(const QString &)> during = {})
    {
        // The step is stored in an executor and runs after this function has returned, so it
        // captures its arguments by value. Whatever the `during` callback itself captures by
        // reference must still be alive when execute is called.
        return [fixture, report, during](const ConversionJob &, const SourceFile &, const QString &staging,
                                         const Executor::ProgressCallback &,
                                         std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
            QFile::copy(fixturePath(fixture), staging);
            if (during)
                during(staging);
            Executor::WrittenOutput written = report;
            // A count of zero stands for the real size of the staged file, measured after `during`
            // has run. A zero-byte report therefore cannot be made through this helper, and the
            // test for empty output writes its own step.
            if (written.byteCount == 0)
                written.byteCount = QFileInfo(staging).size();
            return written;
        };
    }

    // Both listings are also empty when the Trash folder does not exist, so a test may call them
    // without anything having been trashed.
    QStringList trashedNames() const { return QDir(Trash::homeTrash() + QStringLiteral("/files")).entryList(QDir::Files); }
    QStringList trashInfos() const { return QDir(Trash::homeTrash() + QStringLiteral("/info")).entryList(QDir::Files); }

    // Makes the Trash unusable by putting a plain file where its folder belongs, so no folder can
    // be created beneath that path. The parent is created first because opening a file does not
    // create missing folders. A failed assertion here leaves only this helper, and the calling
    // test goes on.
    void breakTrash() const
    {
        QDir(Trash::homeTrash()).removeRecursively();
        QDir().mkpath(QFileInfo(Trash::homeTrash()).path());
        QFile blocker(Trash::homeTrash());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    QString folder;

private:
    // Created under the home directory and not in the system's temporary folder, because the tests
    // look for trashed originals only in the home Trash. Under the freedesktop rules a file on
    // another file system may go to a trash folder there instead.
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/executor-XXXXXX")};
};

} // namespace

TEST_F(ConversionExecutorTest, ConvertsThroughAHiddenStagingFileAndStampsAndDatesTheOutput)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    // The 789 milliseconds matter: an output whose date was cut to whole seconds would read
    // 4:05:06.000 and fail the comparison below.
    const QDateTime old = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 789));
    ASSERT_TRUE(Testing::setModified(source, old));
    ConvertRecipe recipe = imageRecipe(UTType::png());
    recipe.preserveFileDates = true;
    const ConversionJob job = imageJob(source, recipe, path(QStringLiteral("photo.png")), UTType::png());

    const auto outcome = Executor().execute(job, {});
    ASSERT_TRUE(outcome.has_value());
    const ConversionResult *result = outcome->result();
    ASSERT_TRUE(result);
    const QString output = path(QStringLiteral("photo.png"));
    EXPECT_EQ(result->outputs, QList<QUrl>{QUrl::fromLocalFile(output)});
    EXPECT_EQ(result->sourceBytes, QFileInfo(source).size());
    EXPECT_EQ(result->outputBytes, QFileInfo(output).size());
    EXPECT_FALSE(result->renamed);
    EXPECT_TRUE(result->trashed.isEmpty());
    EXPECT_EQ(QImageReader(output).format(), QByteArray("png"));
    // The expected stamp is worked out again from the recipe and the source path, so the test
    // follows changes to the stamp's format and checks only that the output carries the stamp of
    // this recipe and source.
    EXPECT_EQ(readRecipeStamp(output), recipeStamp(*recipeStampJson(recipe), source));
    EXPECT_EQ(QFileInfo(output).lastModified(), old);
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(source));
}

// A source's dates are read by its name's bytes: one that is not UTF-8 has them as a UTF-8 name does.
TEST_F(ConversionExecutorTest, TheDatesOfASourceWhoseNameIsNotUTF8AreRead)
{
    const QString plain = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("plain.jpg"));
    // In UTF-8 the byte e9 opens a three-byte sequence, and the dot after it cannot continue one,
    // so the name is invalid UTF-8. It is built as raw bytes because an ordinary QString
    // conversion would not produce it.
    const QByteArray odd = QFile::encodeName(folder) + "/caf\xe9.jpg";
    ASSERT_EQ(::link(QFile::encodeName(plain).constData(), odd.constData()), 0); // the same file, its dates too
    const QDateTime old = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 789));
    ASSERT_TRUE(Testing::setModified(plain, old));

    const auto dates = Executor::readFileDates(FileName::decode(odd));
    ASSERT_TRUE(dates.has_value());
    ASSERT_TRUE(dates->modified.has_value());
    // The date comes back as seconds and nanoseconds and is brought to milliseconds for Qt. Here
    // 789000000 nanoseconds divided by 1000000 gives 789, which is added to the seconds times
    // 1000.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(dates->modified->seconds * 1000 + dates->modified->nanoseconds / 1000000), old);
    // Born when the file system keeps birth times, as Qt reads them for the UTF-8 name.
    const QDateTime born = QFileInfo(plain).birthTime();
    EXPECT_EQ(dates->created.has_value(), born.isValid());
    if (born.isValid() && dates->created) {
        EXPECT_EQ(*dates->created, born);
    }
    ::unlink(odd.constData()); // Qt's own removal cannot name it
}

TEST_F(ConversionExecutorTest, NamesTakenSincePlanningOrDuringTheJobGetTheNextFreeName)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    // The output name is fixed here, while photo.png is still free. Both runs below use this same
    // job, so each of them meets a folder that has changed since it was planned.
    const ConversionJob job = imageJob(source, imageRecipe(UTType::png()), path(QStringLiteral("photo.png")), UTType::png());

    // Taken after planning: placed at the next name at once.
    QFile::copy(fixturePath(QStringLiteral("images/alpha.png")), path(QStringLiteral("photo.png")));
    const auto first = Executor().execute(job, {});
    ASSERT_TRUE(first.has_value() && first->result());
    EXPECT_EQ(first->result()->outputs.front().toLocalFile(), path(QStringLiteral("photo 2.png")));
    EXPECT_TRUE(first->result()->renamed);

    // Taken while the job ran: the move takes the name after it and leaves the newcomer alone.
    const QString intruder = path(QStringLiteral("photo 3.png"));
    // At this point photo.png and "photo 2.png" exist, so "photo 3.png" is the next free name. The
    // callback fills it while the pipeline step runs, which leaves "photo 4.png" for the output.
    const Executor racing(stagingCopy(QStringLiteral("images/alpha.png"), {}, [&](const QString &) {
        QFile::copy(fixturePath(QStringLiteral("images/deep16.png")), intruder);
    }));
    const auto second = racing.execute(job, {});
    ASSERT_TRUE(second.has_value() && second->result());
    EXPECT_EQ(second->result()->outputs.front().toLocalFile(), path(QStringLiteral("photo 4.png")));
    EXPECT_TRUE(second->result()->renamed);
    // Comparing the bytes shows that the newcomer was not overwritten; checking that a file of
    // that name exists would not tell the two apart.
    EXPECT_EQ(readFile(intruder), readFile(fixturePath(QStringLiteral("images/deep16.png"))));
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
}

// Each case ends a job at a different point and must leave the folder as it was. The job replaces
// its source in place, so a mistake in the order of steps would show up as a changed or trashed
// original.
TEST_F(ConversionExecutorTest, EveryFailedOrStoppedJobRemovesItsStagingFileAndChangesNothing)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QByteArray original = readFile(source);
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionJob job = imageJob(source, recipe, source, UTType::jpeg());
    ASSERT_TRUE(job.output.writesInPlace);

    using Step = Executor::PipelineStep;
    // Stages a complete file before it reports the error, so that there is something for the
    // executor to clean up.
    const Step failing = [](const ConversionJob &, const SourceFile &, const QString &staging,
                            const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        QFile::copy(fixturePath(QStringLiteral("engine/photo.jpg")), staging);
        return std::unexpected(ImagePipeline::Failure::encodeFailed);
    };
    const Step empty = [](const ConversionJob &, const SourceFile &, const QString &staging,
                          const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        QFile(staging).open(QIODevice::WriteOnly);
        return Executor::WrittenOutput{};
    };
    // Reports a size that is not zero, so the size alone cannot give the output away and the
    // executor has to find that the content is not an image.
    const Step notAnImage = [](const ConversionJob &, const SourceFile &, const QString &staging,
                               const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        QFile::copy(fixturePath(QStringLiteral("intake/notes.txt")), staging);
        return writtenBytes(27);
    };
    std::stop_source stop;
    // Asks for the stop only after staging its file, then returns success. The executor must look
    // at the stop token itself once the step is done, since the step's own result gives no sign of
    // it.
    const Step stopped = [&stop](const ConversionJob &, const SourceFile &, const QString &staging,
                                 const Executor::ProgressCallback &, std::stop_token) -> Executor::Result<Executor::WrittenOutput> {
        QFile::copy(fixturePath(QStringLiteral("engine/photo.jpg")), staging);
        stop.request_stop();
        return writtenBytes(100);
    };
    const Step fine = stagingCopy(QStringLiteral("engine/photo.jpg"), writtenBytes(100));

    struct Case
    {
        const char *what;
        Step step;
        std::stop_token stop;
        // Asked before the job may finish; an answer of false ends it as a cancellation even
        // though the pipeline succeeded.
        Executor::MayFinish mayFinish;
        bool cancelled;
    };
    // Only the stopped case receives the token of `stop`. That source stays stopped once
    // requested, so the case after it uses an empty token to be judged by its own cause.
    const Case cases[] = {
        {"pipeline failure", failing, {}, {}, false},
        {"empty output", empty, {}, {}, false},
        {"output of the wrong kind", notAnImage, {}, {}, false},
        {"stopped during the pipeline", stopped, stop.get_token(), {}, true},
        {"answer already given", fine, {}, [] { return false; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = Executor(c.step).execute(job, {}, c.stop, c.mayFinish);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().isCancellation(), c.cancelled);
        // The whole tree is compared, so a leftover staging file and an output placed under
        // another name are both caught.
        EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
        EXPECT_EQ(readFile(source), original);
        EXPECT_TRUE(trashedNames().isEmpty());
    }
    // The table only tells cancellations from failures. This run also pins down which failure an
    // empty output gives.
    const auto empty1 = Executor(empty).execute(job, {});
    ASSERT_FALSE(empty1.has_value());
    EXPECT_TRUE(std::holds_alternative<Executor::Failure>(empty1.error().value));
    EXPECT_EQ(std::get<Executor::Failure>(empty1.error().value), Executor::Failure::verificationFailed());
}

TEST_F(ConversionExecutorTest, AMissedBudgetIsAShortfallOrThrownAwayWhenNothingIsSaved)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.quality = ConvertRecipe::Quality::targetBytes(1000);
    const ConversionJob job = imageJob(source, recipe, path(QStringLiteral("small.jpg")), UTType::jpeg());
    const qint64 sourceBytes = job.sources.front().byteSize;

    // The staged file is a full copy of the source in both runs, and only the reported size
    // differs. Half the source's size still misses the 1000-byte target but saves something, so
    // the output is kept and 35 and 249 come back in its shortfall.
    Executor::WrittenOutput halved{sourceBytes / 2, false, {}, 35, 249, std::nullopt, std::nullopt};
    const auto shortfall = Executor(stagingCopy(QStringLiteral("engine/photo.jpg"), halved)).execute(job, {});
    ASSERT_TRUE(shortfall.has_value() && shortfall->result());
    EXPECT_EQ(shortfall->result()->shortOfTarget, (ConversionResult::ShortOfTarget{35, 249, std::nullopt}));

    // A report equal to the source's size already counts as saving nothing, so the output is
    // dropped and the job is skipped.
    Executor::WrittenOutput asLarge{sourceBytes, false, {}, 35, 249, std::nullopt, std::nullopt};
    const auto unreachable = Executor(stagingCopy(QStringLiteral("engine/photo.jpg"), asLarge)).execute(job, {});
    ASSERT_TRUE(unreachable.has_value());
    EXPECT_EQ(*unreachable, ConversionOutcome::skipped(SkipReason::targetUnreachable()));
    EXPECT_TRUE(stagingEntries(folder).isEmpty());
    // The first run left small.jpg in place, so an output wrongly kept by the second run would
    // have landed under this name.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("small 2.jpg"))));

    // A source within its share of a batch budget is kept as it is, not failed.
    ConversionJob fitting = job;
    // The source is exactly as large as its budget, which still counts as fitting. With the same
    // report as the run before, the skip reason changes from an unreachable target to a source
    // that is small enough.
    fitting.targetBytes = sourceBytes;
    const auto kept = Executor(stagingCopy(QStringLiteral("engine/photo.jpg"), asLarge)).execute(fitting, {});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, ConversionOutcome::skipped(SkipReason::alreadySmallEnough()));
}

// Uses the real pipeline, because the answer depends on the metadata in the source. At quality 100
// the new JPEG is no smaller than the source, so it is kept only when it removes a location that
// is really there.
TEST_F(ConversionExecutorTest, ALargerOutputOfTheSameFormatIsDiscardedUnlessItDropsALocation)
{
    const QString plain = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("plain.jpg"));
    const QString located = copyFixture(QStringLiteral("engine/located.jpg"), QStringLiteral("located.jpg"));
    struct Case
    {
        const char *what;
        QString source;
        ConvertRecipe::Metadata metadata;
        bool converted;
    };
    const Case cases[] = {
        {"keeps everything", located, ConvertRecipe::Metadata::keepAll, false},
        {"strips a location the source has", located, ConvertRecipe::Metadata::stripLocation, true},
        {"strips a location the source lacks", plain, ConvertRecipe::Metadata::stripLocation, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConvertRecipe recipe = imageRecipe(UTType::jpeg());
        recipe.quality = ConvertRecipe::Quality::manual(100);
        recipe.metadata = c.metadata;
        const ConversionJob job = imageJob(c.source, recipe, path(QStringLiteral("out.jpg")), UTType::jpeg());
        const auto outcome = Executor().execute(job, {});
        ASSERT_TRUE(outcome.has_value());
        if (c.converted) {
            ASSERT_TRUE(outcome->result());
            EXPECT_GE(outcome->result()->outputBytes, outcome->result()->sourceBytes);
            // Frees out.jpg again, so the next case starts from the same folder.
            QFile::remove(outcome->result()->outputs.front().toLocalFile());
        } else {
            EXPECT_EQ(*outcome, ConversionOutcome::skipped(SkipReason::alreadySmallEnough()));
        }
        EXPECT_TRUE(stagingEntries(folder).isEmpty());
    }
    EXPECT_TRUE(Executor::hasLocationMetadata(located, InputKind::image));
    EXPECT_FALSE(Executor::hasLocationMetadata(plain, InputKind::image));
}

// Asks the discard rule directly, without running a job. The file /in/a is not created by this
// test; the cases differ only in the fields of the job.
TEST(ConversionExecutor, KeepsLargerOutputsThatChangeFormatMergeOrCarryUntouchedMedia)
{
    // Source type and container are passed separately, but each call gives the same value for
    // both, so a kept output cannot be explained by a change of format. The metadata is kept whole
    // to leave out the location exception.
    auto mediaJob = [](const char *sourceType, const char *container, VideoPlan::Mode mode, VideoPlan::Audio audio) {
        ConversionJob job;
        job.kind = InputKind::audio;
        const UTType type = *UTType::fromIdentifier(QString::fromLatin1(sourceType));
        job.sources = {SourceFile{QUrl::fromLocalFile(QStringLiteral("/in/a")), type, InputKind::audio, 10, std::nullopt}};
        job.recipe.metadata = ConvertRecipe::Metadata::keepAll;
        job.videoPlan = VideoPlan{std::move(mode), std::move(audio), QString::fromLatin1(container), {}};
        return job;
    };
    const SourceFile any{QUrl::fromLocalFile(QStringLiteral("/in/a")), UTType::data(), InputKind::audio, 10, std::nullopt};
    EXPECT_FALSE(Executor::shouldDiscardLargerOutput(
        mediaJob("com.microsoft.waveform-audio", "com.microsoft.waveform-audio", VideoPlan::Mode::audioOnly(),
                 VideoPlan::Audio::passthrough()),
        any))
        << "a WAV passthrough";
    EXPECT_FALSE(Executor::shouldDiscardLargerOutput(
        mediaJob("com.microsoft.waveform-audio", "com.microsoft.waveform-audio", VideoPlan::Mode::audioOnly(),
                 VideoPlan::Audio::reencode(128)),
        any))
        << "linear sound containers are never discarded";
    // The contrast to the cases around it: lossy sound encoded again into its own container gains
    // nothing from a larger file, so this is the one that is discarded.
    EXPECT_TRUE(Executor::shouldDiscardLargerOutput(
        mediaJob("com.apple.m4a-audio", "com.apple.m4a-audio", VideoPlan::Mode::audioOnly(), VideoPlan::Audio::reencode(128)),
        any))
        << "an AAC re-encode into the same container";

    ConversionJob prores = mediaJob("com.apple.quicktime-movie", "com.apple.quicktime-movie",
                                    VideoPlan::Mode::reencode({QStringLiteral("apcn"), 1920, 1080, {}, false, {}}),
                                    VideoPlan::Audio::passthrough());
    // The helper builds sound jobs, so the kind and the source's codec are filled in by hand. The
    // codec equals the one in the plan, and the assertion below confirms that the format counts as
    // unchanged, so the output must be kept for another reason.
    prores.kind = InputKind::video;
    prores.mediaFacts = MediaFacts{};
    prores.mediaFacts->videoCodec = QStringLiteral("apcn");
    ASSERT_TRUE(prores.keepsSourceFormat());
    EXPECT_FALSE(Executor::shouldDiscardLargerOutput(prores, any)) << "a ProRes re-encode";

    ConversionJob merged = mediaJob("public.jpeg", "public.jpeg", VideoPlan::Mode::passthrough(), VideoPlan::Audio::drop());
    // An image job has no video plan, so the one from the helper is removed. Source and container
    // were both JPEG, which leaves the merge setting to decide.
    merged.videoPlan.reset();
    merged.kind = InputKind::image;
    merged.recipe.merge = ConvertRecipe::Merge::allIntoOnePDF;
    EXPECT_FALSE(Executor::shouldDiscardLargerOutput(merged, any)) << "a merged PDF";
}

TEST_F(ConversionExecutorTest, ReplacingInPlaceKeepsTheOriginalInTheTrashOnlyOnceTheOutputIsThere)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QByteArray original = readFile(source);
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    // The resize makes the new file easy to tell from the original, since both use the same path
    // at different times: 200 by 150 pixels at the path means the output took it.
    recipe.resize = ConvertRecipe::Resize::longEdge(200);
    const ConversionJob job = imageJob(source, recipe, source, UTType::jpeg());

    const auto outcome = Executor().execute(job, {});
    ASSERT_TRUE(outcome.has_value() && outcome->result());
    const ConversionResult &result = *outcome->result();
    EXPECT_EQ(result.outputs.front().toLocalFile(), source);
    EXPECT_FALSE(result.renamed);
    EXPECT_EQ(QImageReader(source).size(), QSize(200, 150));
    ASSERT_EQ(result.trashed.size(), 1);
    const QString trashed = result.trashed.front().toLocalFile();
    EXPECT_TRUE(Trash::isInTrash(trashed));
    EXPECT_EQ(readFile(trashed), original);
    // The Trash keeps a record for each file in its info folder, named after the trashed file with
    // .trashinfo added. Its Path line holds the original place percent-encoded with the slashes
    // kept, so a space would appear as %20.
    const QByteArray info = readFile(Trash::homeTrash() + QStringLiteral("/info/") + QFileInfo(trashed).fileName()
                                     + QStringLiteral(".trashinfo"));
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(source, "/"))) << info.toStdString();
}

// The move into place can still fail once the original has left its path; the original then
// comes back from the Trash instead of being lost from the folder.
TEST_F(ConversionExecutorTest, AFailedMoveAfterTheOriginalLeftPutsTheOriginalBack)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QByteArray original = readFile(source);
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionJob job = imageJob(source, recipe, source, UTType::jpeg());

    // Filled in by the pipeline step and used by the finish callback below. That callback returns
    // the result of the removal, which is true, so the job goes on to the move; false would end it
    // as a cancellation and the test would not reach the failure it is after.
    QString staged;
    const Executor executor(stagingCopy(QStringLiteral("images/orientation6_gps.jpg"), writtenBytes(100),
                                        [&](const QString &staging) { staged = staging; }));
    // The staged file vanishes just before the finish, so the move fails with "no such file".
    const auto outcome = executor.execute(job, {}, {}, [&] { return QFile::remove(staged); });
    ASSERT_FALSE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<Executor::Failure>(outcome.error().value));
    EXPECT_TRUE(std::holds_alternative<Executor::Failure::WriteFailed>(std::get<Executor::Failure>(outcome.error().value).value));
    EXPECT_EQ(readFile(source), original);
    EXPECT_TRUE(trashedNames().isEmpty());
    // The record has to go along with the file, or the Trash would list an original that is back
    // in its folder.
    EXPECT_TRUE(trashInfos().isEmpty());
}

// With a new name the output does not need the original's path, so it is moved first and the
// original is trashed afterwards. A Trash that fails then costs only the replacement: both files
// stay and the note says so.
TEST_F(ConversionExecutorTest, ReplacingUnderAnotherNameTrashesAfterTheMoveAndSurvivesAnUnusableTrash)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    ConvertRecipe recipe = imageRecipe(UTType::png());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionJob job = imageJob(source, recipe, path(QStringLiteral("photo.png")), UTType::png());
    Executor::WrittenOutput noted;
    noted.note = SkipReason::gifShortened(10);
    const Executor executor(stagingCopy(QStringLiteral("images/alpha.png"), noted));

    const auto trashedOK = executor.execute(job, {});
    ASSERT_TRUE(trashedOK.has_value() && trashedOK->result());
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(trashedOK->result()->trashed.size(), 1);
    EXPECT_EQ(trashedOK->result()->note, SkipReason::gifShortened(10)) << "the pipeline's note survives";

    // The first run trashed the source and created photo.png. Both are reset so the same job can
    // run again with its planned name free.
    copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    QFile::remove(path(QStringLiteral("photo.png")));
    breakTrash();
    const auto kept = executor.execute(job, {});
    ASSERT_TRUE(kept.has_value() && kept->result());
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("photo.png"))));
    EXPECT_TRUE(kept->result()->trashed.isEmpty());
    // A result has room for one note, and the news that the original was kept takes the place of
    // the pipeline's note about the GIF.
    EXPECT_EQ(kept->result()->note, SkipReason::originalNotReplaced());

    // In place with the Trash unusable: the output goes beside the original under a free name.
    const ConversionJob inPlace = imageJob(source, imageRecipe(UTType::jpeg()), source, UTType::jpeg());
    // The job was built from a recipe that does not replace, so the conflict setting and both
    // output flags are set by hand and must agree with each other.
    ConversionJob replacing = inPlace;
    replacing.recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    replacing.output.trashesSource = true;
    replacing.output.writesInPlace = true;
    const QByteArray original = readFile(source);
    const auto beside = Executor(stagingCopy(QStringLiteral("images/orientation6_gps.jpg"), writtenBytes(100))).execute(replacing, {});
    ASSERT_TRUE(beside.has_value() && beside->result());
    EXPECT_EQ(beside->result()->outputs.front().toLocalFile(), path(QStringLiteral("photo 2.jpg")));
    EXPECT_TRUE(beside->result()->renamed);
    EXPECT_EQ(beside->result()->note, SkipReason::originalNotReplaced());
    EXPECT_EQ(readFile(source), original);
}

// A job that replaces its original notes in the store, before either file moves, where the
// original goes in the Trash and where the output stands; the job's record takes the note away.
// Where no note can be written, the original stays where it is.
TEST_F(ConversionExecutorTest, AReplacedOriginalIsNotedBeforeItMovesUntilTheJobIsRecorded)
{
    const QString storeFile = path(QStringLiteral("store/tamble.sqlite"));
    PersistenceController store(false, storeFile);
    // The ledger opens the store by its file path while this test reads it through the
    // controller's database. With an in-memory store the two would not see the same notes.
    ASSERT_FALSE(store.usingInMemoryFallback());
    ConversionHistory history(&store.container().mainContext());
    QSqlDatabase database = store.container().mainContext().database();
    const QUuid batch = QUuid::createUuid();

    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    const QByteArray original = readFile(source);
    ConvertRecipe recipe = imageRecipe(UTType::jpeg());
    recipe.conflict = ConvertRecipe::Conflict::replaceOriginal;
    const ConversionJob job = imageJob(source, recipe, source, UTType::jpeg());
    Executor noting(stagingCopy(QStringLiteral("images/orientation6_gps.jpg"), writtenBytes(100)));
    // The ledger is attached before execute, and it carries the same batch that recordFinished
    // receives below.
    noting.notingReplacementsIn(std::make_shared<const ReplacementLedger>(storeFile, batch, QStringLiteral("Run")));
    const auto outcome = noting.execute(job, {});
    ASSERT_TRUE(outcome.has_value() && outcome->result());
    const ConversionResult &result = *outcome->result();
    ASSERT_EQ(result.trashed.size(), 1);

    // Read after the job has finished but before it is recorded: the note must outlast the
    // execution itself.
    const auto notes = ReplacementNotes::entries(database);
    ASSERT_TRUE(notes.has_value() && notes->size() == 1);
    const ReplacementNotes::Entry &entry = notes->first();
    EXPECT_EQ(entry.batchID, batch);
    EXPECT_EQ(entry.jobID, job.id);
    EXPECT_EQ(entry.sourcePath, source);
    EXPECT_EQ(entry.outputPath, source);
    EXPECT_EQ(entry.trashedPath, result.trashed.front().toLocalFile());
    // The note was written before the output moved, yet its inode matches the file now at the
    // path, because a rename within one file system keeps the inode.
    struct stat placed {};
    ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &placed), 0);
    EXPECT_EQ(entry.outputInode, qint64(placed.st_ino)) << "the output is known by its file";
    EXPECT_EQ(readFile(entry.trashedPath), original);

    history.recordFinished(JobOutcome{job, *outcome}, batch, QStringLiteral("Run"));
    // Lets the history's writes finish before the notes are read again; otherwise the old note
    // could still be seen.
    store.container().mainContext().settleWrites();
    // If the read fails, the fallback is a list holding the old entry, so an error fails this
    // check and does not pass for an empty store.
    EXPECT_TRUE(ReplacementNotes::entries(database).value_or(QList<ReplacementNotes::Entry>{entry}).isEmpty())
        << "the record takes the note with it";

    // A store that cannot be written: nothing is noted, so the original stays and the output goes
    // beside it.
    QDir(Trash::homeTrash()).removeRecursively();
    const QString other = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("other.jpg"));
    Executor unnoted(stagingCopy(QStringLiteral("images/orientation6_gps.jpg"), writtenBytes(100)));
    // The ledger points into a folder that does not exist, so its store cannot be opened for
    // writing.
    unnoted.notingReplacementsIn(
        std::make_shared<const ReplacementLedger>(path(QStringLiteral("no-such-folder/tamble.sqlite")), batch, QString()));
    const auto kept = unnoted.execute(imageJob(other, recipe, other, UTType::jpeg()), {});
    ASSERT_TRUE(kept.has_value() && kept->result());
    EXPECT_EQ(readFile(other), original);
    EXPECT_EQ(kept->result()->outputs.front().toLocalFile(), path(QStringLiteral("other 2.jpg")));
    EXPECT_TRUE(kept->result()->trashed.isEmpty());
    EXPECT_EQ(kept->result()->note, SkipReason::originalNotReplaced());
    // The Trash was emptied before this job, so any record found here would come from the claim
    // made for other.jpg.
    EXPECT_TRUE(trashInfos().isEmpty()) << "its claim in the Trash is dropped";
}

// The default executor converts images but has no step for video or sound. Such jobs, and jobs
// without sources, must give a definite failure and write nothing.
TEST_F(ConversionExecutorTest, JobsWithoutAPipelineFailCleanly)
{
    const QString source = copyFixture(QStringLiteral("engine/photo.jpg"), QStringLiteral("photo.jpg"));
    ConversionJob job = imageJob(source, imageRecipe(UTType::png()), path(QStringLiteral("out.png")), UTType::png());

    ConversionJob none = job;
    none.sources.clear();
    const auto noSources = Executor().execute(none, {});
    ASSERT_FALSE(noSources.has_value());
    EXPECT_EQ(std::get<Executor::Failure>(noSources.error().value), Executor::Failure::unreadableSource());

    struct Case
    {
        const char *what;
        InputKind kind;
        UTType outputType;
        ConvertRecipe::Merge merge;
        InputKind reported;
    };
    const Case cases[] = {
        {"video", InputKind::video, Tamble::Testing::knownType("public.mpeg-4"), ConvertRecipe::Merge::perFile, InputKind::video},
        {"audio", InputKind::audio, Tamble::Testing::knownType("com.apple.m4a-audio"), ConvertRecipe::Merge::perFile, InputKind::audio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the kind, output type and merge setting change while the source stays a JPEG, so
        // the failure must follow from what the job says and not from the file's content.
        ConversionJob other = job;
        other.kind = c.kind;
        other.outputType = c.outputType;
        other.recipe.merge = c.merge;
        const auto outcome = Executor().execute(other, {});
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(std::get<Executor::Failure>(outcome.error().value), Executor::Failure::noPipelineForKind(c.reported));
        EXPECT_EQ(treeEntries(folder), QStringList{QStringLiteral("photo.jpg")});
    }
}
