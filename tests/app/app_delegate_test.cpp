/*
 * Tests how the application delegate brings its interface up and down around the onboarding, when
 * it shows the main window, and how it quits while work is going on. A test sets the onboarding
 * state, launches with a plain window, then lets the event loop turn, since much of the delegate's
 * work comes on a later turn. What the delegate did is read from `calls`, a list of step names in
 * the order they happened, and from signal spies. Runs are kept going or let through with
 * HeldWork, so that a test can act in the middle of one.
 */
#include "app/app_preferences.h"
#include "app/app_shell.h"
#include "app_test_support.h"
#include "kit/app_config.h"
#include "platform/localization.h"
#include "queue/window_requests.h"
#include "support/test_support.h"

#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::AppTesting;

namespace {

// Gives each test a delegate of its own over the fixture's queue and settings. The delays are cut
// to 0 or 1 millisecond, so that work put off by the delegate falls due within a test's short
// waits.
class Delegate : public ShellFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: the delegate is built on the queue and defaults it provides.
        ShellFixture::SetUp();
        // Off, so that a finished run asks for no reveal by itself; the test about runs stopped to
        // quit turns it on again.
        defaults().set(QStringLiteral("tamble.revealAfterConvert"), false);
        m_delegate = std::make_unique<AppDelegate>(queue(), defaults(), recorders());
        m_delegate->maintenanceDelay = std::chrono::milliseconds(0);
        m_delegate->revealRetryDelay = std::chrono::milliseconds(1);
        m_delegate->hiddenPresentDelay = std::chrono::milliseconds(1);
    }
    void TearDown() override
    {
        // The reverse of building: the window goes while its delegate still lives, and the
        // delegate before the queue it refers to.
        m_window.reset();
        m_delegate.reset();
        ShellFixture::TearDown();
    }

    AppDelegate &delegate() { return *m_delegate; }

    // Launches with a plain window standing in for the main window.
    void launch(bool openingFiles = false)
    {
        m_window = std::make_unique<QWindow>();
        m_window->setObjectName(QStringLiteral("main"));
        // The flag only says that the launch is for files; the files themselves come separately
        // through openURLs(). The window is adopted last, after both launch steps, so the delegate
        // has to cope with having none until then.
        delegate().willFinishLaunching(openingFiles);
        delegate().didFinishLaunching();
        delegate().adoptMainWindow(m_window.get());
    }

    // The condition never holds, so the wait runs to its limit while events are handled. Used
    // before checking that something did not happen.
    static void settleEvents() { Testing::waitUntil([] { return false; }, 50); }

    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QWindow> m_window;
};

} // namespace

// Both settings name a language, and a different one each, so the check shows which of them won.
TEST_F(Delegate, StartUpDropsThePlatformLanguageInstallsTheStoredOneThenBootstrapsTheKit)
{
    defaults().set(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("fr")});
    defaults().set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("de"));
    std::optional<LarkmoorKit::AppConfig> config;
    QString languageAtBootstrap;
    AppStartup::initialise(defaults(), [&](const LarkmoorKit::AppConfig &given) {
        // The language is read inside the callback, at the moment the kit is started; read
        // afterwards, it would not prove that the language was installed first.
        config = given;
        languageAtBootstrap = currentUILanguageCode();
    });
    EXPECT_FALSE(defaults().contains(QStringLiteral("AppleLanguages")));
    EXPECT_EQ(languageAtBootstrap, QStringLiteral("de")) << "the kit starts in the chosen language";
    ASSERT_TRUE(config);
    EXPECT_EQ(config->slug, QStringLiteral("tamble"));
    EXPECT_FALSE(config->supportEmail.isEmpty());
    // The installed language belongs to the whole process, so English is put back for the tests
    // that follow.
    installUILanguage(QStringLiteral("en"));
}

TEST_F(Delegate, ALaunchWithOnboardingDoneTearsDownFirstThenInstallsTheServicesInOrder)
{
    setOnboardingCompleted(true);
    launch();
    // As the shell does, whose opener's first present is also due on the next turn.
    delegate().setMainWindowOpener([this] { m_window->show(); });
    // The window's first frame shows the interface, not the bare window it is installed into.
    std::optional<bool> installedWhenShown;
    // Connected before the event loop turns, and only the first showing is kept: a window shown
    // too early records false, and a later showing cannot cover it up.
    QObject::connect(m_window.get(), &QWindow::visibleChanged, m_window.get(), [&installedWhenShown](bool visible) {
        if (visible && !installedWhenShown)
            installedWhenShown = AppUIState::shared().isInstalled();
    });
    EXPECT_TRUE(calls.isEmpty()) << "nothing before the next turn of the event loop";
    // Waits for the last step of the list, so that the comparison below sees the complete
    // sequence.
    ASSERT_TRUE(Testing::waitUntil([this] { return calls.contains(QStringLiteral("removeStalePastedImages")); }));
    const QStringList expected{
        // The gate's first value is always closed: a stale manifest goes before anything else.
        QStringLiteral("stopManifestWriter"), QStringLiteral("removeManifest"),
        QStringLiteral("registerNotificationCategory"),
        QStringLiteral("startManifestWriter"), QStringLiteral("drainFinderRequests"),
        QStringLiteral("sweepLeftovers"), QStringLiteral("removeStalePastedImages")};
    // Compares the whole list, so a step that is missing, repeated or out of order fails the test.
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(delegate().appUIInstalled());
    EXPECT_TRUE(AppUIState::shared().isInstalled());
    EXPECT_TRUE(m_window->isVisible()) << "an ordinary launch shows the main window";
    EXPECT_EQ(installedWhenShown, std::optional<bool>(true));

    // The queue's finished-run hook reaches the review prompt while the interface is up.
    ASSERT_TRUE(queue().onFinishedRunCleared);
    // The hook is called by hand here, without a run, to test the link to the prompt alone.
    queue().onFinishedRunCleared();
    EXPECT_EQ(calls.last(), QStringLiteral("scheduleReviewPrompt"));
}

TEST_F(Delegate, FilesOpenedBeforeOnboardingWaitAndReachTheQueueInOneRequestWhenItCompletes)
{
    setOnboardingCompleted(false);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    QueueTesting::HeldWork held;
    // Opened before any run starts, so conversions pass straight through; this test is about the
    // files' way into the queue.
    held.open();
    holdRuns(held);
    launch(true);
    // Given as b, then a, so that a queue sorted by name could not pass for one that keeps the
    // order.
    delegate().openURLs({url(b), url(a)});
    // The checks below are mostly about things that must not happen, so the delegate first gets
    // time to do them wrongly.
    settleEvents();
    EXPECT_TRUE(calls.contains(QStringLiteral("presentOnboarding")));
    EXPECT_FALSE(calls.contains(QStringLiteral("registerNotificationCategory"))) << "no interface without onboarding";
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(queue().items().isEmpty()) << "the files wait behind the onboarding";

    delegate().finishOnboarding();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().appUIInstalled(); }));
    ASSERT_TRUE(Testing::waitUntil([this] { return queue().items().size() == 2; }));
    EXPECT_EQ(queue().items()[0].source.url, url(b)) << "in the order they were opened";
    EXPECT_EQ(queue().items()[1].source.url, url(a));
    EXPECT_FALSE(onboardingShown) << "the onboarding window closes once the main window is presented";
    ASSERT_TRUE(settle());
    // The test never calls startRun(): the run that finishes here was started by the arrival of
    // the files.
    ASSERT_TRUE(finishRun()) << "an empty queue converts files opened from outside at once";
}

TEST_F(Delegate, AResetOnboardingTearsTheInterfaceDownAndDropsHeldFiles)
{
    setOnboardingCompleted(true);
    QueueTesting::HeldWork held;
    held.open();
    holdRuns(held);
    launch();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().appUIInstalled(); }));
    // Forgets the launch, whose own closing of the gate also recorded the two manifest steps.
    calls.clear();

    // The stored state changes before the signal, so whoever handles the signal already reads the
    // onboarding as not done.
    setOnboardingCompleted(false);
    Q_EMIT delegate().onboardingReset();
    ASSERT_TRUE(Testing::waitUntil([this] { return !delegate().appUIInstalled(); }));
    EXPECT_FALSE(AppUIState::shared().isInstalled());
    EXPECT_FALSE(queue().onFinishedRunCleared);
    const QStringList expected{QStringLiteral("stopManifestWriter"), QStringLiteral("removeManifest"),
                               QStringLiteral("closeSecondaryWindows"), QStringLiteral("cancelReviewPrompt"),
                               QStringLiteral("clearNotificationCategories"), QStringLiteral("releaseFolderAccess")};
    // Only the presence of these steps is checked here; the order that matters, manifest writer,
    // manifest, then windows, is checked by index below.
    for (const QString &step : expected)
        EXPECT_TRUE(calls.contains(step)) << step.toStdString();
    EXPECT_LT(calls.indexOf(QStringLiteral("stopManifestWriter")), calls.indexOf(QStringLiteral("removeManifest")));
    EXPECT_LT(calls.indexOf(QStringLiteral("removeManifest")), calls.indexOf(QStringLiteral("closeSecondaryWindows")));
    EXPECT_TRUE(calls.contains(QStringLiteral("presentOnboarding")));

    // While not ready, opened files wait; a second tear-down changes nothing beyond the manifest.
    delegate().openURLs({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("x.jpg")))});
    calls.clear();
    // The manifest steps run on every tear-down, while those that undo the interface need an
    // interface to undo.
    delegate().tearDownAppUI();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stopManifestWriter"), QStringLiteral("removeManifest")}));
    settleEvents();
    EXPECT_TRUE(queue().items().isEmpty());

    // The file that waited reaches the queue once the onboarding is done.
    delegate().finishOnboarding();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().appUIInstalled(); }));
    ASSERT_TRUE(Testing::waitUntil([this] { return queue().items().size() == 1; }));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(finishRun());
}

TEST_F(Delegate, ALaunchWithAPendingRequestIsForWorkAndKeepsTheWindowHiddenUntilAsked)
{
    setOnboardingCompleted(true);
    // Set before the launch, because the launch itself decides whether the window is shown.
    pendingRequests = true;
    launch();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().appUIInstalled(); }));
    settleEvents();
    EXPECT_FALSE(m_window->isVisible());

    // Reopening while a request waits does not show the window either.
    EXPECT_TRUE(delegate().handleReopen(false));
    EXPECT_FALSE(m_window->isVisible());
    pendingRequests = false;
    inFlight = 1;
    EXPECT_TRUE(delegate().handleReopen(false));
    EXPECT_FALSE(m_window->isVisible()) << "a request being served keeps it hidden";
    inFlight = 0;
    EXPECT_TRUE(delegate().handleReopen(false));
    EXPECT_TRUE(m_window->isVisible());
}

// Linux gives a program without windows no dock icon or tray: a launch for work that never showed
// the main window ends once its run is over and nothing of the program is on screen any more.
TEST_F(Delegate, ALaunchForWorkEndsOnceItsRunIsOverAndNoWindowIsShown)
{
    setOnboardingCompleted(true);
    // Checks come every 20 milliseconds, so each wait of 200 below leaves room for about ten of
    // them to quit too early.
    delegate().workLaunchCheckInterval = std::chrono::milliseconds(20);
    QueueTesting::HeldWork held;
    // Not opened yet: the conversion stays held, and the run with it, until held.open() below.
    holdRuns(held);
    // In place before the launch, so that a quit asked for during start-up would be counted too.
    QSignalSpy quits(&delegate(), &AppDelegate::quitRequested);
    launch(true);
    delegate().openURLs({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(Testing::waitUntil([this] { return queue().phase().isRunning(); })) << "converted at once";
    QTest::qWait(200);
    EXPECT_EQ(quits.count(), 0) << "not while the run goes on";

    // A window of the program on screen (the result card, say) holds the end until it goes.
    QWindow card;
    card.show();
    held.open();
    ASSERT_TRUE(finishRun());
    QTest::qWait(200);
    EXPECT_EQ(quits.count(), 0);
    card.hide();
    ASSERT_TRUE(Testing::waitUntil([&] { return quits.count() == 1; }));
    EXPECT_FALSE(m_window->isVisible());
    // About five more checks, any of which could ask for a second quit.
    QTest::qWait(100);
    EXPECT_EQ(quits.count(), 1) << "asked once";
}

// A folder handed over is walked first; once its pictures are converted the launch ends like any other.
TEST_F(Delegate, ALaunchForWorkHandedAFolderEndsOnceItsRunIsOver)
{
    setOnboardingCompleted(true);
    delegate().workLaunchCheckInterval = std::chrono::milliseconds(20);
    // Both pictures are put inside one folder, and only the folder is handed over, so the queue's
    // two items must come from the walk.
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Trip/a.jpg"));
    place(QStringLiteral("engine/photo.jpg"), QStringLiteral("Trip/b.jpg"));
    QSignalSpy quits(&delegate(), &AppDelegate::quitRequested);
    launch(true);
    delegate().openURLs({url(work(QStringLiteral("Trip")))});
    ASSERT_TRUE(finishRun()) << "the folder's pictures are converted at once";
    EXPECT_EQ(queue().items().size(), 2);
    // A walk still counted as pending would keep the launch alive and this wait would run out.
    EXPECT_TRUE(Testing::waitUntil([&] { return quits.count() == 1; })) << "the walk is over, not still pending";
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(Delegate, ALaunchForWorkThatShowedTheWindowStaysOpen)
{
    setOnboardingCompleted(true);
    defaults().set(QStringLiteral("tamble.showWindowOnDrop"), true);
    delegate().workLaunchCheckInterval = std::chrono::milliseconds(20);
    QueueTesting::HeldWork held;
    held.open();
    holdRuns(held);
    QSignalSpy quits(&delegate(), &AppDelegate::quitRequested);
    launch(true);
    delegate().openURLs({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    // The window must really have been on screen before it is hidden again, or the test would be
    // the same as the ones that end.
    ASSERT_TRUE(Testing::waitUntil([this] { return m_window->isVisible(); })) << "the setting shows the window";
    ASSERT_TRUE(settle());
    // Started by the test itself, unlike the launches above whose window stays hidden.
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // Now no window is shown and the run is over, just as when a launch for work ends; having
    // shown the window is the one difference left.
    m_window->hide();
    QTest::qWait(300);
    EXPECT_EQ(quits.count(), 0) << "the user ends a program whose window was shown";
}

TEST_F(Delegate, AskingForTheMainWindowActivatesItAndBecomingActiveDrainsRequests)
{
    setOnboardingCompleted(true);
    // Keeps the launch from showing the window, so that its appearance below can only come from
    // the request to present it.
    pendingRequests = true;
    launch();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().appUIInstalled(); }));
    EXPECT_FALSE(m_window->isVisible());
    WindowRequests::shared().presentMainWindow();
    ASSERT_TRUE(Testing::waitUntil([this] { return m_window->isVisible(); }));
    // Minimised, the window is still visible to Qt; asked for, it comes back all the same.
    m_window->setWindowStates(Qt::WindowMinimized);
    WindowRequests::shared().presentMainWindow();
    EXPECT_TRUE(Testing::waitUntil([this] { return !(m_window->windowStates() & Qt::WindowMinimized); }));

    // Cleared so that the comparison covers becoming active alone and not the drain already done
    // at launch.
    calls.clear();
    delegate().didBecomeActive();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("drainFinderRequests"), QStringLiteral("recordUse")}));
}

TEST_F(Delegate, OnlyAnAcceptedCloseMarksTheMainWindowClosed)
{
    setOnboardingCompleted(true);
    launch();
    ASSERT_TRUE(Testing::waitUntil([this] { return m_window->isVisible(); }));
    // The window refuses its close, as the main window does while it asks whether to stop a run.
    struct Refuse : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Ignored but passed on, so that the delegate sees the close as it comes.
            if (event->type() == QEvent::Close)
                event->ignore();
            return false;
        }
    } refuse;
    // Qt calls the filter installed last before the others, so the close is already marked as
    // ignored when it is passed on.
    m_window->installEventFilter(&refuse);
    m_window->close();
    QTest::qWait(20);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(delegate().mainWindowClosed()) << "a refused close leaves the window where it is";

    // Removed so that the same call now goes through; the two closes differ in nothing but the
    // refusal.
    m_window->removeEventFilter(&refuse);
    m_window->close();
    ASSERT_TRUE(Testing::waitUntil([this] { return delegate().mainWindowClosed(); }));
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(Delegate, QuittingWhileIdleIsImmediateWhileRunningAsksFirstAndStopsTheRun)
{
    setOnboardingCompleted(true);
    launch();
    // Checked before any run exists, so the reply can be given on the spot without a question.
    EXPECT_EQ(delegate().shouldTerminate(), AppDelegate::TerminateReply::now);

    QueueTesting::HeldWork held;
    holdRuns(held);
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    // The intake has to be settled before startRun(), as the run needs items that are ready.
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(queue().phase().isRunning());
    QSignalSpy replies(&delegate(), &AppDelegate::terminateReplied);

    // Keep converting: the run goes on.
    EXPECT_EQ(delegate().shouldTerminate(), AppDelegate::TerminateReply::later);
    ASSERT_TRUE(pendingAnswer);
    // The stored answer is emptied before it is called, so the second question further down must
    // store a new one. False means go on converting.
    std::exchange(pendingAnswer, {})(false);
    ASSERT_EQ(replies.count(), 1);
    EXPECT_FALSE(replies.at(0).at(0).toBool());
    EXPECT_TRUE(queue().phase().isRunning());
    EXPECT_FALSE(queue().runTask()->isCancelled());

    // Stop and quit: the run is cancelled and the answer comes only once it has ended.
    replies.clear();
    EXPECT_EQ(delegate().shouldTerminate(), AppDelegate::TerminateReply::later);
    // The handle is kept from before the answer, so that the test can still look at this run after
    // the queue has finished with it.
    const QueueTaskHandle run = queue().runTask();
    std::exchange(pendingAnswer, {})(true);
    // The work is still held at this point: the run is cancelled at once, but the reply has to
    // wait until it has ended.
    EXPECT_TRUE(run->isCancelled());
    ASSERT_TRUE(Testing::waitUntil([&] { return replies.count() == 1; }));
    EXPECT_TRUE(replies.at(0).at(0).toBool());
    EXPECT_TRUE(run->isFinished());
    EXPECT_FALSE(queue().phase().isRunning());
    EXPECT_EQ(delegate().shouldTerminate(), AppDelegate::TerminateReply::now) << "a finished run quits at once";
}

TEST_F(Delegate, ASignalToEndQuitsWhileIdleAndStopsARunningBatchWithoutAsking)
{
    setOnboardingCompleted(true);
    launch();
    QSignalSpy quits(&delegate(), &AppDelegate::quitRequested);
    // With nothing running the quit is asked for within the call, so no wait is needed before
    // counting.
    delegate().terminateOnSignal();
    EXPECT_EQ(quits.count(), 1);

    QueueTesting::HeldWork held;
    holdRuns(held);
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(queue().phase().isRunning());
    const QueueTaskHandle run = queue().runTask();
    quits.clear();
    // Shortened so that the limit falls inside the test. The run ends by cancelling and quits
    // first; the 400 milliseconds further down then outlast this limit.
    delegate().signalQuitWait = std::chrono::milliseconds(200);
    delegate().terminateOnSignal();
    EXPECT_FALSE(calls.contains(QStringLiteral("confirmStopRun"))) << "nobody is there to answer";
    EXPECT_TRUE(run->isCancelled());
    ASSERT_TRUE(Testing::waitUntil([&] { return quits.count() == 1; }));
    EXPECT_TRUE(run->isFinished());
    // The bounded wait ends too, and asks for no second quit.
    QTest::qWait(400);
    EXPECT_EQ(quits.count(), 1);
}

// A run stopped so that the program can end has converted some files by then: its end is recorded,
// but neither the file manager nor the result card comes up in a program that is going away.
TEST_F(Delegate, ARunStoppedToQuitShowsNeitherItsOutputsNorItsCard)
{
    setOnboardingCompleted(true);
    launch();
    // Turned on after the fixture turned it off: a run that ends normally would now reveal its
    // files, so silence below is due to the quitting.
    defaults().set(QStringLiteral("tamble.revealAfterConvert"), true);
    // Two ways of ending the program, put through the same steps below: one asks and is answered
    // yes, the other does not ask.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Stop and Quit", [this] {
             EXPECT_EQ(delegate().shouldTerminate(), AppDelegate::TerminateReply::later);
             ASSERT_TRUE(pendingAnswer);
             std::exchange(pendingAnswer, {})(true);
         }},
        {"a signal to end", [this] { delegate().terminateOnSignal(); }},
    };
    int n = 0;
    for (const auto &[way, quit] : ways) {
        SCOPED_TRACE(way);
        QueueTesting::HeldWork held;
        holdRuns(held);
        // The second way starts from an empty queue, without the items and report the first one
        // left.
        queue().clear();
        // The counter gives each way its own files: a0 and b0, then a1 and b1.
        queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a%1.jpg").arg(n))),
                        url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b%1.jpg").arg(n)))});
        ++n;
        ASSERT_TRUE(settle());
        // Lets one of the two conversions finish. The wait below then sees one finished and two
        // started, so the run is stopped with one output made and one file still in work.
        held.letThrough(1);
        queue().startRun(QUuid::createUuid());
        ASSERT_TRUE(Testing::waitUntil([&] { return held.finished() == 1 && held.started() == 2; }));
        // The spies are set up with the run half done, before the quit, so they cover everything
        // its end brings about.
        QSignalSpy revealed(&queue(), &QueueModel::revealRequested);
        QSignalSpy card(&queue(), &QueueModel::resultCardRequested);
        const QueueTaskHandle run = queue().runTask();
        // Either way cancels the run while the second conversion is held, so one converted file is
        // all the report can show.
        quit();
        ASSERT_TRUE(Testing::waitUntil([&] { return run->isFinished() && !queue().phase().isRunning(); }));
        settleEvents();
        ASSERT_TRUE(queue().phase().report());
        EXPECT_EQ(queue().phase().report()->converted, 1) << "what was converted is recorded";
        EXPECT_EQ(revealed.count(), 0) << "no file manager opens on the way out";
        EXPECT_EQ(card.count(), 0) << "no result card on the way out";
    }
}

TEST_F(Delegate, ANotificationResponseRevealsOutputsOrBringsTheWindowOnlyWhenReady)
{
    setOnboardingCompleted(true);
    launch();
    QueueTesting::HeldWork held;
    held.open();
    holdRuns(held);
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // Copied now, because the next run replaces the report these outputs belong to.
    const QList<QUrl> announced = queue().phase().report()->outputs;
    ASSERT_FALSE(announced.isEmpty());
    // A newer run replaces the announced one before the user answers.
    queue().clear();
    queue().intake({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg")))});
    ASSERT_TRUE(settle());
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(finishRun());
    // If both runs had the same outputs, the check on the revealed files could not tell the
    // announced run from the latest one.
    ASSERT_NE(queue().phase().report()->outputs, announced);

    QSignalSpy revealed(&queue(), &QueueModel::revealRequested);
    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    // Two responses, one spy each: the first must reveal and the second must bring the window, so
    // a count of 1 on both also shows that neither does the other's work.
    delegate().notificationResponse(QStringLiteral("tamble.result.reveal"), announced);
    delegate().notificationResponse(QStringLiteral("default"), announced);
    settleEvents();
    ASSERT_EQ(revealed.count(), 1);
    EXPECT_EQ(revealed.first().first().value<QList<QUrl>>(), announced) << "the run the notification announced";
    EXPECT_EQ(presented.count(), 1);

    // The counts stay at 1 from before, so a response let through while not ready would make one
    // of them 2.
    setOnboardingCompleted(false);
    delegate().notificationResponse(QStringLiteral("tamble.result.reveal"), announced);
    delegate().notificationResponse(QStringLiteral("default"));
    settleEvents();
    EXPECT_EQ(revealed.count(), 1) << "nothing before the application is ready";
    EXPECT_EQ(presented.count(), 1);
}

TEST_F(Delegate, QuittingWhileZipPackingWaitsForThePackWithoutAsking)
{
    setOnboardingCompleted(true);
    launch();
    ConvertRecipe zipped = pngRecipe();
    // Packing into a zip comes after the conversions and is the stage during which the user quits
    // here.
    zipped.packaging = ConvertRecipe::Packaging::zip;
    Preset *preset = addPreset(QStringLiteral("Zip"), zipped);
    takeIn({url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg")))});
    queue().requestPreset(preset->id());
    ASSERT_TRUE(settle());

    QSignalSpy replies(&delegate(), &AppDelegate::terminateReplied);
    std::optional<AppDelegate::TerminateReply> reply;
    QueueTaskHandle pack;
    bool asked = false;
    // Catches the moment packing begins. The `asked` flag keeps it to one quit, as the signal also
    // fires when packing ends.
    QObject::connect(&queue(), &QueueModel::isPackingChanged, &queue(), [&] {
        if (asked || !queue().isPacking())
            return;
        asked = true;
        // The user's quit arrives on a later turn of the event loop.
        QTimer::singleShot(0, &queue(), [&] {
            // The handle is taken while the pack is still going; it is used after the reply to see
            // whether the pack had finished by then.
            pack = queue().packTask();
            reply = delegate().shouldTerminate();
        });
    });
    queue().startRun(QUuid::createUuid());
    ASSERT_TRUE(Testing::waitUntil([&] { return replies.count() == 1; }));
    EXPECT_EQ(reply, AppDelegate::TerminateReply::later);
    EXPECT_FALSE(calls.contains(QStringLiteral("confirmStopRun"))) << "packing is not interrupted";
    // Makes sure the quit really arrived during packing, before the handle is used.
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->isFinished()) << "the answer comes after the pack";
    EXPECT_TRUE(replies.at(0).at(0).toBool());
}

TEST_F(Delegate, TheFileManagersAreServedOnlyOnceTheWindowIsOnScreen)
{
    std::vector<std::function<void()>> waiting;
    AppServices services = recorders();
    // Stands in for the first frame: the work is kept in a list, and the test decides when, or
    // whether, the frame has come.
    services.afterFirstFrame = [&waiting](std::function<void()> work) { waiting.push_back(std::move(work)); };
    // Drops the old window and delegate before building the next on the same queue, then clears
    // what their going recorded. The changed services are passed in place of the fixture's plain
    // recorders.
    const auto newDelegate = [&] {
        m_window.reset();
        m_delegate.reset();
        m_delegate = std::make_unique<AppDelegate>(queue(), defaults(), services);
        m_delegate->maintenanceDelay = std::chrono::milliseconds(0);
        calls.clear();
    };
    setOnboardingCompleted(true);

    // A launch for work shows no window: the requests the file manager left are served at once.
    newDelegate();
    launch(true);
    ASSERT_TRUE(Testing::waitUntil([this] { return calls.contains(QStringLiteral("drainFinderRequests")); }));
    // Nothing was put off until a frame, because a launch for work may never draw one.
    EXPECT_TRUE(waiting.empty());

    newDelegate();
    launch();
    // This is the last step of a launch, so by now the manifest and the drain have had their turn
    // and are missing because they wait for the frame.
    ASSERT_TRUE(Testing::waitUntil([this] { return calls.contains(QStringLiteral("removeStalePastedImages")); }));
    EXPECT_TRUE(delegate().appUIInstalled());
    EXPECT_FALSE(calls.contains(QStringLiteral("startManifestWriter")));
    EXPECT_FALSE(calls.contains(QStringLiteral("drainFinderRequests")));
    // One piece of work holds both steps; running it below must start the manifest writer before
    // the requests are drained.
    ASSERT_EQ(waiting.size(), 1u);

    calls.clear();
    waiting[0]();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("startManifestWriter"), QStringLiteral("drainFinderRequests")}));

    // Work that comes due after the delegate has gone does nothing.
    m_window.reset();
    m_delegate.reset();
    calls.clear();
    // The same work is called again on purpose: it still sits in the list after its delegate was
    // destroyed, so it has to notice that and record no step.
    waiting[0]();
    EXPECT_TRUE(calls.isEmpty());
}
