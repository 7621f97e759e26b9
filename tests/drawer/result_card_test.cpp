// The result card: its sums and texts, its countdown and hover hold, its working state, and its
// buttons over a real queue that runs tiny batches.

#include "drawer/drawer_kit.h"
#include "drawer/result_card_model.h"
#include "drawer/result_card_presenter.h"
#include "platform/localization.h"
#include "platform/localized_count.h"
#include "queue/queue_test_support.h"
#include "queue/window_requests.h"
#include "ui/quick_harness.h"
#include "recipes/formatting.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTest>

using namespace Tamble;
using Tamble::Testing::waitUntil;

namespace {

// Builds a report by hand, without a run. The batchID is new each time, so no batch in a queue's
// history belongs to it. The failed count is not set here; a test that wants failures sets it
// afterwards and has to include them in skipped.
RunReport report(int converted, int skipped, qint64 source, qint64 output, std::optional<double> elapsed,
                 QList<QUrl> outputs = {})
{
    RunReport r;
    r.batchID = QUuid::createUuid();
    r.converted = converted;
    r.skipped = skipped;
    r.sourceBytes = source;
    r.outputBytes = output;
    r.elapsed = elapsed;
    r.outputs = std::move(outputs);
    return r;
}

QUrl file(const char *name)
{
    // Only the URL is built and nothing is created on disk, so these reports suit checks that go
    // by name and count, not ones that look at the files.
    return QUrl::fromLocalFile(QStringLiteral("/out/") + QString::fromLatin1(name));
}

} // namespace

// Three runs are added to one model. Counts, bytes and outputs add up, so converted becomes 0 + 3
// + 2 = 5 and skipped 2 + 1 + 0 = 3. The preset name is replaced by each run, and the duration
// only by a run long enough to show one.
TEST(ResultCardModel, AddsUpTheRunsShownAndKeepsTheLastLongDuration)
{
    ResultCardModel model;
    model.add(report(0, 2, 0, 0, 5), QStringLiteral("Web"));
    EXPECT_FALSE(model.canUndo()) << "nothing converted yet";
    EXPECT_EQ(model.subtitle(), QStringLiteral("Web")) << "a short run shows no duration";

    model.add(report(3, 1, 1000, 400, 45, {file("a.jpg"), file("b.jpg")}), QStringLiteral("Email"));
    // At 4 seconds this run is too short to show a duration. It takes over the name but leaves the
    // 45 seconds of the run before it in place.
    model.add(report(2, 0, 500, 100, 4, {file("c.jpg")}), QStringLiteral("Small"));
    EXPECT_EQ(model.converted(), 5);
    EXPECT_EQ(model.skipped(), 3);
    EXPECT_EQ(model.sourceBytes(), 1500);
    EXPECT_EQ(model.outputBytes(), 500);
    EXPECT_EQ(model.outputs(), (QList<QUrl>{file("a.jpg"), file("b.jpg"), file("c.jpg")}));
    EXPECT_EQ(model.presetName(), QStringLiteral("Small"));
    EXPECT_TRUE(model.canUndo());
    EXPECT_EQ(model.title(), localizedCount("main.result.converted %lld", 5, 5));
    EXPECT_EQ(model.subtitle(), QStringLiteral("Small \u00B7 ") + localized("main.result.took %@", formatDuration(45)))
        << "the short run keeps the long one's duration";
    // The percentage comes from the summed bytes, 1500 to 500, and is not an average of the runs'
    // own savings of 60% and 80%. The result can be dereferenced because the output is smaller
    // than the source.
    EXPECT_EQ(model.savingText(), *formatSavingsPercent(1500, 500));

    model.reset();
    EXPECT_EQ(model.converted(), 0);
    EXPECT_TRUE(model.outputs().isEmpty());
    EXPECT_FALSE(model.canUndo());
    // An empty subtitle shows that reset() drops the kept duration along with the name.
    EXPECT_EQ(model.subtitle(), QString());
}

// A report counts its failures among its skipped files; the card tells them apart, as the run
// bar and the notification do.
TEST(ResultCardModel, CountsFailuresApartFromSkippedFiles)
{
    ResultCardModel model;
    RunReport failing = report(1, 1, 100, 50, std::nullopt);
    // The one file counted as skipped is the one that failed, so the model must show 1 - 1 = 0
    // skipped and 1 failed.
    failing.failed = 1;
    model.add(failing, QStringLiteral("Web"));
    EXPECT_EQ(model.skipped(), 0);
    EXPECT_EQ(model.failed(), 1);
    // A count of zero is left out together with its separator, so only the failure is named.
    EXPECT_EQ(model.unconvertedText(), localizedCount("main.result.failed %lld", 1, 1));

    // Of these three files one failed, which adds 2 skipped and 1 failed. With the run before, the
    // card stands at 2 and 2.
    RunReport mixed = report(0, 3, 0, 0, std::nullopt);
    mixed.failed = 1;
    model.add(mixed, QStringLiteral("Web"));
    EXPECT_EQ(model.skipped(), 2);
    EXPECT_EQ(model.failed(), 2);
    EXPECT_EQ(model.unconvertedText(), localizedCount("main.result.skipped %lld", 2, 2) + QStringLiteral(" \u00B7 ")
                                           + localizedCount("main.result.failed %lld", 2, 2));

    // Without the reset, the 2 skipped and 2 failed files from above would still be counted and
    // the text would not be empty.
    model.reset();
    model.add(report(1, 0, 10, 5, std::nullopt), QStringLiteral("Web"));
    EXPECT_EQ(model.unconvertedText(), QString()) << "every file converted";
}

TEST(ResultCardModel, SizeBarOpenButtonAndThumbnailKinds)
{
    // The ratio is after divided by before, kept between 0.02 and 1. One byte out of 1000000 is
    // raised to 0.02, and 1500 out of 1000 is cut to 1.0. With a source of 0 the output still
    // counts as grown, but there is no growth text, since no percentage can be taken of zero.
    const struct
    {
        qint64 before, after;
        double ratio;
        bool grew, saving, growth;
    } sizes[] = {
        {1000000, 1, 0.02, false, true, false}, // a tiny output still shows a sliver
        {1000, 1500, 1.0, true, false, true},
        {1000, 1000, 1.0, false, false, false},
        {0, 10, 1.0, true, false, false},
    };
    for (const auto &s : sizes) {
        // Each row needs a new model, because add() would sum the rows up.
        ResultCardModel model;
        model.add(report(1, 0, s.before, s.after, std::nullopt), QString());
        EXPECT_DOUBLE_EQ(model.sizeRatio(), s.ratio) << s.before << " -> " << s.after;
        EXPECT_EQ(model.grew(), s.grew);
        EXPECT_EQ(!model.savingText().isEmpty(), s.saving);
        EXPECT_EQ(!model.growthText().isEmpty(), s.growth);
    }

    // The open button needs exactly one output: with two, or with none, it is not shown.
    const std::pair<QList<QUrl>, bool> opens[] = {
        {{file("a.jpg")}, true}, {{file("a.zip")}, false}, {{file("a.ZIP")}, true}, {{file("a.jpg"), file("b.jpg")}, false}, {{}, false}};
    for (const auto &[outputs, shows] : opens) {
        ResultCardModel model;
        model.add(report(1, 0, 10, 5, std::nullopt, outputs), QString());
        EXPECT_EQ(model.showsOpen(), shows) << outputs.size();
    }

    // A name without an extension is taken as an image, so outputKind gives a usable kind for it
    // too.
    const std::pair<const char *, const char *> kinds[] = {
        {"a.pdf", "pdf"}, {"a.m4a", "audio"}, {"a.mp4", "video"}, {"a.mov", "video"}, {"a.gif", "image"},
        {"a.jpg", "image"}, {"noextension", "image"}};
    for (const auto &[name, kind] : kinds)
        EXPECT_EQ(ResultCardModel::outputKind(file(name)), QString::fromLatin1(kind)) << name;
}

namespace {

// Joins a real queue from QueueFixture with a presenter that opens a real window. Tests either
// hand the presenter made-up reports or run photos through the queue first, and then look into the
// panel by object name.
class ResultCardTest : public QueueTesting::QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // Qt takes the graphics API only before the first Quick window is created, so this has to
        // come before any card is shown. Software rendering needs no graphics hardware.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        presenter = std::make_unique<ResultCardPresenter>();
        // The function reads the member each time it is called, so a test can change ready at any
        // point after SetUp.
        presenter->isReady = [this] { return ready; };
        presenter->prepareEngine = [](QQmlEngine &engine) { DrawerKit::install(engine); };
        presenter->setQueue(&queue());
    }
    void TearDown() override
    {
        // The presenter was given a pointer to the fixture's queue, so it goes first, while that
        // queue is still there.
        presenter.reset();
        QueueFixture::TearDown();
    }

    QQuickItem *cardItem(const char *name)
    {
        // The panel is asked for on every call, because a card that closes takes its window along
        // and a later one may have another. No panel simply means that no item is found.
        QQuickWindow *panel = presenter->panel();
        if (!panel)
            return nullptr;
        const QString wanted = QString::fromLatin1(name);
        for (QQuickItem *item : Testing::descendants(panel->contentItem())) {
            if (item->objectName() == wanted)
                return item;
        }
        return nullptr;
    }
    bool cardShows(const char *name)
    {
        // False covers a hidden item, a missing one and a closed card alike, so a negative check
        // alone does not prove that the card is up.
        QQuickItem *item = cardItem(name);
        return item && item->isVisible();
    }
    void click(const char *name)
    {
        QQuickItem *item = cardItem(name);
        // A failed assertion leaves only this helper. The calling test goes on, without the click
        // having been made.
        ASSERT_NE(item, nullptr) << name;
        QTest::mouseClick(presenter->panel(), Qt::LeftButton, Qt::NoModifier, Testing::sceneCentre(item));
    }

    // Runs photos through the queue for real and answers the run's report.
    RunReport runPhotos(const QString &name)
    {
        queue().intake({url(place(QStringLiteral("engine/photo.jpg"), name))});
        EXPECT_TRUE(settle());
        queue().startRun(QUuid::createUuid());
        // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
        // returns a value. If the run ends without a report, an empty one is returned, which is
        // why callers check converted before they use the outputs.
        EXPECT_TRUE(finishRun());
        return queue().phase().report() ? *queue().phase().report() : RunReport();
    }

    bool ready = true;
    std::unique_ptr<ResultCardPresenter> presenter;
};

} // namespace

TEST_F(ResultCardTest, AResultShowsAtTheTopRightAndCountsDownUnlessThePointerRestsOnIt)
{
    presenter->present(report(2, 0, 1000, 400, 30, {file("a.jpg"), file("b.jpg")}), QStringLiteral("Web"));
    QQuickWindow *panel = presenter->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->flags() & Qt::FramelessWindowHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last pixel inside the area, so 1 is added to get the edge. With an
    // area from 0 that is 1920 wide, right() is 1919 and the panel must end at 1904.
    EXPECT_EQ(panel->x() + panel->width(), area.right() + 1 - 16);
    EXPECT_EQ(panel->y(), area.top() + 16);
    // An opaque window cut to the card: a window with an alpha channel stays black when our one
    // render thread has drawn the main window first.
    EXPECT_EQ(panel->color().alpha(), 255);
    // An unset alpha size is -1 in QSurfaceFormat, so both "not asked for" and "none" are
    // accepted.
    EXPECT_LE(panel->format().alphaBufferSize(), 0);
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0))) << "the rounded corner is cut away";
    EXPECT_TRUE(panel->mask().contains(QPoint(panel->width() / 2, panel->height() / 2)));
    EXPECT_TRUE(presenter->model()->countingDown());
    EXPECT_EQ(cardItem("result.title")->property("text").toString(), localizedCount("main.result.converted %lld", 2, 2));
    EXPECT_TRUE(cardShows("result.reveal"));
    EXPECT_FALSE(cardShows("result.open")) << "two outputs open nowhere in particular";
    EXPECT_TRUE(cardShows("result.undo"));
    EXPECT_TRUE(cardShows("result.saving"));
    EXPECT_FALSE(cardShows("result.skipped"));

    presenter->setHovered(true);
    EXPECT_FALSE(presenter->model()->countingDown()) << "the line stands full";
    // The timer's handler is called directly, so the hover hold is tested without waiting for the
    // countdown.
    presenter->timerFired();
    EXPECT_NE(presenter->panel(), nullptr) << "a card under the pointer never closes by itself";
    presenter->setHovered(false);
    EXPECT_TRUE(presenter->model()->countingDown());

    // A second run while the card is up adds to it and restarts the countdown.
    presenter->present(report(1, 3, 500, 100, std::nullopt, {file("c.jpg")}), QStringLiteral("Email"));
    EXPECT_EQ(presenter->panel(), panel);
    EXPECT_EQ(presenter->model()->converted(), 3);
    EXPECT_TRUE(cardShows("result.skipped"));

    // The countdown runs out by itself and closes the card.
    presenter->countdown = std::chrono::milliseconds(100);
    // As seen above, the pointer leaving is what starts the countdown. The shorter length is set
    // before that, so the wait below is short.
    presenter->setHovered(false);
    ASSERT_TRUE(waitUntil([&] { return presenter->panel() == nullptr; }));
    // Closing the card also empties its model, so the next result starts from zero and does not
    // add to this one.
    EXPECT_EQ(presenter->model()->converted(), 0);
}

// Where a compositor draws the screen the card floats in a clear window with its shadow and
// smooth corners; where none does, it is an opaque window cut to its shape. Decided as it shows.
TEST_F(ResultCardTest, TheCardIsClearWithItsShadowUnderACompositorAndCutToShapeWithout)
{
    // The presenter's function captures this variable by reference, so changing it later in the
    // test stands for the compositor starting or stopping.
    bool compositor = true;
    presenter->compositorRuns = [&] { return compositor; };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    presenter->present(report(2, 0, 1000, 400, 30, {file("a.jpg"), file("b.jpg")}), QStringLiteral("Web"));
    QQuickWindow *panel = presenter->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(presenter->panelIsTranslucent());
    // The requested format is checked, not the actual one, because the platform may grant
    // something other than what was asked for.
    EXPECT_EQ(panel->requestedFormat().alphaBufferSize(), 8);
    EXPECT_EQ(panel->color().alpha(), 0);
    EXPECT_TRUE(panel->mask().isEmpty()) << "nothing cut: the corners and the shadow are drawn smooth";
    QQuickItem *card = cardItem("result.card");
    ASSERT_NE(card, nullptr);
    const QRectF inWindow = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_EQ(inWindow.topLeft(), QPointF(20, 12));
    EXPECT_EQ(panel->width(), inWindow.width() + 40);
    // The window is larger than the card by the room its shadow needs. Above the card that is 20 -
    // 8 = 12 and below it 20 + 8 = 28, together 40. At the sides the shadow is not shifted, so it
    // is 20 + 20.
    EXPECT_EQ(panel->height(), inWindow.height() + 40);
    // The card itself stands where the opaque one does: 16 from the right and the top.
    EXPECT_EQ(panel->x() + 20 + qRound(inWindow.width()), area.right() + 1 - 16);
    EXPECT_EQ(panel->y() + 12, area.top() + 16);
    QQuickItem *shadow = cardItem("shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->property("blur").toReal(), 20);
    EXPECT_EQ(shadow->property("offsetY").toReal(), 8);
    // The blur reaches 20 past the card, 8 further down: all of it inside the window.
    EXPECT_GE(inWindow.left() - 20, 0);
    // This fits exactly: 12 + 8 - 20 = 0. A smaller top margin or a larger blur would cut the
    // shadow off at the window's edge.
    EXPECT_GE(inWindow.top() + 8 - 20, 0);
    EXPECT_LE(inWindow.bottom() + 8 + 20, panel->height());

    // The compositor stops while the card shows: it stays as it is until it closes.
    compositor = false;
    presenter->present(report(1, 0, 500, 100, std::nullopt, {file("c.jpg")}), QStringLiteral("Email"));
    EXPECT_EQ(presenter->panel(), panel);
    presenter->dismiss();

    presenter->present(report(1, 0, 500, 100, std::nullopt, {file("d.jpg")}), QStringLiteral("Email"));
    ASSERT_NE(presenter->panel(), nullptr);
    EXPECT_FALSE(presenter->panelIsTranslucent());
    EXPECT_EQ(presenter->panel()->color().alpha(), 255);
    EXPECT_FALSE(presenter->panel()->mask().isEmpty());
    // The opaque window has no shadow margin, so its own edge stands 16 from the screen's, where
    // the clear window needed its margin taken off first.
    EXPECT_EQ(presenter->panel()->x() + presenter->panel()->width(), area.right() + 1 - 16);
    presenter->dismiss();

    // A card made ahead without a compositor is made again clear when one runs by the time it shows.
    presenter->prepare();
    ASSERT_NE(presenter->panel(), nullptr);
    // The panel was made while compositor was still false. The choice made here is not final,
    // since it is checked again when the card is shown.
    EXPECT_FALSE(presenter->panelIsTranslucent());
    compositor = true;
    presenter->present(report(1, 0, 500, 100, std::nullopt, {file("e.jpg")}), QStringLiteral("Email"));
    ASSERT_NE(presenter->panel(), nullptr);
    EXPECT_TRUE(presenter->panelIsTranslucent());
    EXPECT_EQ(presenter->panel()->requestedFormat().alphaBufferSize(), 8);
}

TEST_F(ResultCardTest, AnAnnouncedRunWorksOnTheCardUntilItsResultArrives)
{
    // Progress that arrives before beginWorking is ignored and does not open a working card.
    presenter->updateWorking(0.5);
    EXPECT_FALSE(presenter->model()->isWorking()) << "no working state to raise";

    presenter->beginWorking(1, formatDuration(90));
    ASSERT_NE(presenter->panel(), nullptr);
    EXPECT_TRUE(cardShows("result.working"));
    EXPECT_FALSE(cardShows("result.finished"));
    EXPECT_EQ(cardItem("result.working.title")->property("text").toString(), localized("main.result.working_one"));
    EXPECT_FALSE(presenter->model()->countingDown());
    // The spinner stops wherever it turned to; the progress is drawn from 12 o'clock.
    QQuickItem *ring = cardItem("result.working.ring");
    ASSERT_TRUE(ring);
    // Any angle other than 0 would do; it stands for a spinner stopped part of the way round.
    ring->setRotation(137);
    presenter->updateWorking(0.4);
    EXPECT_EQ(ring->rotation(), 0);
    presenter->updateWorking(0.3);
    // Progress never runs backwards: 0.3 after 0.4 leaves the fraction at 0.4. A value above 1 is
    // held at 1.0, as the next step shows.
    EXPECT_DOUBLE_EQ(presenter->model()->workingFraction(), 0.4);
    presenter->updateWorking(1.5);
    EXPECT_DOUBLE_EQ(presenter->model()->workingFraction(), 1.0);
    // On a finished card the pointer leaving starts the countdown. Here it must not, or the card
    // could close before its run has ended.
    presenter->setHovered(true);
    presenter->setHovered(false);
    EXPECT_FALSE(presenter->model()->countingDown()) << "no countdown while working";

    presenter->present(report(4, 0, 100, 50, std::nullopt, {file("a.zip")}), QStringLiteral("Zip"));
    EXPECT_FALSE(presenter->model()->isWorking());
    EXPECT_TRUE(cardShows("result.finished"));
    EXPECT_FALSE(cardShows("result.open")) << "an archive is revealed, not opened";
    EXPECT_TRUE(presenter->model()->countingDown());
}

TEST_F(ResultCardTest, ARunWhoseResultTheWindowShowsTakesItsWorkingCardAway)
{
    presenter->beginWorking(2, std::nullopt);
    ASSERT_NE(presenter->panel(), nullptr);
    // endWorking closes the card only while it is working. The second half of the test calls it on
    // a finished card, which has to stay.
    presenter->endWorking();
    EXPECT_EQ(presenter->panel(), nullptr) << "no card left saying it converts";
    EXPECT_FALSE(presenter->model()->isWorking());

    // A result on the card stays for its countdown.
    presenter->present(report(1, 0, 10, 5, std::nullopt), QStringLiteral("P"));
    presenter->endWorking();
    EXPECT_NE(presenter->panel(), nullptr);
    EXPECT_TRUE(cardShows("result.finished"));
}

TEST_F(ResultCardTest, BeforeOnboardingNothingShowsAndAnUnseenCardHandsItsResultOn)
{
    ready = false;
    presenter->present(report(1, 0, 10, 5, std::nullopt), QString());
    presenter->beginWorking(3, std::nullopt);
    // Both calls are dropped while ready is false, and neither is kept for later. The converted
    // count of 1 further down confirms this for the result.
    EXPECT_EQ(presenter->panel(), nullptr);

    ready = true;
    QSignalSpy handed(presenter.get(), &ResultCardPresenter::notificationWanted);
    const RunReport seen = report(1, 0, 10, 5, std::nullopt);
    presenter->present(seen, QStringLiteral("P"));
    EXPECT_EQ(presenter->model()->converted(), 1) << "the run before onboarding was not kept for the card";
    // Nothing drawn yet: the card counts as unseen.
    ASSERT_NE(presenter->panel(), nullptr);
    // The spy is set up before any events are processed, so it cannot miss the panel's first
    // frame.
    QSignalSpy drawn(presenter->panel(), &QQuickWindow::frameSwapped);
    presenter->notifyUnlessShown(seen, QStringLiteral("P"));
    EXPECT_EQ(handed.size(), 1) << "a card that drew no frame shows nothing";
    handed.clear();
    ASSERT_TRUE(waitUntil([&] { return presenter->panel()->isExposed() && !drawn.isEmpty(); }));
    // Lets whatever the first frame has queued be delivered before the presenter is asked whether
    // the card was seen.
    Testing::processEvents();
    presenter->notifyUnlessShown(seen, QStringLiteral("P"));
    EXPECT_EQ(handed.size(), 0) << "the card is on screen";

    // Closed by the user right away: at the check half a second later, the notification takes over.
    const RunReport closed = report(2, 0, 10, 5, std::nullopt);
    presenter->present(closed, QStringLiteral("Q"));
    presenter->dismiss();
    // (The earlier run's own check finds the card closed as well.)
    auto handedOn = [&](const RunReport &wanted) -> std::optional<QString> {
        // The calls are searched, not counted, because the earlier run may have been handed on as
        // well and in either order. The signal carries the report first and the preset name
        // second.
        for (const QList<QVariant> &call : handed) {
            if (call.at(0).value<RunReport>() == wanted)
                return call.at(1).toString();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return handedOn(closed).has_value(); }));
    EXPECT_EQ(handedOn(closed), QStringLiteral("Q"));
}

TEST_F(ResultCardTest, UndoTakesBackEveryBatchOnTheCardAndRevealShowsItsOutputs)
{
    // These are real runs with real files, since undo needs batches that the queue's history knows
    // and outputs that can disappear from disk.
    const RunReport first = runPhotos(QStringLiteral("one.jpg"));
    ASSERT_EQ(first.converted, 1);
    presenter->present(first, QStringLiteral("Default"));
    const RunReport second = runPhotos(QStringLiteral("two.jpg"));
    ASSERT_EQ(second.converted, 1);
    presenter->present(second, QStringLiteral("Default"));
    ASSERT_EQ(presenter->model()->outputs().size(), 2);

    QSignalSpy reveal(presenter.get(), &ResultCardPresenter::revealRequested);
    click("result.reveal");
    ASSERT_EQ(reveal.size(), 1);
    // The outputs of both runs are sent in one signal, in the order in which the runs were
    // presented.
    EXPECT_EQ(reveal.first().first().value<QList<QUrl>>(), (QList<QUrl>{first.outputs.first(), second.outputs.first()}));
    EXPECT_EQ(presenter->panel(), nullptr) << "revealing closes the card";

    // Revealing closed the card, so both reports are presented again to put the two batches back
    // on it for the undo.
    presenter->present(first, QStringLiteral("Default"));
    presenter->present(second, QStringLiteral("Default"));
    QSignalSpy forward(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    click("result.undo");
    // The files may still be there when the click returns, so the test waits. Both have to go,
    // which shows that the undo covers every batch on the card and not just the last.
    ASSERT_TRUE(waitUntil([&] {
        return !QFile::exists(first.outputs.first().toLocalFile()) && !QFile::exists(second.outputs.first().toLocalFile());
    }));
    EXPECT_EQ(presenter->panel(), nullptr);
    EXPECT_EQ(forward.size(), 0) << "a full undo needs no window";

    // A run that has left the history: the card says nothing was undone, through the main window.
    presenter->present(report(1, 0, 10, 5, std::nullopt, {file("gone.jpg")}), QStringLiteral("Default"));
    // The report was built by hand, so its batchID matches no batch in the queue's history and the
    // undo finds nothing to take back.
    click("result.undo");
    EXPECT_EQ(presenter->panel(), nullptr);
    EXPECT_EQ(queue().undoNotice(), localized("history.undo.gone"));
    // The spy has been counting since before the full undo, which added nothing, so this single
    // request comes from the failed one.
    EXPECT_EQ(forward.size(), 1);
}
