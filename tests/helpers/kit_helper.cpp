// A program that runs parts of the maker's kit in a process of its own, so that the kit tests can
// watch it crash, start again, or be asked to terminate.
//
//   larkmoorkit_helper crash <segv|load-then-segv|deep|overflow-thread|overflow-pool|abort|throw|term> <base url> <bundle id>
//   larkmoorkit_helper flush <base url> <bundle id>
//   larkmoorkit_helper bootstrap <base url> <bundle id> <crash 0|1> <updater 0|1> <telemetry 0|1>
//     prints what the kit's accessors answer before and after, then, until its input closes, the
//     review prompt's answer after each announcement of new remote values
//   larkmoorkit_helper terminate
//     installs the termination handling (twice), prints "ready", and prints "quit" once asked to quit
//   larkmoorkit_helper windows
//     centres windows on the (offscreen) screen, resizes them, and prints where they are
//   larkmoorkit_helper install-id <bundle id>
//     prints the install identity
//   larkmoorkit_helper popover
//     shows a popover window and prints whether it is still shown each time the program stops being
//     active: with a modal window open, without one, and once it no longer closes by itself
//   larkmoorkit_helper
//     as an autostart entry starts it: prints the launch origin it captured and whether the
//     marker is still in its environment
// With KIT_HELPER_SECRET_FILE set, the kit keeps its secrets in that file, not in the session's store.

#include "kit/app_config.h"
#include "kit/crash_reporter.h"
#include "kit/keychain_box.h"
#include "kit/kit_tasks.h"
#include "kit/larkmoor.h"
#include "kit/launch_at_login.h"
#include "kit/popover_helpers.h"
#include "kit/termination_signal.h"
#include "kit/window_placement.h"
#include "kit/remote_config.h"
#include "kit/review_prompt.h"
#include "kit/update_facade.h"
#include "platform/loaded_libraries.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QFile>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QTextStream>
#include <QThreadPool>
#include <QUrl>

#include <dlfcn.h>
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

LarkmoorKit::AppConfig configFor(const QString &baseUrl, const QString &bundleId)
{
    LarkmoorKit::AppConfig config;
    config.slug = QStringLiteral("tamble");
    config.bundleId = bundleId;
    config.appName = QStringLiteral("Tamble");
    config.version = QStringLiteral("2.1");
    config.build = QStringLiteral("57");
    config.backendBaseURL = QUrl(baseUrl);
    return config;
}

// Deep enough that the stack holds more than 64 frames when it crashes.
[[gnu::noinline]] int recurseThenCrash(int depth, volatile int *target)
{
    volatile char frame[16];
    frame[0] = char(depth);
    if (depth == 0) {
        *target = 1;
        return *target;
    }
    // Called through a volatile pointer, so the compiler cannot fold the recursion into a loop.
    int (*volatile next)(int, volatile int *) = recurseThenCrash;
    return next(depth - 1, target) + frame[0];
}

// Never returns: each call takes a frame more until the stack runs out.
[[gnu::noinline]] int overflow(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    int (*volatile next)(int) = overflow;
    return next(depth + 1) + frame[0];
}

int crash(const QString &how)
{
    volatile int *nowhere = nullptr;
    if (how == u"overflow-thread") {
        std::thread([] { overflow(0); }).join();
        return 3;
    }
    if (how == u"overflow-pool") {
        QThreadPool pool;
        pool.start([] { overflow(0); });
        pool.waitForDone();
        return 3;
    }
    if (how == u"load-then-segv") {
        // As the program loads a part: the library, then the word that it did.
        if (!dlopen(KIT_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL))
            return 4;
        Tamble::LoadedLibraries::changed();
    }
    if (how == u"segv" || how == u"load-then-segv")
        *nowhere = 1;
    else if (how == u"deep")
        return recurseThenCrash(100, nowhere);
    else if (how == u"abort")
        std::abort();
    else if (how == u"throw")
        throw std::runtime_error("boom");
    else if (how == u"term")
        std::raise(SIGTERM);
    return 3;
}

bool kitHandlesSegv()
{
    struct sigaction current = {};
    sigaction(SIGSEGV, nullptr, &current);
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

int bootstrap(const QStringList &args)
{
    using namespace LarkmoorKit;
    QTextStream out(stdout);
    out << "before.config=" << (Larkmoor::config() ? "some" : "none") << '\n';
    out << "before.reviewPrompt=" << (Larkmoor::reviewPrompt() ? "some" : "none") << '\n';

    // Bookkeeping that makes the review prompt eligible under its default settings.
    auto &defaults = Tamble::UserDefaults::standard();
    defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt"),
                 double(QDateTime::currentSecsSinceEpoch() - 20 * 86400));
    defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.useDays"), 6);

    Larkmoor::BootstrapOptions options;
    options.installCrashReporter = args[3] == u"1";
    options.installUpdater = args[4] == u"1";
    options.installTelemetry = args[5] == u"1";
    bool updaterStarted = false;
    QObject::connect(&UpdateFacade::shared(), &UpdateFacade::started, [&] { updaterStarted = true; });
    if (args.value(6) == u"held") {
        // As the window starts: the services wait until the program lets them go.
        std::function<void()> held;
        Larkmoor::bootstrap(configFor(args[1], args[2]), options, [&held](std::function<void()> services) {
            held = std::move(services);
        });
        out << "held.reporter=" << (CrashReporter::installed() ? "some" : "none") << '\n';
        out << "held.reviewPrompt=" << (Larkmoor::reviewPrompt() ? "some" : "none") << '\n';
        out << "held.updater=" << (updaterStarted ? "started" : "none") << '\n';
        if (held)
            held();
    } else {
        Larkmoor::bootstrap(configFor(args[1], args[2]), options, [](const std::function<void()> &services) { services(); });
    }

    out << "config.slug=" << Larkmoor::config()->slug << '\n';
    out << "reporter=" << (CrashReporter::installed() ? "some" : "none") << '\n';
    out << "segvHandler=" << (kitHandlesSegv() ? "kit" : "default") << '\n';
    out << "updater=" << (updaterStarted ? "started" : "none") << '\n';
    out << "shouldPrompt.atStart=" << (Larkmoor::reviewPrompt()->shouldPrompt() ? "yes" : "no") << '\n';
    // Each announcement of new remote values, with the review prompt's answer under them.
    QObject::connect(&RemoteConfig::shared(), &RemoteConfig::didChange, [&out] {
        out << "shouldPrompt.afterChange=" << (Larkmoor::reviewPrompt()->shouldPrompt() ? "yes" : "no") << Qt::endl;
    });
    // The launch task and the crash flush run on the kit's threads.
    taskPool().waitForDone();
    out << "ready" << Qt::endl;
    // Sends still in flight finish while the test reads the server; the announcements arrive
    // through the event loop.
    std::thread input([] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    input.join();
    return code;
}

int terminate()
{
    LarkmoorKit::TerminationSignal::install();
    LarkmoorKit::TerminationSignal::install();
    QTextStream(stdout) << "ready" << Qt::endl;
    const int code = QCoreApplication::exec();
    QTextStream(stdout) << "quit" << Qt::endl;
    return code;
}

QString where(const QWindow &window)
{
    return QStringLiteral("%1,%2").arg(window.framePosition().x()).arg(window.framePosition().y());
}

int windows()
{
    using namespace LarkmoorKit::WindowPlacement;
    QTextStream out(stdout);
    QWindow early;
    early.resize(200, 100);
    centerOnPreferredScreen(&early);
    out << "screen=" << QGuiApplication::primaryScreen()->availableGeometry().width() << 'x'
        << QGuiApplication::primaryScreen()->availableGeometry().height() << '\n';
    out << "early.centred=" << where(early) << '\n';
    QWindow late;
    late.resize(200, 100);
    centerOnPreferredScreen(&late);
    QTimer::singleShot(500, [&] {
        early.resize(400, 300);
        out << "early.afterFirstResize=" << where(early) << '\n';
        early.resize(100, 100);
        out << "early.afterSecondResize=" << where(early) << '\n';
    });
    QTimer::singleShot(1500, [&] {
        late.resize(400, 300);
        out << "late.afterResize=" << where(late) << '\n';
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// A small window of the program's own as a popover.
struct WindowPopover : LarkmoorKit::Popover
{
    QWindow window;
    bool transient = true;
    bool isShown() const override { return window.isVisible(); }
    bool isTransient() const override { return transient; }
    void performClose() override { window.close(); }
};

int popover()
{
    using namespace LarkmoorKit;
    QTextStream out(stdout);
    WindowPopover popover;
    popover.window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    popover.window.resize(200, 120);
    popover.window.show();
    PopoverFocusDismissal dismissal(popover);
    out << "anchor.shown=" << (StatusItemReveal::anchorFrame(&popover.window) ? "frame" : "none") << '\n';

    // What the platform reports when the user's focus goes to another program and comes back.
    auto leave = [&](const char *what) {
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        out << what << ".shown=" << (popover.isShown() ? "yes" : "no") << '\n';
    };
    QWindow modal;
    modal.setModality(Qt::ApplicationModal);
    modal.resize(100, 100);
    modal.show();
    leave("modal");
    modal.close();
    leave("plain");
    out << "anchor.closed=" << (StatusItemReveal::anchorFrame(&popover.window) ? "frame" : "none") << '\n';
    popover.transient = false;
    popover.window.show();
    leave("kept");
    return 0;
}

int launchOrigin()
{
    using namespace LarkmoorKit;
    LaunchOrigin::capture();
    QTextStream(stdout) << "launchedAsLoginItem=" << (*LaunchOrigin::launchedAsLoginItem() ? "true" : "false") << '\n'
                        << "marker=" << (qEnvironmentVariableIsSet(LaunchOrigin::kMarkerVariable) ? "kept" : "gone") << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A crash here is expected; it should leave no core file behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    if (argc == 2 && qstrcmp(argv[1], "windows") == 0) {
        QGuiApplication app(argc, argv);
        return windows();
    }
    if (argc == 2 && qstrcmp(argv[1], "popover") == 0) {
        QGuiApplication app(argc, argv);
        return popover();
    }
    QCoreApplication app(argc, argv);
    if (argc == 1)
        return launchOrigin();
    const QStringList args = app.arguments().mid(1);
    if (const QString file = qEnvironmentVariable("KIT_HELPER_SECRET_FILE"); !file.isEmpty())
        LarkmoorKit::InstallID::useStore(std::make_shared<LarkmoorKit::FileSecretStore>(file));
    if (args.value(0) == u"install-id" && args.size() == 2) {
        QTextStream(stdout) << LarkmoorKit::InstallID::get(args[1]) << Qt::endl;
        return 0;
    }
    if (args.value(0) == u"terminate")
        return terminate();
    if (args.value(0) == u"crash" && args.size() == 4) {
        LarkmoorKit::CrashReporter::install(configFor(args[2], args[3]));
        // The flush of earlier reports ends before the crash.
        LarkmoorKit::taskPool().waitForDone();
        return crash(args[1]);
    }
    if (args.value(0) == u"flush" && args.size() == 3) {
        LarkmoorKit::CrashReporter::install(configFor(args[1], args[2]));
        LarkmoorKit::taskPool().waitForDone();
        return 0;
    }
    if (args.value(0) == u"bootstrap" && args.size() == 7)
        return bootstrap(args);
    QTextStream(stderr) << "usage: larkmoorkit_helper crash <kind> <url> <bundle id> | flush <url> <bundle id>\n";
    return 2;
}
