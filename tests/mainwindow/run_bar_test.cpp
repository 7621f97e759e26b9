// The run bar and its progress strip over a real queue that runs a tiny batch of images.

#include "mainwindow/in_process_notifications.h"
#include "mainwindow/main_window_kit.h"
#include "mainwindow/run_bar_model.h"
#include "mainwindow/run_progress.h"
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "queue/queue_test_support.h"
#include "recipes/formatting.h"
#include "store/preset.h"
#include "ui/quick_harness.h"

#include <QTest>

using namespace Tamble;
using Tamble::Testing::QuickHarness;
using Tamble::Testing::waitUntil;

TEST(RunProgressFigures, PercentRoundsHalvesAwayAndTheEstimateWaitsForEnoughProgress)
{
    const std::pair<double, int> percents[] = {{0.004, 0}, {0.006, 1}, {0.125, 13}, {1.3, 100}, {0, 0}, {-0.5, 0},
                                               {std::nan(""), 0}};
    for (const auto &[fraction, percent] : percents)
        EXPECT_EQ(RunProgress::percent(fraction), percent) << fraction;

    EXPECT_EQ(RunProgress::remainingText(0.04, 600), QString()) << "4 % is not yet enough";
    EXPECT_EQ(RunProgress::remainingText(0.5, 2), QString()) << "not within the first 2 s";
    EXPECT_EQ(RunProgress::remainingText(0.9, 2.5), QString()) << "less than a second left";
    EXPECT_EQ(RunProgress::remainingText(0.5, 3), localized("main.run.remaining %@", formatDuration(3)));
    EXPECT_EQ(RunProgress::remainingText(0.25, 60), localized("main.run.remaining %@", formatDuration(180)));
}

TEST(RunBarSummary, SumsUpTheSavingTheSkippedFilesAndAStop)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString saving = formatByteCount(600) + QStringLiteral(" (") + *formatSavingsPercent(1000, 400) + u')';
    const struct
    {
        RunReport report;
        QString line;
    } cases[] = {
        {{QUuid(), 3, 0, 1000, 400, {}, false, std::nullopt}, saving},
        {{QUuid(), 3, 2, 1000, 400, {}, true, std::nullopt},
         saving + dot + localizedCount("main.result.skipped %lld", 2, 2) + dot + localized("main.result.cancelled")},
        // Outputs no smaller than their sources: no saving.
        {{QUuid(), 3, 0, 400, 1000, {}, false, std::nullopt}, QString()},
        {{QUuid(), 0, 4, 0, 0, {}, false, std::nullopt}, localizedCount("main.result.skipped %lld", 4, 4)},
        // Failed files are counted apart from those left alone.
        {{QUuid(), 0, 4, 0, 0, {}, false, std::nullopt, 1},
         localizedCount("main.result.skipped %lld", 3, 3) + dot + localizedCount("main.result.failed %lld", 1, 1)},
        {{QUuid(), 0, 1, 0, 0, {}, false, std::nullopt, 1}, QStringLiteral("1 failed")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunBarModel::summaryLine(c.report), c.line);
}

namespace {

class RunBarTest : public QueueTesting::QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        harness = std::make_unique<QuickHarness>(
            QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Tamble.UI\nimport Tamble.MainWindow\n"
                           "RunBar { width: 900; property bool typingNow: false; typing: typingNow\n"
                           "  TextInput { objectName: 'field'; width: 100; height: 20 }\n"
                           "  TambleDropdown { objectName: 'dropdown'; width: 150; selection: 'a'\n"
                           "    sections: [{options: [{value: 'a', title: 'A'}, {value: 'b', title: 'B'}]}] }\n"
                           "  TambleSwitch { objectName: 'switch'; x: 200 } }"),
            QSize(900, 80));
        MainWindowKit::install(harness->engine());
        ASSERT_TRUE(harness->loaded()) << harness->errors().toStdString();
        harness->root()->setProperty("queue", QVariant::fromValue<QObject *>(&queue()));
        model = harness->root()->property("model").value<RunBarModel *>();
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        harness.reset();
        QueueFixture::TearDown();
    }

    QQuickItem *item(const char *name) { return harness->item(QString::fromLatin1(name)); }
    bool shows(const char *name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // A loader lets go of a phase's buttons on a later turn of the event loop.
    QString text(const char *name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // A phase's buttons leave the bar as the next phase's come: hidden at once (never seen beside
    // them), then destroyed once their loader and the event loop let go of them.
    bool leftTheBar(const char *name)
    {
        if (shows(name))
            return false;
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return item(name) == nullptr;
        });
    }
    void photos(int count)
    {
        QList<QUrl> urls;
        for (int i = 1; i <= count; ++i)
            urls << url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/p%1.jpg").arg(i)));
        takeIn(urls);
    }

    std::unique_ptr<QuickHarness> harness;
    RunBarModel *model = nullptr;
};

} // namespace

TEST_F(RunBarTest, BeforeARunConvertSaysHowManyFilesItTakesOrTheBarSaysWhyItCannotRun)
{
    EXPECT_TRUE(shows("main.clear"));
    EXPECT_FALSE(item("main.run_button")->isEnabled());
    EXPECT_EQ(text("main.run_button"), localized("main.run.convert"));
    EXPECT_FALSE(shows("main.run.blocked")) << "an empty queue needs no reason";

    queue().intake({url(place(QStringLiteral("intake/notes.txt"), QStringLiteral("notes.txt")))});
    ASSERT_TRUE(settle());
    EXPECT_EQ(model->blockedReasonKey(), QStringLiteral("main.run.why.nothing")) << "only skipped files";
    EXPECT_TRUE(shows("main.run.blocked"));
    EXPECT_EQ(text("main.run.blocked"), localized("main.run.why.nothing"));

    photos(1);
    // While a plan is under way (one begun here, with no event handled before the checks: the
    // drop's own may have ended) the bar says why.
    queue().scheduleReplan();
    EXPECT_TRUE(queue().isPlanning());
    EXPECT_EQ(model->blockedReasonKey(), QStringLiteral("main.run.why.planning"));
    EXPECT_FALSE(item("main.run_button")->isEnabled());
    ASSERT_TRUE(settle());
    EXPECT_EQ(model->blockedReasonKey(), QString());
    EXPECT_FALSE(shows("main.run.blocked"));
    EXPECT_TRUE(item("main.run_button")->isEnabled());
    EXPECT_EQ(text("main.run_button"), localized("main.run.convert_one"));

    photos(3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(text("main.run_button"), localizedCount("main.run.convert_files %lld", 3, 3));

    // Without any preset that takes images, no group has an output.
    for (Preset *preset : store().presets(InputKind::image))
        store().deletePreset(preset);
    ASSERT_TRUE(waitUntil([&] { return model->blockedReasonKey() == QStringLiteral("main.run.why.no_output"); }));
    EXPECT_FALSE(item("main.run_button")->isEnabled());

    harness->click(item("main.clear"));
    EXPECT_TRUE(queue().items().isEmpty());
}

TEST_F(RunBarTest, ConvertCommitsEditsRunsWithProgressAndEndsWithUndoRevealAndDone)
{
    QueueTesting::HeldWork held;
    holdRuns(held);
    photos(2);
    ASSERT_TRUE(settle());
    QSignalSpy edits(&InProcessNotifications::shared(), &InProcessNotifications::applyOutputEdits);

    harness->click(item("main.run_button"));
    EXPECT_EQ(edits.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return queue().phase().isRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return shows("main.run.strip"); }));
    for (const char *gone : {"main.clear", "main.run_button", "main.done", "main.result.undo"})
        EXPECT_TRUE(leftTheBar(gone)) << gone;
    EXPECT_TRUE(shows("main.cancel_button"));
    EXPECT_EQ(text("main.cancel_button"), localized("main.run.stop"));
    EXPECT_TRUE(text("main.run.headline").startsWith(localized("main.run.progress %lld %lld", 0, 2) + QStringLiteral(" \u00B7 ")));
    // One job at a time: the second line names the file converting now.
    ASSERT_TRUE(waitUntil([&] { return text("main.run.subtitle").startsWith(QStringLiteral("p1.jpg")); }));

    held.open();
    ASSERT_TRUE(finishRun());
    ASSERT_TRUE(waitUntil([&] { return shows("main.done"); }));
    EXPECT_FALSE(shows("main.run.strip"));
    // The bar holds only the finished phase's buttons: those of the other phases are not kept hidden.
    for (const char *gone : {"main.clear", "main.run_button", "main.cancel_button"})
        EXPECT_TRUE(leftTheBar(gone)) << gone;
    EXPECT_TRUE(shows("main.run.badge"));
    EXPECT_EQ(text("main.run.headline"), localizedCount("main.result.converted %lld", 2, 2));
    EXPECT_TRUE(shows("main.result.summary_line")) << "the outputs are smaller than the photos";
    EXPECT_TRUE(shows("main.result.reveal"));

    QSignalSpy reveal(&queue(), &QueueModel::revealRequested);
    // The buttons of the finished phase are placed on the next polish: Reveal left of Done.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *reveal = item("main.result.reveal");
        return reveal->mapToScene(QPointF(reveal->width(), 0)).x() <= item("main.done")->mapToScene(QPointF()).x();
    }));
    harness->click(item("main.result.reveal"));
    ASSERT_EQ(reveal.size(), 1);
    EXPECT_EQ(reveal.first().first().value<QList<QUrl>>().size(), 2);

    // A focused text field keeps its Return: the finished run stays under the user's typing.
    item("field")->forceActiveFocus();
    ASSERT_TRUE(item("field")->hasActiveFocus());
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    Testing::processEvents();
    ASSERT_NE(queue().phase().report(), nullptr);
    EXPECT_FALSE(queue().items().isEmpty());
    item("field")->setFocus(false);

    const QList<QUrl> outputs = queue().phase().report()->outputs;
    harness->click(item("main.result.undo"));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(outputs.first().toLocalFile()); }));
    EXPECT_FALSE(queue().undoConfirmation().value_or(QString()).isEmpty());
}

// A file set aside before the run for a reason of its own (a PDF whose attached files or
// signature converting would lose) is a skipped file; only a file whose conversion broke failed.
// Converting is stood in for: a photo named "broken" breaks as a damaged file would.
TEST_F(RunBarTest, AFileSetAsideIsCountedSkippedAndOnlyAConversionThatBrokeAsFailed)
{
    queue().setRunnerFactory([] {
        return std::make_shared<ConversionRunner>(
            ConversionRunner::Budget{1, 60},
            [](const ConversionJob &job, const auto &, std::stop_token, const auto &) -> std::optional<ConversionOutcome> {
                if (QFileInfo(job.sources.first().url.toLocalFile()).baseName() == QStringLiteral("broken"))
                    return ConversionOutcome::skipped(SkipReason::corruptSource());
                QFile output(job.output.url.toLocalFile());
                if (!QDir().mkpath(QFileInfo(output).path()) || !output.open(QIODevice::WriteOnly))
                    return ConversionOutcome::skipped(SkipReason::permissionDenied());
                output.write("converted");
                ConversionResult result;
                result.outputs = {job.output.url};
                result.sourceBytes = job.sources.first().byteSize;
                result.outputBytes = 9;
                return ConversionOutcome::converted(result);
            });
    });
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString oneSkipped = localizedCount("main.result.skipped %lld", 1, 1);
    const QString oneFailed = localizedCount("main.result.failed %lld", 1, 1);
    const struct
    {
        const char *what;
        // Beside one photo that converts: PDF fixtures, or "broken", a photo whose conversion breaks.
        QStringList files;
        int skipped;        // every file without an output
        int failed;         // of those, the ones whose conversion broke
        QStringList counts; // the summary line after its saving
    } cases[] = {
        {"skipped by plan", {QStringLiteral("pdf/embedded-file.pdf")}, 1, 0, {oneSkipped}},
        {"failed in conversion", {QStringLiteral("broken")}, 1, 1, {oneFailed}},
        {"both", {QStringLiteral("pdf/signed.pdf"), QStringLiteral("broken")}, 2, 1, {oneSkipped, oneFailed}},
    };
    int round = 0;
    for (const auto &c : cases) {
        queue().clear();
        const QString folder = QStringLiteral("round%1/").arg(++round);
        QList<QUrl> urls{url(place(QStringLiteral("engine/photo.jpg"), folder + QStringLiteral("p1.jpg")))};
        for (const QString &file : c.files) {
            urls << url(file == u"broken" ? place(QStringLiteral("engine/photo.jpg"), folder + QStringLiteral("broken.jpg"))
                                          : place(file, folder + QFileInfo(file).fileName()));
        }
        takeIn(urls);
        ASSERT_TRUE(settle()) << c.what;
        const QUuid batch = QUuid::createUuid();
        queue().startRun(batch);
        ASSERT_TRUE(finishRun()) << c.what;
        ASSERT_TRUE(waitUntil([&] { return shows("main.result.summary_line"); })) << c.what;

        const RunReport *report = queue().phase().report();
        ASSERT_NE(report, nullptr) << c.what;
        EXPECT_EQ(report->converted, 1) << c.what;
        EXPECT_EQ(report->skipped, c.skipped) << c.what;
        EXPECT_EQ(report->failed, c.failed) << c.what;
        const QStringList parts = text("main.result.summary_line").split(dot);
        EXPECT_EQ(parts.mid(1), c.counts) << c.what << ": " << parts.join(dot).toStdString();
        // The history tells the run the same way, one batch read alone or a page of them.
        const auto summary = history().batchSummary(batch);
        ASSERT_TRUE(summary) << c.what;
        EXPECT_EQ(summary->failedCount, c.failed) << c.what;
        const auto page = history().batchPage(0, 1);
        ASSERT_EQ(page.batches.size(), 1) << c.what;
        EXPECT_EQ(page.batches.first().id, batch) << c.what;
        EXPECT_EQ(page.batches.first().failedCount, c.failed) << c.what;
    }
}

TEST_F(RunBarTest, ConvertStartsOnTheSettledPlanHoweverOftenPlanningIsReplaced)
{
    QueueTesting::HeldWork held;
    holdRuns(held);
    // Two folders of photos, each group with every image preset as a target.
    QList<QUrl> folders;
    for (int f = 1; f <= 2; ++f) {
        place(QStringLiteral("engine/photo.jpg"), QStringLiteral("f%1/p1.jpg").arg(f));
        folders << url(work(QStringLiteral("f%1").arg(f)));
    }
    queue().intake(folders);
    ASSERT_TRUE(settle());
    for (const QueueGroup &group : queue().groups()) {
        for (const Preset *preset : store().presets(InputKind::image))
            queue().addTarget(preset->id(), group.key);
    }
    ASSERT_TRUE(settle());

    bool started = false;
    bool planningAtStart = false;
    int replacedAtStart = -1;
    int replaced = 0;
    QObject::connect(&queue(), &QueueModel::phaseChanged, &queue(), [&] {
        if (!started && queue().phase().isRunning()) {
            started = true;
            planningAtStart = queue().isPlanning();
            replacedAtStart = replaced;
        }
    });
    // Each time a plan is shown, another change replans, before Convert looks at the queue
    // again: more changes in a row than any other request waits for. Replanning as the plan is
    // shown keeps the order of the two the same however the threads are scheduled.
    QObject::connect(&queue(), &QueueModel::isPlanningChanged, &queue(), [&] {
        if (queue().isPlanning() || started || replaced == 40)
            return;
        queue().scheduleReplan();
        ++replaced;
    });
    queue().scheduleReplan();
    model->convert();

    ASSERT_TRUE(waitUntil([&] { return started; }, 60000));
    EXPECT_FALSE(planningAtStart) << "the run started on a plan a newer one was replacing";
    EXPECT_EQ(replacedAtStart, 40) << "the run started before the changes ended";
    held.open();
    ASSERT_TRUE(finishRun(60000));
}

TEST_F(RunBarTest, StopEndsTheRunAsStoppedAndReturnDoesNotConvertWhileTextIsEdited)
{
    QueueTesting::HeldWork held;
    holdRuns(held);
    photos(2);
    ASSERT_TRUE(settle());

    // The bar itself has the focus, not a control that would take Return (the window gave its first
    // control the focus as it came).
    harness->root()->forceActiveFocus();
    harness->root()->setProperty("typingNow", true);
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    Testing::processEvents();
    EXPECT_TRUE(queue().phase().isIdle()) << "Return belongs to the text being edited";
    harness->root()->setProperty("typingNow", false);
    item("field")->forceActiveFocus();
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    Testing::processEvents();
    EXPECT_TRUE(queue().phase().isIdle()) << "a focused text field keeps its Return";
    item("field")->setFocus(false);
    // Controls that use Return or Space keep them once the keyboard took the focus there: the
    // dropdown opens its menu, the switch is left alone, and neither converts.
    for (const char *name : {"switch", "dropdown"}) {
        item(name)->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(item(name)->hasActiveFocus()) << name;
        QTest::keyClick(&harness->window(), Qt::Key_Return);
        Testing::processEvents();
        EXPECT_TRUE(queue().phase().isIdle()) << name << " keeps its Return";
    }
    QObject *popup = nullptr;
    for (QObject *child : item("dropdown")->children())
        if (child->inherits("QQuickPopup"))
            popup = child;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->property("visible").toBool()) << "Return opened the dropdown";
    QTest::keyClick(&harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); })) << "Escape closes the menu";
    // The bar's own Convert takes Return when it has the focus.
    item("main.run_button")->forceActiveFocus();
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return queue().phase().isRunning(); }));

    held.letThrough(1);
    ASSERT_TRUE(waitUntil([&] { return held.finished() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return shows("main.cancel_button"); }));
    harness->click(item("main.cancel_button"));
    ASSERT_TRUE(finishRun());
    ASSERT_TRUE(waitUntil([&] { return shows("main.done"); }));
    EXPECT_FALSE(shows("main.run.badge")) << "a stopped run gets no checkmark";
    EXPECT_TRUE(shows("main.result.undo"));
    EXPECT_TRUE(text("main.result.summary_line").endsWith(localized("main.result.cancelled")));

    // After the run Return is Done, unless a text field has the focus.
    item("field")->forceActiveFocus();
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    Testing::processEvents();
    EXPECT_NE(queue().phase().report(), nullptr) << "Return belongs to the focused field";
    item("field")->setFocus(false);
    // Nor while another screen comes over the queue (the history fading in, with its own focused
    // control): the bar still shows then, and its Done would empty a queue the user cannot see.
    harness->root()->setProperty("covered", true);
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    Testing::processEvents();
    EXPECT_NE(queue().phase().report(), nullptr) << "a covered bar takes no Return";
    harness->root()->setProperty("covered", false);
    QTest::keyClick(&harness->window(), Qt::Key_Return);
    EXPECT_TRUE(queue().phase().isIdle());
    EXPECT_TRUE(queue().items().isEmpty());
}

// An output deleted outside the program (by hand, by another program) leaves a row saying the file
// is already converted; Convert looks again before it runs, and converts that file too.
TEST_F(RunBarTest, ConvertChecksAgainWhetherFilesAreAlreadyConverted)
{
    noteRuns();
    photos(1);
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    const QString earlier = queue().phase().report()->outputs.value(0).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(earlier));
    queue().clear();

    takeIn({url(work(QStringLiteral("in/p1.jpg"))), url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("in/p2.jpg")))});
    ASSERT_TRUE(settle());
    const SkipReason *reason = queue().items().first().outputs.first().preview.skipReason();
    ASSERT_TRUE(reason && reason->is(SkipReason::Case::alreadyConverted));
    ASSERT_TRUE(item("main.run_button")->isEnabled()) << "the second photo is new";
    ASSERT_TRUE(QFile::remove(earlier));

    harness->click(item("main.run_button"));
    ASSERT_TRUE(waitUntil([&] { return queue().phase().report() != nullptr; }));
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(queue().phase().report()->converted, 2);
    EXPECT_TRUE(QFileInfo::exists(earlier)) << "the first photo converted again";
}
