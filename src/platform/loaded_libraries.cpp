/*
 * Keeps one listener in an atomic pointer; changed runs it directly on the calling thread, and
 * null means no call.
 */
#include "platform/loaded_libraries.h"

#include <atomic>

namespace Tamble::LoadedLibraries {
namespace {

std::atomic<void (*)()> g_listener{nullptr};

} // namespace

void changed()
{
    if (const auto listener = g_listener.load(std::memory_order_acquire))
        listener();
}

void setListener(void (*listener)())
{
    g_listener.store(listener, std::memory_order_release);
}

} // namespace Tamble::LoadedLibraries
