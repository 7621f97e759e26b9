/*
 * Carries SIGTERM from the signal handler into the Qt event loop through a pipe. The handler
 * writes one byte, a socket notifier sees it, and the callback or the quit is queued on the
 * application object. Pipe and notifier are set up before the handler is registered, so the
 * handler finds a valid descriptor.
 */
#include "kit/termination_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace LarkmoorKit {

namespace TerminationSignal {
namespace {
int g_pipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void install(std::function<void()> onSignal)
{
    static bool installed = false;
    // Without an application `installed` stays false, so a later call can still succeed.
    if (installed || !QCoreApplication::instance())
        return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    installed = true;
    // The handler only writes a byte; the quit happens on the main thread's next turn.
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        // Emptied completely, or the notifier would fire again; signals that arrive close together
        // thus share one callback. The pipe is non-blocking, so read() on the empty pipe returns
        // -1 and ends the loop.
        char buffer[64];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onSignal)
            QMetaObject::invokeMethod(QCoreApplication::instance(), onSignal, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace TerminationSignal
} // namespace LarkmoorKit
