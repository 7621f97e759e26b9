// The command-line action: files converted with one preset on a private queue.
#include "queue_test_support.h"

#include "platform/localization.h"
#include "platform/localized_count.h"
#include "queue/convert_files_action.h"
#include "queue/running_batch_lock.h"

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

// Adds to the queue fixture what these tests share: a completed onboarding flag, without which the
// action answers notReady, and a helper that turns the action's callback into a return value.
class ConvertFiles : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        defaults().set(QStringLiteral("tamble.onboardingCompleted"), true);
    }

    // Runs a new action for each call on the fixture's shared store, history and defaults, so a
    // later call in the same test meets what an earlier one left behind. The optional stays empty
    // until the callback fires, which is what the wait watches for.
    ConvertFilesAction::Result perform(const QList<QUrl> &files, const QUuid &presetID)
    {
        ConvertFilesAction action(&store(), &history(), &defaults());
        std::optional<ConvertFilesAction::Result> result;
        action.perform(files, presetID, [&](ConvertFilesAction::Result r) { result = std::move(r); });
        // Running out of this wait is reported with the action's own timedOut error, so a test
        // that sees that error from here cannot tell the two apart.
        if (!waitUntil([&] { return result.has_value(); }, 30000))
            return std::unexpected(ConvertFilesError::timedOut);
        return *result;
    }

    // Limits the recipe to images, which is what makes the video and the PDF in the tests below
    // unsuitable for it.
    Preset *imagePreset()
    {
        ConvertRecipe recipe = pngRecipe();
        recipe.appliesTo = {InputKind::image};
        return addPreset(QStringLiteral("Images"), recipe);
    }
};

} // namespace

TEST_F(ConvertFiles, ConvertsTheFilesThePresetTakesAndSkipsTheRest)
{
    Preset *preset = imagePreset();
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString clip = place(QStringLiteral("intake/clip.mp4"), QStringLiteral("clip.mp4"));

    // Mixes two photos with a web address and a video. The run must still succeed, because an
    // unsuitable input is an error only when nothing suitable is left.
    const auto result = perform({url(a), QUrl(QStringLiteral("https://example.invalid/x.jpg")), url(clip), url(b)},
                                preset->id());
    ASSERT_TRUE(result.has_value()) << name(result.error()).toStdString();
    QList<QUrl> outputs = result->outputs;
    // Sorted by path because the test makes no demand on the order in which outputs are reported.
    std::sort(outputs.begin(), outputs.end(), [](const QUrl &x, const QUrl &y) { return x.path() < y.path(); });
    EXPECT_EQ(outputs, (QList<QUrl>{url(work(QStringLiteral("a.png"))), url(work(QStringLiteral("b.png")))}));
    for (const QUrl &output : result->outputs)
        EXPECT_TRUE(QFileInfo::exists(output.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("clip.png"))));
    // Two of the four inputs are left out, but the text counts a single skip.
    EXPECT_EQ(result->dialog, localizedCount("intent.convert.done_with_skips %lld %lld", 2, 2, 1));
    EXPECT_EQ(Testing::listedRuns(history()).size(), 1) << "recorded in the history like any run";
}

// One photo lies directly in the folder and one two levels down. Both must be converted from the
// folder's address alone, and the text without a skip clause shows that nothing was passed over.
TEST_F(ConvertFiles, AFolderIsScannedCompletelyBeforeThePresetApplies)
{
    Preset *preset = imagePreset();
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Album/a.jpg"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Album/deep/er/b.jpg"));
    const auto result = perform({url(work(QStringLiteral("Album")))}, preset->id());
    ASSERT_TRUE(result.has_value()) << name(result.error()).toStdString();
    EXPECT_EQ(result->outputs.size(), 2);
    EXPECT_EQ(result->dialog, localizedCount("intent.convert.done %lld", 2, 2));
}

// The cases build on each other, so their order matters: the successful run supplies the state for
// nothingToConvert, and the same photo then serves for busy and notReady. That those two errors
// win over nothingToConvert shows that they are decided first.
TEST_F(ConvertFiles, EachRefusalHasItsOwnError)
{
    Preset *preset = imagePreset();
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString pdf = place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("a.pdf"));

    // Neither a web address nor an empty one names a local file, so this ends before the preset
    // comes into question.
    EXPECT_EQ(perform({QUrl(QStringLiteral("https://example.invalid/a.jpg")), QUrl()}, preset->id()),
              std::unexpected(ConvertFilesError::noFiles));
    // Here there is a real local file, but the preset takes images alone, hence a different error
    // from the one above.
    EXPECT_EQ(perform({url(pdf)}, preset->id()), std::unexpected(ConvertFilesError::presetDoesNotApply));

    ASSERT_TRUE(perform({url(photo)}, preset->id()).has_value());
    EXPECT_EQ(perform({url(photo)}, preset->id()), std::unexpected(ConvertFilesError::nothingToConvert))
        << "the source already carries this recipe's output";

    {
        // The block limits the lifetime of the lock object, so it is gone before the onboarding
        // case below.
        RunningBatchLock windowRuns;
        ASSERT_TRUE(windowRuns.hold());
        // Built by hand rather than through perform() because the queue has to be inspected
        // afterwards, and because the result must be there as soon as the call returns, without
        // any waiting.
        ConvertFilesAction action(&store(), &history(), &defaults());
        std::optional<ConvertFilesAction::Result> result;
        action.perform({url(photo)}, preset->id(), [&](ConvertFilesAction::Result r) { result = std::move(r); });
        ASSERT_TRUE(result.has_value()) << "refused at once";
        EXPECT_EQ(*result, std::unexpected(ConvertFilesError::busy));
        ASSERT_TRUE(action.queue());
        EXPECT_TRUE(action.queue()->items().isEmpty()) << "nothing was taken in";
    }

    defaults().set(QStringLiteral("tamble.onboardingCompleted"), false);
    EXPECT_EQ(perform({url(photo)}, preset->id()), std::unexpected(ConvertFilesError::notReady));
}

// A missing image ends in the same nothingToConvert error as a photo that was converted before.
// The per-file reason is what tells them apart, so the test reads problems() and checks that the
// reason is not an "already done" one.
TEST_F(ConvertFiles, FilesThatCannotBeConvertedAreNotBlamedOnThePreset)
{
    Preset *preset = imagePreset();
    // Only the path is built; no file is placed there.
    const QUrl missing = url(work(QStringLiteral("gone.jpg")));
    ConvertFilesAction action(&store(), &history(), &defaults());
    std::optional<ConvertFilesAction::Result> result;
    action.perform({missing}, preset->id(), [&](ConvertFilesAction::Result r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::unexpected(ConvertFilesError::nothingToConvert));
    const QList<ConvertFilesAction::FileProblem> problems = action.problems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].source, missing);
    // Fatal because the next line dereferences the optional reason.
    ASSERT_TRUE(problems[0].reason);
    EXPECT_FALSE(ConvertFilesAction::isAlreadyDone(*problems[0].reason));
}

// No preset is added here and the identifier is freshly made, so it matches nothing in the store.
// The action must fall back to a default instead of refusing.
TEST_F(ConvertFiles, AnUnknownPresetConvertsWithEachGroupsDefault)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const auto result = perform({url(photo)}, QUuid::createUuid());
    ASSERT_TRUE(result.has_value()) << name(result.error()).toStdString();
    EXPECT_EQ(result->outputs.size(), 1);
}

// Forces the wait limit at once and checks three things: the error is timedOut, the callback comes
// after the stopped run has its report, and the files not converted are listed as cancelled.
TEST_F(ConvertFiles, AtItsWaitLimitStopsTheRunAndEndsOnceTheRunIsRecorded)
{
    Preset *preset = imagePreset();
    QList<QUrl> photos;
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"),
                                QStringLiteral("d.jpg"), QStringLiteral("e.jpg"), QStringLiteral("f.jpg")})
        photos.append(url(place(QStringLiteral("engine/photo.jpg"), name)));
    ConvertFilesAction action(&store(), &history(), &defaults());
    // A budget of zero polls replaces the usual minimum of 3000, so the limit is hit without a
    // long wait. Six photos give the run enough work to be still unfinished when it is stopped.
    action.pollBudgetFor = [](double) { return qint64(0); };
    std::optional<ConvertFilesAction::Result> result;
    // Has to be sampled inside the callback: looked at later, the report could have arrived in the
    // meantime and the check would pass even if the action had ended too early.
    bool recordedWhenEnded = false;
    action.perform(photos, preset->id(), [&](ConvertFilesAction::Result r) {
        result = std::move(r);
        // The queue reports a run only once the history holds it.
        recordedWhenEnded = action.queue()->phase().report() != nullptr;
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::unexpected(ConvertFilesError::timedOut));
    EXPECT_TRUE(recordedWhenEnded) << "the action ended before the stopped run was in the history";
    const RunReport *report = action.queue()->phase().report();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->cancelled);
    EXPECT_LT(report->converted, int(photos.size())) << "the run went on to the end";
    // What was left undone says so, file by file.
    const QList<ConvertFilesAction::FileProblem> problems = action.problems();
    // How many photos finish before the stop is left open, so the expected count is derived from
    // the report: with one converted, five of the six must be listed.
    EXPECT_EQ(problems.size(), photos.size() - report->converted);
    for (const auto &problem : problems)
        EXPECT_EQ(problem.reason, SkipReason::cancelled()) << problem.source.toString().toStdString();
}

TEST(ConvertFilesWaiting, WaitsThreeTimesTheCostAndAtLeastTenMinutesInFifthsOfASecond)
{
    const std::pair<double, qint64> cases[] = {{0, 3000}, {10, 3000}, {200, 3000}, {200.1, 3002}, {1000, 15000}};
    for (const auto &[cost, polls] : cases)
        EXPECT_EQ(ConvertFilesAction::pollBudget(cost), polls) << cost;
}

TEST(ConvertFilesWaiting, TheDoneTextMentionsSkipsOnlyWhenThereWereSome)
{
    RunReport report;
    report.converted = 3;
    // Checked once through the text key and once against the literal English sentence, so a
    // changed key and a changed wording both show up. The literal checks need the English texts to
    // be in use.
    EXPECT_EQ(ConvertFilesAction::doneDialog(report), localizedCount("intent.convert.done %lld", 3, 3));
    EXPECT_EQ(ConvertFilesAction::doneDialog(report), QStringLiteral("Converted 3 files."));
    report.skipped = 2;
    EXPECT_EQ(ConvertFilesAction::doneDialog(report), QStringLiteral("Converted 3 files, skipped 2."));
    // Failures are counted apart from the files left alone on purpose.
    report.failed = 1;
    // The report's skipped count includes the failed files, so the text subtracts them: 2 skipped
    // with 1 failed reads as "skipped 1" and "1 failed".
    EXPECT_EQ(ConvertFilesAction::doneDialog(report), QStringLiteral("Converted 3 files, skipped 1. 1 failed."));
    report.converted = 0;
    // The single skipped file is the failed one, so 1 minus 1 leaves nothing for the skip clause
    // and it is dropped.
    report.skipped = 1;
    EXPECT_EQ(ConvertFilesAction::doneDialog(report), QStringLiteral("Converted 0 files. 1 failed."));
}

// Fixes on which side each listed reason falls. Close neighbours are split: cancelled is no
// failure but timedOut is, and a signed PDF counts as left alone while an encrypted one counts as
// failed. A file already small enough is fine, an unreachable target is not.
TEST(ConvertFilesWaiting, FailuresAreTheReasonsOfFilesThatCouldNotConvert)
{
    for (const SkipReason &reason : {SkipReason::alreadyConverted(), SkipReason::alreadySmallEnough(),
                                     SkipReason::notThisPresetsSource(QStringLiteral("public.png")),
                                     SkipReason::unsupportedType(QStringLiteral("public.plain-text")), SkipReason::cancelled(),
                                     SkipReason::signedPDF(), SkipReason::pdfAttachments(),
                                     SkipReason::pictureTooSmall(QStringLiteral("32×8"))})
        EXPECT_FALSE(reason.isFailure()) << reason.stableString().toStdString();
    for (const SkipReason &reason : {SkipReason::corruptSource(), SkipReason::destinationUnavailable(), SkipReason::timedOut(),
                                     SkipReason::targetUnreachable(), SkipReason::ioFailure(QStringLiteral("a.jpg")),
                                     SkipReason::tooLarge(1), SkipReason::permissionDenied(), SkipReason::encryptedPDF()})
        EXPECT_TRUE(reason.isFailure()) << reason.stableString().toStdString();
}

// With zip packaging the result, the history and undo must all deal in the one archive instead of
// the pictures packed into it. The checks follow that path, from the returned output to the
// recorded run and its reversal.
TEST_F(ConvertFiles, AZipPresetReportsTheArchiveOnceItIsPackedAndRecorded)
{
    ConvertRecipe recipe = pngRecipe();
    recipe.appliesTo = {InputKind::image};
    recipe.packaging = ConvertRecipe::Packaging::zip;
    Preset *preset = addPreset(QStringLiteral("Zipped"), recipe);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));

    const auto result = perform({url(a), url(b)}, preset->id());
    ASSERT_TRUE(result.has_value()) << name(result.error()).toStdString();
    ASSERT_EQ(result->outputs.size(), 1) << "the archive stands for both outputs";
    const QString archive = result->outputs.first().toLocalFile();
    EXPECT_TRUE(archive.endsWith(QLatin1String(".zip"))) << archive.toStdString();
    EXPECT_TRUE(QFileInfo::exists(archive));
    // The converted picture must not be left beside its source once it is in the archive.
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("a.png"))));

    const QList<HistoryBatchSummary> batches = Testing::listedRuns(history());
    ASSERT_EQ(batches.size(), 1);
    // Gathers the output paths of the run's records into one list. Comparing it with a single
    // entry also rules out a second record naming the archive again or listing a packed picture.
    QStringList recorded;
    for (const auto &record : batches.first().newestRecords)
        recorded += record->outputPaths();
    EXPECT_EQ(recorded, QStringList{archive}) << "the history holds the archive";

    // The result is checked without waiting, so the archive has to be gone when undo returns. The
    // source photos must remain, since undo takes back what the run produced and not what it read.
    history().undo(batches.first().id);
    EXPECT_FALSE(QFileInfo::exists(archive)) << "undo takes the archive back";
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
}
