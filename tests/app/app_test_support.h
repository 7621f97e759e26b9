#pragma once
// The shell over a queue of its own: recorders stand in for the services the interface brings up.

#include "app/app_delegate.h"
#include "app/app_shell.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/queue_test_support.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

namespace Tamble::AppTesting {

// A part of the shell as its windows reach it: by the name the QML reads in the main window's
// engine.
template <typename T>
T *shellPart(AppShell &shell, const char *name)
{
    QQmlEngine *engine = shell.mainWindow() ? qmlEngine(shell.mainWindow()) : nullptr;
    return engine ? qobject_cast<T *>(engine->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject *>())
                  : nullptr;
}

class ShellFixture : public QueueTesting::QueueFixture
{
protected:
    void setOnboardingCompleted(bool completed)
    {
        defaults().set(QString::fromLatin1(kOnboardingCompletedKey), completed);
    }

    // Services that write their names into `calls`, in the order they are used.
    AppServices recorders()
    {
        AppServices s;
        auto record = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        s.registerNotificationCategory = record("registerNotificationCategory");
        s.clearNotificationCategories = record("clearNotificationCategories");
        s.startManifestWriter = record("startManifestWriter");
        s.stopManifestWriter = record("stopManifestWriter");
        s.removeManifest = record("removeManifest");
        s.drainFinderRequests = record("drainFinderRequests");
        s.finderRequestsInFlight = [this] { return inFlight; };
        s.hasPendingFinderRequests = [this] { return pendingRequests; };
        s.sweepLeftovers = record("sweepLeftovers");
        s.removeStalePastedImages = record("removeStalePastedImages");
        s.releaseFolderAccess = record("releaseFolderAccess");
        s.closeSecondaryWindows = record("closeSecondaryWindows");
        s.recordUse = record("recordUse");
        s.scheduleReviewPrompt = record("scheduleReviewPrompt");
        s.cancelReviewPrompt = record("cancelReviewPrompt");
        s.presentOnboarding = [this] { calls << QStringLiteral("presentOnboarding"); onboardingShown = true; };
        s.onboardingShown = [this] { return onboardingShown; };
        s.closeOnboarding = [this] { calls << QStringLiteral("closeOnboarding"); onboardingShown = false; };
        s.confirmStopRun = [this](std::function<void(bool)> answer) {
            calls << QStringLiteral("confirmStopRun");
            pendingAnswer = std::move(answer);
        };
        return s;
    }

    QStringList calls;
    int inFlight = 0;
    bool pendingRequests = false;
    bool onboardingShown = false;
    std::function<void(bool)> pendingAnswer;
};

} // namespace Tamble::AppTesting
