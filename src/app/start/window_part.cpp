// The window as a part of its own, loaded by the launcher only when a window is wanted: Qt Quick,
// the QML modules, D-Bus and the kit stay out of the command line's way.
#include "program_start.h"

#include "app/app_shell.h"
#include "app/program_icon.h"
#include "kit/larkmoor.h"
#include "kit/termination_signal.h"
#include "kit/window_placement.h"
#include "pipelines/image/image_library.h"
#include "pipelines/isolated_render.h"
#include "platform/bundle_info.h"
#include "platform/file_name.h"
#include "platform/graphics_device.h"
#include "platform/loaded_libraries.h"
#include "platform/process_memory.h"
#include "platform/quit_deadline.h"
#include "platform/single_instance.h"
#include "platform/system_color_scheme.h"
#include "platform/user_defaults.h"
#include "queue/command_line.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"
#include "ui/first_frame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>

#include <fontconfig/fontconfig.h>

#include <thread>

// Present where the part loads the image libraries on first call (start/deferred_libraries.c).
extern "C" __attribute__((weak, visibility("hidden"))) void tamble_deferred_tell_loads(void (*tell)());

namespace {

constexpr char kSkipThreadCheck[] = "QT_OPENGL_NO_SANITY_CHECK";

// The files the program was started with: paths, or file addresses as desktop files hand them over,
// each as its name's bytes (which need not be UTF-8).
QList<QUrl> openedFiles(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(Tamble::FileName::decode(argv[i]));
    return Tamble::CommandLine::openedFiles(arguments);
}

// The running program took a connection but never answered: its window is stuck or it is busy
// beyond a moment. Nothing was handed over; the user hears so instead of nothing at all.
int reportNotResponding(bool showDialog)
{
    Tamble::ProgramStart::installStoredLanguage();
    const QString title = qtTrId("launch.not_responding.title");
    const QString message = qtTrId("launch.not_responding.message");
    QTextStream(stderr) << title << ": " << message << Qt::endl;
    if (!showDialog || QGuiApplication::platformName() == u"offscreen")
        return 1;
    // Its text drawn as the program's windows draw theirs.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("heading"), title}, {QStringLiteral("message"), message},
                                 {QStringLiteral("closeText"), qtTrId("launch.not_responding.close")}});
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    required property string heading
    required property string message
    required property string closeText
    objectName: "launch.not_responding"
    title: heading
    visible: true
    width: 420
    height: column.implicitHeight + 40
    flags: Qt.Dialog
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: heading
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: message
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "launch.not_responding.close"
            Layout.alignment: Qt.AlignRight
            text: closeText
            onClicked: Qt.quit()
        }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QObject::connect(&engine, &QQmlApplicationEngine::quit, qApp, &QCoreApplication::quit);
    QGuiApplication::exec();
    return 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tamble_window_main(int *argc, char **argv)
{
    // The window stays open for hours after a run.
    Tamble::ProcessMemory::configureForLongLife();
    if (tamble_deferred_tell_loads)
        tamble_deferred_tell_loads(&Tamble::LoadedLibraries::changed);
    // Qt Quick draws every window on the main thread. With a render thread per window, two windows
    // swapping their frames at once over one X connection crash inside Mesa's software GL, the
    // renderer of virtual machines and of machines without a graphics driver. Our windows are light
    // enough for one thread; a user who sets the loop keeps theirs.
    bool skipsThreadCheck = false;
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) {
        qputenv("QSG_RENDER_LOOP", "basic");
        // With the loop chosen here, the X11 GL layer's check whether GL may be driven from a second
        // thread (it makes and drops a throwaway GL context before the first window: a fifth of the
        // start's work with Mesa's software GL) would decide nothing. The setting is read once, when
        // the first window is made, and taken back after it: programs started later (a file manager,
        // a helper) make their own check.
        skipsThreadCheck = !qEnvironmentVariableIsSet(kSkipThreadCheck);
        if (skipsThreadCheck)
            qputenv(kSkipThreadCheck, "1");
    }
    // Every variable the program adds to its environment is added now, while this is its only
    // thread: added later, it may move the table of variables under another thread reading one.
    Tamble::AppShell::prepareEnvironment();
    Tamble::ImageLibrary::prepareEnvironment();
    // Without a graphics processor (a virtual machine, a remote desktop, a machine without a graphics
    // driver) GL is Mesa's software GL: it loads LLVM, compiles every shader with it at the first
    // frame, and draws every frame whole. Qt Quick's own software renderer draws our flat windows
    // alike (rectangles, text, pictures and painted items, no shader effects), repaints only what
    // changed, and loads no GL. A backend the user chose stands.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND")
        && !Tamble::GraphicsDevice::hasAccelerator())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Poppler and qpdf cannot be unloaded: the window's PDF work (reading a PDF's facts at intake,
    // the rewrite and the merge) is done in helper processes, which end after it.
    Tamble::IsolatedRender::setPDFWorkInHelpers(true);
    // A widget application only for its file choosers: Qt Quick's own cannot choose many files.
    QApplication app(*argc, argv);
    Tamble::ProgramStart::setIdentity();
    QGuiApplication::setDesktopFileName(Tamble::BundleInfo::bundleIdentifier());
    // The icon theme is searched for the program's icon once the window is on screen: the search
    // reads every folder of the theme and the themes it inherits, some 4 % of the start's work.
    // Setting it then gives it to the windows already shown.
    Tamble::FirstFrame::after(&app, [] { QGuiApplication::setWindowIcon(Tamble::programIcon()); });
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Connected before anything else: once the program quits, it ends within a few seconds
    // whatever its threads are doing.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { Tamble::QuitDeadline::arm(std::chrono::seconds(4)); });
    // Qt has taken its own options out of the arguments by now.
    const QList<QUrl> files = openedFiles(*argc, argv);

    // A second start hands its files to the program already running and ends.
    Tamble::SingleInstance instance(Tamble::BundleInfo::bundleIdentifier());
    switch (instance.handOff(files)) {
    case Tamble::SingleInstance::HandOff::delivered:
        return 0;
    case Tamble::SingleInstance::HandOff::notResponding:
        // A start without files asked for the window: it says so where the user looks.
        return reportNotResponding(files.isEmpty());
    case Tamble::SingleInstance::HandOff::nobodyRuns:
        break;
    }
    instance.listen();
    // Fontconfig reads its configuration and its font caches when the window first lays out text,
    // some 3 % of the start's work. A thread of its own reads them meanwhile, while the window's
    // files load; fontconfig sets itself up once, whichever thread asks first.
    std::thread([] { FcInit(); }).detach();

    Tamble::AppShell::EngineAhead ahead;
    Tamble::AppStartup::initialise(Tamble::UserDefaults::standard(), [&app, &ahead](const LarkmoorKit::AppConfig &config) {
        // With the interface language and the locale set, the main window's files load on the
        // engine's own thread while the kit, the queue and the shell start here.
        ahead = Tamble::AppShell::loadAhead();
        // The update check, telemetry and the remote configuration start their threads and
        // network requests once the window is on screen: on a busy machine they held the first
        // frame back by some 5 %. The crash reporter is in place at once.
        LarkmoorKit::Larkmoor::bootstrap(config, LarkmoorKit::Larkmoor::BootstrapOptions::standard(),
                                         [&app](std::function<void()> services) {
                                             Tamble::FirstFrame::after(&app, std::move(services));
                                         });
    });
    // The window's first frame is drawn in the desktop's light or dark preference, which the
    // settings portal, another process, tells: asked now, its answer comes while the window loads
    // instead of holding the main thread when the appearance is applied.
    Tamble::SystemColorScheme::shared().readAhead();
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
            const bool shown = window && window->isVisible();
            shell.delegate().handleReopen(shown);
            // A window on screen (or minimised) comes forward, as activating the program does.
            if (shown)
                LarkmoorKit::WindowPlacement::bringForward(window);
            shell.delegate().didBecomeActive();
        } else {
            shell.delegate().openURLs(opened);
        }
    });
    LarkmoorKit::TerminationSignal::install([&shell] { shell.delegate().terminateOnSignal(); });
    const bool launched = shell.launch(files, std::move(ahead));
    if (skipsThreadCheck)
        qunsetenv(kSkipThreadCheck);
    if (!launched)
        return 1;
    return QGuiApplication::exec();
}
