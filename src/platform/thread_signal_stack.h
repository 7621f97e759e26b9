#pragma once

// A stack overflow is reported by a signal handler that runs on a stack of its own: without one,
// the kernel cannot deliver the signal and the process dies without a word. The stack belongs to a
// thread, so every thread needs its own.
namespace Tamble::ThreadSignalStack {

// Gives the calling thread an alternate signal stack unless it already has one; it is released
// when the thread ends.
void ensure();

// Whether the calling thread has one.
bool present();

} // namespace Tamble::ThreadSignalStack
