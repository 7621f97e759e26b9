#pragma once

#include "app/app_delegate.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <functional>
#include <memory>

class QWindow;

namespace LarkmoorKit {
struct AppConfig;
}

namespace Tamble {

class AppMenuCommands;
class DesktopNotifications;
class DockTile;
class MainWindowController;
class QueueModel;
class UserDefaults;

// What runs before any window exists, in this order: the platform's language default is dropped,
// the stored interface language is installed, and the maker's kit is brought up with the
// program's configuration.
namespace AppStartup {
inline constexpr const char *kSupportEmail = "support@larkmoor.app";
void initialise(UserDefaults &defaults, const std::function<void(const LarkmoorKit::AppConfig &)> &bootstrap);
} // namespace AppStartup

// The program's window side: the QML engine with the main window and its menus, the delegate, the
// quit confirmation, the onboarding and settings windows, notifications and the launcher's
// progress. Main thread.
class AppShell : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool quitConfirmationVisible READ quitConfirmationVisible NOTIFY quitConfirmationChanged)
public:
    // Services not given in `services` are the program's own; `bus` carries notifications and the
    // launcher's progress.
    AppShell(QueueModel &queue, UserDefaults &defaults, AppServices services, const QDBusConnection &bus,
             QObject *parent = nullptr);
    ~AppShell() override;

    // Sets the variables the windows are made with. Adding a variable while threads run may move the
    // table of variables under another thread reading it (fontconfig, a driver): the program calls
    // this before it starts any; the launch calls it otherwise.
    static void prepareEnvironment();

    // The windows' engine, made before the shell, with the main window's files loading on the
    // engine's loading thread (their imports, the imports' plug-ins, the compiled files) while the
    // rest of the program starts on the main thread.
    struct EngineAhead {
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<QQmlComponent> mainWindow; // goes before the engine
    };
    // Call once the interface language and the default locale are set: the loading thread starts
    // here.
    static EngineAhead loadAhead();

    // Loads the windows and runs the launch, in `ahead`'s engine when given; false when the QML could
    // not be loaded.
    bool launch(const QList<QUrl> &openedFiles, EngineAhead ahead = {});

    AppDelegate &delegate() { return *m_delegate; }
    QWindow *mainWindow() const;

    bool quitConfirmationVisible() const { return bool(m_quitAnswer); }

    // The quit confirmation's buttons.
    Q_INVOKABLE void answerQuitConfirmation(bool stop);
    // The main window was closed by the user.
    Q_INVOKABLE void mainWindowClosed();
    // Quit, Ctrl+Q and the main window's close button: unsaved preset edits are asked about in the
    // presets window first, then a running batch is.
    Q_INVOKABLE void requestQuit();

Q_SIGNALS:
    void quitConfirmationChanged();
    // The program should end.
    void quit();

private:
    QueueModel *m_queue;
    UserDefaults *m_defaults;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<AppMenuCommands> m_menu;
    std::unique_ptr<DockTile> m_dockTile;
    std::unique_ptr<MainWindowController> m_mainWindow;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QObject> m_mainRoot; // the main window, made by the launch
    std::function<void(bool)> m_quitAnswer;
    bool m_wasRunning = false; // the queue was running when its phase last changed
};

} // namespace Tamble
