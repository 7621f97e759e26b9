#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace LarkmoorKit {
class ReviewPrompt;
}

namespace Tamble {

class ReviewPromptForm;

// The review prompt's window: at most one at a time, built afresh (with a fresh form) each time it
// opens and let go when it closes. Opens only once the application is ready. Main thread.
class ReviewPromptWindowController : public QObject
{
    Q_OBJECT
public:
    using PromptProvider = std::function<std::shared_ptr<LarkmoorKit::ReviewPrompt>()>;

    // Made on first use with the kit's review prompt; never released.
    static ReviewPromptWindowController &shared();
    // `isReady`: onboarding completed (the standard user default by default).
    explicit ReviewPromptWindowController(PromptProvider prompt = {}, std::function<bool()> isReady = {},
                                          QObject *parent = nullptr);
    ~ReviewPromptWindowController() override;

    // The engine the window is made in; the program's own, so a language switch reaches it.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }

    // Opens the prompt; nothing when the application is not ready or a prompt is already open.
    void show();
    void close();
    QQuickWindow *window() const { return m_window; }

private:
    void windowClosed();

    PromptProvider m_prompt;
    std::function<bool()> m_isReady;
    QPointer<QQmlEngine> m_engine;
    std::unique_ptr<QQmlEngine> m_ownEngine;
    QPointer<QQuickWindow> m_window;
};

// Decides when to try the review prompt: a moment after a finished run is cleared, the kit's policy
// is asked; when it agrees, the presentation is recorded and the window opens. A later schedule
// replaces a pending attempt. Main thread.
class ReviewPromptCoordinator : public QObject
{
    Q_OBJECT
public:
    struct Environment
    {
        std::function<bool()> isReady;
        std::function<std::shared_ptr<LarkmoorKit::ReviewPrompt>()> prompt;
        std::function<void()> show;
        std::function<void()> close;
    };

    // The shared window controller, the kit's review prompt and onboarding's user default.
    static Environment standardEnvironment();
    explicit ReviewPromptCoordinator(Environment environment = standardEnvironment(), QObject *parent = nullptr);

    void schedule(std::chrono::milliseconds delay);
    // Drops a pending attempt and closes an open prompt.
    void cancel();
    // The attempt, as the pending one runs it.
    void attempt();

private:
    Environment m_env;
    std::unique_ptr<QTimer> m_pending;
};

// Whether onboarding is completed ("tamble.onboardingCompleted" in the standard user defaults).
bool onboardingCompleted();

} // namespace Tamble
