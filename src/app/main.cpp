#include "app/app_shell.h"
#include "app/program_icon.h"
#include "kit/larkmoor.h"
#include "kit/launch_at_login.h"
#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/process_memory.h"
#include "platform/single_instance.h"
#include "platform/user_defaults.h"
#include "queue/command_line.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// The identity both ways of starting share: it names the folders of the store and the settings.
void setIdentity()
{
    QCoreApplication::setApplicationName(Tamble::BundleInfo::name());
    QCoreApplication::setApplicationVersion(Tamble::BundleInfo::shortVersion());
}

void installStoredLanguage()
{
    const QString stored = Tamble::UserDefaults::standard()
                               .stringValue(QStringLiteral("tamble.uiLanguage"))
                               .value_or(QStringLiteral("system"));
    Tamble::installUILanguage(Tamble::resolveUILanguage(stored));
}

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

int main(int argc, char **argv)
{
    Tamble::ProcessMemory::configure();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The command-line action runs without a window or a display.
    if (Tamble::CommandLine::isConvertCommand(arguments)) {
        QCoreApplication app(argc, argv);
        setIdentity();
        installStoredLanguage();
        return Tamble::CommandLine::runConvert(QCoreApplication::arguments());
    }

    // The help and the version start no window and need no display.
    if (Tamble::CommandLine::asksForHelp(arguments)) {
        QCoreApplication app(argc, argv);
        setIdentity();
        installStoredLanguage();
        QTextStream(stdout) << Tamble::CommandLine::programHelp() << Qt::endl;
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0)
            break;
        if (qstrcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << Tamble::BundleInfo::name() << ' ' << Tamble::BundleInfo::shortVersion() << '\n';
            return 0;
        }
    }

    QGuiApplication app(argc, argv);
    setIdentity();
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
