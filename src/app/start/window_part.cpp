// The window as a part of its own, loaded by the launcher only when a window is wanted: Qt Quick,
// the QML modules, D-Bus and the kit stay out of the command line's way.
#include "program_start.h"

#include "app/app_shell.h"
#include "app/program_icon.h"
#include "kit/larkmoor.h"
#include "kit/launch_at_login.h"
#include "platform/bundle_info.h"
#include "platform/single_instance.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The files the program was started with: paths, or file addresses as desktop files hand them over.
QList<QUrl> openedFiles(const QStringList &arguments)
{
    QList<QUrl> files;
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(u'-'))
            continue;
        const QUrl url(argument);
        if (url.isLocalFile())
            files.append(QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile())));
        else if (url.scheme().isEmpty() || url.scheme().size() == 1)
            files.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    return files;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tamble_window_main(int *argc, char **argv)
{
    // Qt Quick draws every window on the main thread. With a render thread per window, two windows
    // swapping their frames at once over one X connection crash inside Mesa's software GL, the
    // renderer of virtual machines and of machines without a graphics driver. Our windows are light
    // enough for one thread; a user who sets the loop keeps theirs.
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(*argc, argv);
    Tamble::ProgramStart::setIdentity();
    QGuiApplication::setDesktopFileName(Tamble::BundleInfo::bundleIdentifier());
    QGuiApplication::setWindowIcon(Tamble::programIcon());
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QList<QUrl> files = openedFiles(QCoreApplication::arguments());

    // A second start hands its files to the program already running and ends.
    Tamble::SingleInstance instance(Tamble::BundleInfo::bundleIdentifier());
    if (instance.handOff(files))
        return 0;
    instance.listen();

    Tamble::AppStartup::initialise(Tamble::UserDefaults::standard(), [](const LarkmoorKit::AppConfig &config) {
        LarkmoorKit::Larkmoor::bootstrap(config, LarkmoorKit::Larkmoor::BootstrapOptions::standard());
    });
    Tamble::QueueModel &queue = Tamble::QueueModel::shared();
    // The command-line action refuses to start while the window's queue runs a batch.
    Tamble::RunningBatchLock::followRuns(queue);

    Tamble::AppShell shell(queue, Tamble::UserDefaults::standard(), Tamble::AppServices::standard(queue),
                           QDBusConnection::sessionBus());
    // exit(), not quit(): quit() first asks every window to close, and the main window's close is
    // itself a request to quit, so the two would ask each other for ever.
    QObject::connect(&shell, &Tamble::AppShell::quit, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(&instance, &Tamble::SingleInstance::filesOpened, &shell, [&shell](const QList<QUrl> &opened) {
        if (opened.isEmpty()) {
            // Started again without files: by the user (show the window) or by the file-manager
            // helper after it left a request (serve it), as an activation would.
            QWindow *window = shell.mainWindow();
            shell.delegate().handleReopen(window && window->isVisible());
            shell.delegate().didBecomeActive();
        } else {
            shell.delegate().openURLs(opened);
        }
    });
    LarkmoorKit::TerminationSignal::install([&shell] { shell.delegate().terminateOnSignal(); });
    if (!shell.launch(files))
        return 1;
    return QGuiApplication::exec();
}
