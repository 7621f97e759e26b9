#include "platform/thread_signal_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

namespace Tamble::ThreadSignalStack {
namespace {

// Room for the crash handler's backtrace and report; pages are only taken when touched.
constexpr std::size_t kStackBytes = 256 * 1024;

struct OwnStack
{
    void *mapping = nullptr;
    std::size_t size = 0;

    ~OwnStack()
    {
        if (!mapping)
            return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, size);
    }
};

} // namespace

bool present()
{
    stack_t current = {};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

void ensure()
{
    thread_local OwnStack own;
    if (own.mapping || present())
        return;
    // A guard page below the stack: a handler that overruns it faults instead of writing over
    // whatever lies beneath.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t size = kStackBytes + page;
    void *mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    mprotect(mapping, page, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char *>(mapping) + page;
    stack.ss_size = kStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return;
    }
    own.mapping = mapping;
    own.size = size;
}

} // namespace Tamble::ThreadSignalStack
