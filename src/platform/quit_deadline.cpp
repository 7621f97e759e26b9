#include "platform/quit_deadline.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace Tamble::QuitDeadline {

void arm(std::chrono::milliseconds after, int exitCode)
{
    static std::atomic_bool armed = false;
    if (armed.exchange(true))
        return;
    std::thread([after, exitCode] {
        std::this_thread::sleep_for(after);
        static const char message[] = "Work that did not stop in time was left behind to end the program\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        // No destructors, no exit handlers: they may wait for exactly what holds the program up.
        _exit(exitCode);
    }).detach();
}

} // namespace Tamble::QuitDeadline
