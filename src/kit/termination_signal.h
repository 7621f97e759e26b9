#pragma once

#include <functional>

namespace LarkmoorKit {

namespace TerminationSignal {
// Turns SIGTERM into an orderly quit on the application's main thread, once per process:
// `onSignal` when given (the program's own quit path), else QCoreApplication::quit().
void install(std::function<void()> onSignal = {});
} // namespace TerminationSignal

} // namespace LarkmoorKit
