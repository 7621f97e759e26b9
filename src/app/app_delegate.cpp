/*
 * Steers the program from launch to quit around one stored flag, onboarding completed. After
 * launch a gate watches that flag, and its changes arrive as queued calls that install or tear
 * down the interface. Requests for the main window meet in presentMainWindow(), which picks
 * between onboarding, the adopted window, the opener and a timed retry. A launch made for work
 * keeps the window hidden and quits by itself once the work is over. Much is posted to a later
 * turn of the event loop, so those closures check again what may have changed or gone meanwhile.
 */
#include "app/app_delegate.h"

#include "mainwindow/main_router.h"

#include "app/app_preferences.h"
#include "app/appearance.h"
#include "kit/app_ui_gate.h"
#include "kit/window_placement.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/window_requests.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace Tamble {
namespace {

// Names the delegate constructed last. A QPointer is cleared in QObject's own destructor, which
// runs after ~AppDelegate(), so the comparison made there still works.
QPointer<AppDelegate> &currentDelegate()
{
    static QPointer<AppDelegate> delegate;
    return delegate;
}

// Lets the static isReady() read the settings of the delegate constructed last. The pointer is not
// owned, so the settings must outlive that delegate.
UserDefaults *&readyDefaults()
{
    static UserDefaults *defaults = nullptr;
    return defaults;
}

// Bounds the timed retries of presentMainWindow() while there is neither a window nor an opener.
constexpr int kMaxRevealRetries = 20;

// Makes a service optional: calling an empty std::function would throw std::bad_function_call.
void call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

AppDelegate::AppDelegate(QueueModel &queue, UserDefaults &defaults, AppServices services, QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_defaults(&defaults)
    , m_services(std::move(services))
{
    currentDelegate() = this;
    readyDefaults() = &defaults;
}

AppDelegate::~AppDelegate()
{
    // A delegate that a newer one has replaced must leave the pointer alone, as it then belongs to
    // the newer one's settings.
    if (currentDelegate() == this)
        readyDefaults() = nullptr;
}

bool AppDelegate::isReady()
{
    // Without a delegate the standard settings answer. A flag that was never stored reads as
    // false, so a first start counts as not ready.
    UserDefaults *defaults = readyDefaults() ? readyDefaults() : &UserDefaults::standard();
    return defaults->boolValue(QString::fromLatin1(kOnboardingCompletedKey), false);
}

// Launch ---------------------------------------------------------------------------------------------

void AppDelegate::willFinishLaunching(bool openingFiles)
{
    if (openingFiles)
        noteLaunchForWork();
}

void AppDelegate::didFinishLaunching()
{
    const QString appearance = m_defaults->stringValue(QString::fromLatin1(AppPreferences::kAppearanceKey))
                                   .value_or(QStringLiteral("auto"));
    AppearanceApplier::shared().apply(appearanceModeFromName(appearance));
    AppearanceApplier::shared().installSystemObserver();
    if (m_services.hasPendingFinderRequests && m_services.hasPendingFinderRequests())
        noteLaunchForWork();
    // Has to be set before the calls posted below, since presentMainWindow() does nothing without
    // it.
    m_launchFinished = true;
    QTimer::singleShot(0, this, [this] {
        startObserving();
        // Queued behind the gate's first values, so the window's first frame shows the installed
        // interface, not the bare window it goes into.
        QMetaObject::invokeMethod(this, [this] {
            m_gateAnswered = true;
            presentMainWindow(false);
        }, Qt::QueuedConnection);
    });
}

void AppDelegate::startObserving()
{
    // Guards against connecting twice, which would run each handler twice per signal.
    if (m_appGate)
        return;
    auto *gate = new LarkmoorKit::AppUIGate([] { return AppDelegate::isReady(); }, this);
    // Values arrive on a later turn of the event loop, repeats dropped: the first is always the
    // gate's closed value, so every launch removes a stale manifest before installing.
    gate->subscribe(this, [this](bool allowed) {
        if (m_lastGateValue == allowed)
            return;
        m_lastGateValue = allowed;
        // The value is captured, not read again later, so a quick open and close still runs
        // install and teardown in that order.
        QMetaObject::invokeMethod(this, [this, allowed] {
            Q_EMIT readyChanged();
            if (allowed)
                installAppUI();
            else
                tearDownAppUI();
        }, Qt::QueuedConnection);
    });
    m_subscriptions.append(connect(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested, this,
                                   [this] { presentMainWindow(true); }, Qt::QueuedConnection));
    m_subscriptions.append(connect(this, &AppDelegate::onboardingCompleted, this, [this] {
        if (m_appGate)
            m_appGate->refresh();
        presentMainWindow(true);
    }, Qt::QueuedConnection));
    m_subscriptions.append(connect(this, &AppDelegate::onboardingReset, this, [this] {
        if (m_appGate)
            m_appGate->refresh();
        presentMainWindow(false);
    }, Qt::QueuedConnection));
    gate->start();
    m_appGate = gate;
}

// Runs when the gate opens. Everything done here has its counterpart in tearDownAppUI(), except
// the one-time maintenance, which is left to run.
void AppDelegate::installAppUI()
{
    if (m_appUIInstalled)
        return;
    m_appUIInstalled = true;
    AppUIState::shared().setInstalled(true);
    call(m_services.registerNotificationCategory);

    // The list is emptied as it is taken, so files opened during onboarding reach the queue once,
    // as a single request.
    const QList<QUrl> held = std::exchange(m_urlsHeldBehindTheWall, {});
    if (!held.isEmpty()) {
        QPointer<QueueModel> queue = m_queue;
        QMetaObject::invokeMethod(this, [queue, held] {
            if (queue)
                queue->handleRequest(held, std::nullopt);
        }, Qt::QueuedConnection);
    }
    // The file managers' menus (whose manifest asks the image library what it writes) and the
    // requests they left wait until the window is on screen; a launch for work, which keeps the
    // window out of sight, serves them at once.
    const auto serveFileManagers = [delegate = QPointer<AppDelegate>(this)] {
        // The first frame may come after the interface was taken down again; starting the writer
        // then would bring back the manifest that teardown removed.
        if (!delegate || !delegate->m_appUIInstalled)
            return;
        call(delegate->m_services.startManifestWriter);
        call(delegate->m_services.drainFinderRequests);
    };
    if (m_services.afterFirstFrame && !m_launchedForWork)
        m_services.afterFirstFrame(serveFileManagers);
    else
        serveFileManagers();

    // Runs once per installation, also when the interface is taken down meanwhile.
    QTimer::singleShot(maintenanceDelay, QCoreApplication::instance(), [sweep = m_services.sweepLeftovers,
                                                 pasted = m_services.removeStalePastedImages] {
        // Both functions were copied into the closure and the timer hangs on the application
        // object, so this does not touch the delegate, which may be gone by now.
        call(sweep);
        call(pasted);
    });

    m_reviewPromptLive = true;
    m_queue->onFinishedRunCleared = m_services.scheduleReviewPrompt;
    qCDebug(Log::app) << "App UI installed";
}

void AppDelegate::tearDownAppUI()
{
    // These two calls stand before the guard because the gate's first closed value arrives when
    // nothing is installed yet. The writer is stopped before the manifest is removed, so that it
    // does not write a new one afterwards.
    call(m_services.stopManifestWriter);
    call(m_services.removeManifest);
    if (!m_appUIInstalled)
        return;
    m_appUIInstalled = false;
    AppUIState::shared().setInstalled(false);
    call(m_services.closeSecondaryWindows);
    // The interface comes back over the queue.
    MainRouter::shared().clearPath();
    // Cleared before the queue is torn down, so a run cleared in that step schedules no review
    // prompt.
    m_queue->onFinishedRunCleared = {};
    if (m_reviewPromptLive) {
        call(m_services.cancelReviewPrompt);
        m_reviewPromptLive = false;
    }
    // Fetched before tearDown(), so that the pack can still be waited for whatever the queue does
    // with its own handle.
    const QueueTaskHandle packTask = m_queue->packTask();
    m_queue->tearDown();
    m_urlsHeldBehindTheWall.clear();
    call(m_services.clearNotificationCategories);

    // A pack that still runs needs its folders until it ends; by then the interface may be back.
    if (packTask && !packTask->isFinished()) {
        packTask->whenFinished(this, [this] {
            if (!isReady())
                releaseFolderAccess();
        });
    } else {
        releaseFolderAccess();
    }
    qCDebug(Log::app) << "App UI torn down";
}

void AppDelegate::releaseFolderAccess()
{
    call(m_services.releaseFolderAccess);
}

// Marks the launch as one for work and starts the repeating check that may end it. Further calls
// leave a running timer alone, and no timer starts once the main window has been shown.
void AppDelegate::noteLaunchForWork()
{
    m_launchedForWork = true;
    if (!m_workLaunchTimer) {
        m_workLaunchTimer = new QTimer(this);
        connect(m_workLaunchTimer, &QTimer::timeout, this, &AppDelegate::checkWorkLaunchOver);
    }
    if (!m_workLaunchTimer->isActive() && !m_mainWindowShownThisLaunch)
        m_workLaunchTimer->start(workLaunchCheckInterval);
}

void AppDelegate::checkWorkLaunchOver()
{
    // Once the window was shown the user ends the program, as after any start.
    if (m_mainWindowShownThisLaunch) {
        m_workLaunchTimer->stop();
        return;
    }
    // Remembered for the rest of the launch. The report counts too, because a short run can start
    // and end between two checks.
    if (m_queue->phase().isRunning() || m_queue->phase().report())
        m_workSeen = true;
    const bool working = m_queue->phase().isRunning() || m_queue->isPacking() || m_queue->isScanning()
                         || !m_queue->pendingScans().isEmpty() || m_queue->isPlanning();
    const bool requestsWaiting = (m_services.finderRequestsInFlight && m_services.finderRequestsInFlight() > 0)
                                 || (m_services.hasPendingFinderRequests && m_services.hasPendingFinderRequests());
    bool windowShown = false;
    // Any visible top-level window keeps the program alive, not just the main window.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        windowShown = windowShown || window->isVisible();
    // Requiring work to have been seen keeps a launch from quitting before its files have reached
    // a run.
    const bool over = m_appUIInstalled && m_workSeen && !working && !requestsWaiting && !windowShown;
    // Two quiet checks in a row are needed, so a short gap between two steps of the work does not
    // end the program. Checks that find over, busy, over, over count 1, 0, 1, 2, and the fourth
    // one quits.
    m_quietChecks = over ? m_quietChecks + 1 : 0;
    if (m_quietChecks < 2)
        return;
    m_workLaunchTimer->stop();
    qCInfo(Log::app) << "The work of this launch is over and no window is shown: quitting";
    // The run phase was just found idle, so shouldTerminate() answers now and no question is
    // asked.
    requestQuit();
}

// Main window ------------------------------------------------------------------------------------------

void AppDelegate::presentMainWindow(bool activate)
{
    // Earlier requests are dropped, not stored; didFinishLaunching() calls again as soon as the
    // gate has answered.
    if (!m_launchFinished || !m_gateAnswered)
        return;
    if (!isReady()) {
        if (m_cachedMainWindow)
            m_cachedMainWindow->hide();
        call(m_services.presentOnboarding);
        return;
    }
    QWindow *window = m_cachedMainWindow;
    // A call without activation is a routine one. Once the window has been shown in this launch,
    // such a call must not bring back a window the user has closed.
    if (!activate) {
        if (m_mainWindowShownThisLaunch)
            return finishPresenting();
        if (m_launchedForWork) {
            if (!window)
                return finishPresenting();
            // A launch for work keeps the window out of sight until someone asks for it.
            if (window->isVisible())
                window->hide();
            return closeOnboarding();
        }
    }
    // A window that was closed goes to the opener first and is shown again directly only when
    // there is no opener.
    if (window && !m_mainWindowClosed)
        return showWindow(window, activate);
    if (m_mainWindowOpener) {
        // Set before the opener runs, because the opener may adopt its window at once.
        // adoptMainWindow() then calls back into presentMainWindow(false), which ends in
        // finishPresenting() instead of hiding the window as a launch for work would.
        m_mainWindowShownThisLaunch = true;
        QScreen *screen = LarkmoorKit::WindowPlacement::preferredScreen(nullptr);
        m_mainWindowOpener();
        // Still null if the opener has not handed its window over yet; placement is then skipped.
        if (m_cachedMainWindow) {
            m_mainWindowClosed = false;
            LarkmoorKit::WindowPlacement::moveToScreenIfNeeded(m_cachedMainWindow, screen);
            if (activate)
                LarkmoorKit::WindowPlacement::bringForward(m_cachedMainWindow);
        }
        return closeOnboarding();
    }
    if (window)
        return showWindow(window, activate);
    if (m_revealRetries >= kMaxRevealRetries)
        return finishPresenting();
    // With no window and no opener, the same request is tried again later, up to kMaxRevealRetries
    // times. The retry does nothing if the window was shown in the meantime.
    ++m_revealRetries;
    QTimer::singleShot(revealRetryDelay, this, [this, activate] {
        if (!m_mainWindowShownThisLaunch)
            presentMainWindow(activate);
    });
    closeOnboarding();
}

void AppDelegate::showWindow(QWindow *window, bool activate)
{
    // A minimised window counts as visible to Qt, yet the user sees nothing of it.
    if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized))
        return finishPresenting();
    m_mainWindowShownThisLaunch = true;
    // Undoes the zero opacity that adoptMainWindow() gives a window during a launch for work.
    window->setOpacity(1);
    LarkmoorKit::WindowPlacement::moveToPreferredScreenIfNeeded(window);
    window->show();
    if (activate)
        LarkmoorKit::WindowPlacement::bringForward(window);
    else
        LarkmoorKit::WindowPlacement::frontOrRequestAttention(window);
    closeOnboarding();
}

void AppDelegate::finishPresenting()
{
    // Also records a window that something other than showWindow() made visible, which stops the
    // work-launch check from quitting.
    if (m_cachedMainWindow && m_cachedMainWindow->isVisible())
        m_mainWindowShownThisLaunch = true;
    closeOnboarding();
}

void AppDelegate::closeOnboarding()
{
    if (m_services.onboardingShown && m_services.onboardingShown())
        call(m_services.closeOnboarding);
}

void AppDelegate::adoptMainWindow(QWindow *window)
{
    // Adopting the same window again changes nothing. A different one takes its place, and
    // eventFilter() then ignores the earlier window because it compares with the cached one.
    if (!window || window == m_cachedMainWindow)
        return;
    m_cachedMainWindow = window;
    m_mainWindowClosed = false;
    window->installEventFilter(this);
    qCDebug(Log::app) << "Main window adopted";
    if (m_launchedForWork && !m_mainWindowShownThisLaunch) {
        // Transparent first, so the window is not seen before it is hidden. The delayed call hides
        // it again if it became visible after the direct call below; if the user asked for it by
        // then, that call leaves it shown.
        window->setOpacity(0);
        QTimer::singleShot(hiddenPresentDelay, this, [this] { presentMainWindow(false); });
    }
    presentMainWindow(false);
}

void AppDelegate::setMainWindowOpener(std::function<void()> opener)
{
    // Only the first opener triggers a presentation, and on a later turn, so this setter returns
    // before the opener runs. Later ones just replace it.
    const bool first = !m_mainWindowOpener;
    m_mainWindowOpener = std::move(opener);
    if (first && !m_mainWindowShownThisLaunch)
        QTimer::singleShot(0, this, [this] { presentMainWindow(false); });
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cachedMainWindow) {
        if (event->type() == QEvent::Close) {
            // Closed only when the close was accepted: a refused close (the quit confirmation)
            // leaves the window where it is.
            QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(m_cachedMainWindow)] {
                if (window && window == m_cachedMainWindow && !window->isVisible())
                    m_mainWindowClosed = true;
            });
        } else if (event->type() == QEvent::FocusIn && !isReady()) {
            // The main window never shows before onboarding is completed.
            m_cachedMainWindow->hide();
        }
    }
    return QObject::eventFilter(watched, event);
}

// From outside -------------------------------------------------------------------------------------------

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    if (!m_mainWindowShownThisLaunch) {
        // Noted before presenting, since the flag is what makes presentMainWindow(false) keep the
        // window out of sight.
        noteLaunchForWork();
        presentMainWindow(false);
    }
    if (!isReady()) {
        // installAppUI() hands these on once onboarding is completed.
        m_urlsHeldBehindTheWall.append(urls);
        return;
    }
    if (m_reviewPromptLive)
        call(m_services.recordUse);
    QPointer<QueueModel> queue = m_queue;
    QMetaObject::invokeMethod(this, [queue, urls] {
        if (queue)
            queue->handleRequest(urls, std::nullopt);
    }, Qt::QueuedConnection);
}

bool AppDelegate::handleReopen(bool hasVisibleWindows)
{
    if (m_services.finderRequestsInFlight && m_services.finderRequestsInFlight() > 0)
        return true;
    const bool pending = m_services.hasPendingFinderRequests && m_services.hasPendingFinderRequests();
    if (!hasVisibleWindows && !pending)
        presentMainWindow(true);
    return true;
}

void AppDelegate::didBecomeActive()
{
    if (!m_appUIInstalled)
        return;
    call(m_services.drainFinderRequests);
    if (m_reviewPromptLive)
        call(m_services.recordUse);
}

void AppDelegate::notificationResponse(const QString &actionIdentifier, const QList<QUrl> &announcedOutputs)
{
    QPointer<QueueModel> queue = m_queue;
    QMetaObject::invokeMethod(this, [queue, actionIdentifier, announcedOutputs] {
        // Checked when the closure runs, not when the response came in, as onboarding may have
        // been reset or the queue destroyed in between.
        if (!isReady() || !queue)
            return;
        if (actionIdentifier == QLatin1StringView("tamble.result.reveal"))
            queue->revealFiles(announcedOutputs);
        else
            WindowRequests::shared().presentMainWindow();
    }, Qt::QueuedConnection);
}

// Quitting ---------------------------------------------------------------------------------------------

AppDelegate::TerminateReply AppDelegate::shouldTerminate()
{
    // The answer later promises a terminateReplied signal. A pack is waited for without a
    // question; any other run is stopped only after the user agrees.
    if (!m_queue->phase().isRunning())
        return TerminateReply::now;
    if (m_queue->isPacking() && m_queue->packTask()) {
        m_queue->packTask()->whenFinished(this, [this] { Q_EMIT terminateReplied(true); });
        return TerminateReply::later;
    }
    if (!m_services.confirmStopRun)
        return TerminateReply::cancel;
    QPointer<AppDelegate> self = this;
    m_services.confirmStopRun([self](bool stop) {
        if (!self)
            return;
        // Read when the answer comes, because the run may have ended while the question was open.
        // With no task left to wait for, quitting goes ahead at once.
        const QueueTaskHandle run = self->m_queue->runTask();
        if (!stop) {
            Q_EMIT self->terminateReplied(false);
        } else if (!run) {
            Q_EMIT self->terminateReplied(true);
        } else {
            // The reply waits for the cancelled run to finish, so the program does not exit while
            // it is still winding down.
            self->m_queue->cancelRunForQuit();
            run->whenFinished(self, [self] { Q_EMIT self->terminateReplied(true); });
        }
    });
    return TerminateReply::later;
}

void AppDelegate::requestQuit()
{
    switch (shouldTerminate()) {
    case TerminateReply::now: Q_EMIT quitRequested(); break;
    case TerminateReply::later: break; // terminateReplied follows
    case TerminateReply::cancel: break;
    }
}

void AppDelegate::terminateOnSignal()
{
    // Unlike requestQuit(), this path asks nothing: a signal stops a run without confirmation.
    if (!m_queue->phase().isRunning()) {
        Q_EMIT quitRequested();
        return;
    }
    QPointer<AppDelegate> self = this;
    // Shared by the task's end and the timer below, so whichever comes first sends quitRequested
    // and the other does nothing.
    auto sent = std::make_shared<bool>(false);
    auto quitOnce = [self, sent] {
        if (self && !std::exchange(*sent, true))
            Q_EMIT self->quitRequested();
    };
    if (m_queue->isPacking() && m_queue->packTask()) {
        m_queue->packTask()->whenFinished(this, quitOnce);
    } else if (const QueueTaskHandle run = m_queue->runTask()) {
        m_queue->cancelRunForQuit();
        run->whenFinished(this, quitOnce);
    } else {
        quitOnce();
        return;
    }
    // Limits the wait, so a task that does not end cannot hold up the quit for longer than
    // signalQuitWait.
    QTimer::singleShot(signalQuitWait, this, quitOnce);
}

void AppDelegate::finishOnboarding()
{
    // Stored before the signal, so that whoever reacts to it, even through a direct connection,
    // already finds isReady() true.
    m_defaults->set(QString::fromLatin1(kOnboardingCompletedKey), true);
    Q_EMIT onboardingCompleted();
    call(m_services.closeOnboarding);
}

} // namespace Tamble
