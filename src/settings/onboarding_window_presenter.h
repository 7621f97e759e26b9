#pragma once

#include <QObject>
#include <QPointer>

class QQmlEngine;
#include <QWindow>

namespace Tamble {

class UserDefaults;

// Owns the first-run window: builds it around the onboarding flow on demand, raises it when it is
// open, records completion ("tamble.onboardingCompleted") when the user finishes, and asks the
// program to quit when the window is closed unfinished. Main thread.
class OnboardingWindowPresenter : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        QQmlEngine *engine = nullptr;
        // The program's preferences object (the preferences step binds to its properties).
        QObject *preferences = nullptr;
        UserDefaults *defaults = nullptr;
        // The presets step's model; none: the shared one over the program's preset store.
        QObject *presets = nullptr;
    };

    static OnboardingWindowPresenter &shared();
    explicit OnboardingWindowPresenter(QObject *parent = nullptr);
    ~OnboardingWindowPresenter() override;

    void setContext(Context context);

    // Shows the window; an open one is raised and keeps its step.
    void present();
    // Records completion, announces it, and closes the window.
    Q_INVOKABLE void finish();
    // Closes an open window without recording anything.
    void close();

    QWindow *window() const { return m_window; }
    bool isCompleted() const;

    // The window's own close.
    Q_INVOKABLE void windowClosed();
    // Drops the window at once, without closing it, and forgets the engine (which is going away).
    void release();

Q_SIGNALS:
    // Onboarding was finished: the program opens its interface.
    void completed();
    // The window was closed before onboarding was finished.
    void quitRequested();
    void windowChanged();

private:
    UserDefaults &defaults() const;

    Context m_context;
    QPointer<QWindow> m_window;
};

} // namespace Tamble
