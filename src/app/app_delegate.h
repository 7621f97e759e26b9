#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWindow>

class QTimer;

#include "kit/app_ui_gate.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Tamble {

class QueueModel;
class UserDefaults;

// The services the application interface brings up and takes down around the onboarding gate, and
// the windows of other parts that it opens and closes. `standard()` wires the program's own; tests
// hand in recorders.
struct AppServices
{
    std::function<void()> registerNotificationCategory;
    std::function<void()> clearNotificationCategories;
    std::function<void()> startManifestWriter;
    std::function<void()> stopManifestWriter;
    std::function<void()> removeManifest;
    std::function<void()> drainFinderRequests;
    std::function<int()> finderRequestsInFlight;
    std::function<bool()> hasPendingFinderRequests;
    // Leftover staging files of recent batches, then interrupted zip packs put back.
    std::function<void()> sweepLeftovers;
    std::function<void()> removeStalePastedImages;
    // Every opened fixed output folder.
    std::function<void()> releaseFolderAccess;
    // The result card, settings and presets windows, and the main window's routes.
    std::function<void()> closeSecondaryWindows;
    // A day of use for the review prompt.
    std::function<void()> recordUse;
    std::function<void()> scheduleReviewPrompt;
    std::function<void()> cancelReviewPrompt;
    // The onboarding window.
    std::function<void()> presentOnboarding;
    std::function<bool()> onboardingShown;
    std::function<void()> closeOnboarding;
    // Asks whether to stop the running batch and quit; the answer (true: stop) may come later.
    std::function<void(std::function<void(bool)>)> confirmStopRun;
    // Runs work the window does not need once it is on screen; without it the work runs at once.
    std::function<void(std::function<void()>)> afterFirstFrame;

    static AppServices standard(QueueModel &queue);
};

// The application's life cycle: launch, the interface behind the onboarding gate, the main window,
// files opened from outside, activations, notification responses and quitting. One per process,
// main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    enum class TerminateReply { now, later, cancel };

    AppDelegate(QueueModel &queue, UserDefaults &defaults, AppServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Whether the application may act on user work: onboarding completed.
    static bool isReady();
    bool ready() const { return isReady(); }

    // Launch ------------------------------------------------------------------------------------

    // Before the window exists: a start with files to open is a launch for work.
    void willFinishLaunching(bool openingFiles);
    // Appearance, pending requests, then (next turn) the gate and the first presentation.
    void didFinishLaunching();
    void startObserving();
    void installAppUI();
    void tearDownAppUI();

    // Main window ---------------------------------------------------------------------------------

    void presentMainWindow(bool activate);
    void adoptMainWindow(QWindow *window);
    // How to open the main window again once it was closed.
    void setMainWindowOpener(std::function<void()> opener);

    // From outside --------------------------------------------------------------------------------

    void openURLs(const QList<QUrl> &urls);
    // The user started the program again without files.
    bool handleReopen(bool hasVisibleWindows);
    void didBecomeActive();
    // The user answered a run-finished notification: its reveal action shows the outputs of the run
    // it announced (`announcedOutputs`), not whatever run the queue holds by then; anything else
    // brings the main window forward. Nothing before the program is ready.
    void notificationResponse(const QString &actionIdentifier, const QList<QUrl> &announcedOutputs = {});

    // Quitting ------------------------------------------------------------------------------------

    TerminateReply shouldTerminate();
    // The main window asks to close: while work runs the window only hides, otherwise the program
    // quits through shouldTerminate.
    Q_INVOKABLE void requestQuit();
    // The system asks the program to end (SIGTERM): nobody is there to answer a question, so a
    // running batch is stopped (a pack finishes) and the program quits once it has ended, or after
    // `signalQuitWait` at the latest.
    void terminateOnSignal();

    // Onboarding (until its window exists): marks it completed and opens the interface.
    Q_INVOKABLE void finishOnboarding();

    // State the windows read.
    bool appUIInstalled() const { return m_appUIInstalled; }
    bool mainWindowClosed() const { return m_mainWindowClosed; }

    std::chrono::milliseconds maintenanceDelay{5000};
    std::chrono::milliseconds revealRetryDelay{300};
    std::chrono::milliseconds hiddenPresentDelay{400};
    std::chrono::milliseconds signalQuitWait{10000};
    // A launch for work that never showed the main window ends by itself once its work is over
    // and none of the program's windows is on screen: Linux gives a program without windows no
    // dock icon or tray to be reached by. Looked at this often; the end comes at the second look
    // in a row that finds it so, which gives a run's notification its turn first.
    std::chrono::milliseconds workLaunchCheckInterval{1000};

Q_SIGNALS:
    void readyChanged();
    // The termination answered later: true goes on quitting.
    void terminateReplied(bool terminate);
    // The program should end now.
    void quitRequested();
    void onboardingCompleted();
    void onboardingReset();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWindow(QWindow *window, bool activate);
    void finishPresenting();
    void closeOnboarding();
    void releaseFolderAccess();
    void noteLaunchForWork();
    void checkWorkLaunchOver();

    QueueModel *m_queue;
    UserDefaults *m_defaults;
    AppServices m_services;

    QPointer<QWindow> m_cachedMainWindow;
    bool m_mainWindowClosed = false;
    std::function<void()> m_mainWindowOpener;
    bool m_mainWindowShownThisLaunch = false;
    bool m_launchedForWork = false;
    int m_revealRetries = 0;
    bool m_launchFinished = false;
    QPointer<LarkmoorKit::AppUIGate> m_appGate;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_appUIInstalled = false;
    QList<QUrl> m_urlsHeldBehindTheWall;
    bool m_reviewPromptLive = false;
    std::optional<bool> m_lastGateValue;
    // The launch's first gate values have been acted on: nothing is presented before.
    bool m_gateAnswered = false;
    QTimer *m_workLaunchTimer = nullptr;
    // The queue has run (or is running) the work of this launch.
    bool m_workSeen = false;
    int m_quietChecks = 0;
};

} // namespace Tamble
