/*
 * Waits out a delay, then checks whether a review prompt is due and shows it in a window of its
 * own. schedule() arms a one-shot timer whose attempt() tests readiness, asks the prompt, marks it
 * presented and calls show. In the standard environment that reaches the shared window controller,
 * which builds a fresh window and form for each showing and lets both go once the window is
 * hidden.
 */
#include "settings/review_prompt_coordinator.h"

#include "kit/larkmoor.h"
#include "kit/review_prompt.h"
#include "kit/window_placement.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "settings/review_prompt_form.h"
#include "settings/settings_kit.h"
#include "ui/ui_kit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace Tamble {

bool onboardingCompleted()
{
    return UserDefaults::standard().boolValue(QString::fromLatin1(kOnboardingCompletedKey), false);
}

// Window ---------------------------------------------------------------------------------------------

ReviewPromptWindowController &ReviewPromptWindowController::shared()
{
    static auto *instance = new ReviewPromptWindowController();
    return *instance;
}

// An empty isReady falls back to onboardingCompleted, so show() can call it without a check.
ReviewPromptWindowController::ReviewPromptWindowController(PromptProvider prompt, std::function<bool()> isReady,
                                                           QObject *parent)
    : QObject(parent)
    , m_prompt(std::move(prompt))
    , m_isReady(isReady ? std::move(isReady) : std::function<bool()>(onboardingCompleted))
{
}

ReviewPromptWindowController::~ReviewPromptWindowController()
{
    delete m_window.data();
}

void ReviewPromptWindowController::show()
{
    // A window that is already open is left as it is, with its form.
    if (!m_isReady() || m_window)
        return;
    QQmlEngine *engine = m_engine;
    if (!engine) {
        // Built at most once and kept in m_engine, so later prompts reuse it. The kits are
        // installed before the component loads its QML.
        m_ownEngine = std::make_unique<QQmlEngine>();
        UiKit::install(*m_ownEngine);
        SettingsKit::install(*m_ownEngine);
        engine = m_engine = m_ownEngine.get();
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Tamble/Settings/ReviewPromptWindow.qml")));
    // The form has no parent until the window exists, so the failure path deletes it by hand.
    // Afterwards the window owns it.
    auto *form = new ReviewPromptForm(m_prompt);
    QObject *created = component.createWithInitialProperties({{QStringLiteral("form"), QVariant::fromValue(form)}});
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        qWarning("Could not make the review prompt: %s", qPrintable(component.errorString()));
        delete created;
        delete form;
        return;
    }
    form->setParent(window);
    m_window = window;
    // Showing fires this signal too, so only hiding counts. Comparing with m_window ignores a
    // window that windowClosed() has already let go.
    connect(window, &QWindow::visibleChanged, this, [this, window] {
        if (!window->isVisible() && window == m_window)
            windowClosed();
    });
    LarkmoorKit::WindowPlacement::centerOnPreferredScreen(window);
    window->show();
    LarkmoorKit::WindowPlacement::frontOrRequestAttention(window);
}

void ReviewPromptWindowController::close()
{
    // Closing hides the window, and the visibility handler then does the cleanup.
    if (m_window)
        m_window->close();
}

void ReviewPromptWindowController::windowClosed()
{
    // The next prompt starts over with a new window and a new form.
    QQuickWindow *window = m_window;
    // Cleared first, so show() can build a new window while the old one still awaits deletion.
    m_window = nullptr;
    // Deferred because this runs inside the window's own visibleChanged signal.
    window->deleteLater();
}

// Coordinator ----------------------------------------------------------------------------------------

ReviewPromptCoordinator::Environment ReviewPromptCoordinator::standardEnvironment()
{
    return {onboardingCompleted, [] { return LarkmoorKit::Larkmoor::reviewPrompt(); },
            [] { ReviewPromptWindowController::shared().show(); },
            [] { ReviewPromptWindowController::shared().close(); }};
}

ReviewPromptCoordinator::ReviewPromptCoordinator(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

void ReviewPromptCoordinator::schedule(std::chrono::milliseconds delay)
{
    // Replacing the pointer destroys an earlier timer, so a new schedule() restarts the wait
    // instead of adding a second attempt.
    m_pending = std::make_unique<QTimer>();
    m_pending->setSingleShot(true);
    m_pending->setInterval(delay);
    connect(m_pending.get(), &QTimer::timeout, this, &ReviewPromptCoordinator::attempt);
    m_pending->start();
}

void ReviewPromptCoordinator::cancel()
{
    // Destroying the timer stops a waiting attempt; a prompt already on screen is closed below.
    m_pending.reset();
    if (m_env.close)
        m_env.close();
}

void ReviewPromptCoordinator::attempt()
{
    // The timer that called may be the one let go here: it is deleted once its signal has returned.
    if (QTimer *timer = m_pending.release())
        timer->deleteLater();
    // An attempt that stops here is not repeated; another needs a new schedule().
    if (!m_env.isReady || !m_env.isReady())
        return;
    const std::shared_ptr<LarkmoorKit::ReviewPrompt> prompt = m_env.prompt ? m_env.prompt() : nullptr;
    if (!prompt || !prompt->shouldPrompt())
        return;
    // Reached only when the prompt is about to be shown, so the early returns above leave it
    // unmarked.
    prompt->markPresented();
    if (m_env.show)
        m_env.show();
}

} // namespace Tamble
