#include "pipelines/image/orc_code_lock.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

// orc's program, known here only by its address.
extern "C" {
struct OrcProgram;
}

namespace {

std::mutex codeMemory;
std::atomic<std::uint64_t> compiled{0};
std::atomic<std::uint64_t> freed{0};

// liborc's own definition of a function of ours. Where liborc came in behind a library opened on its
// own (RTLD_LOCAL), the libraries after this one in the global order do not hold it: it is asked of
// liborc, which libvips has loaded before it calls.
template <typename Function>
Function liborcs(const char *name, Function ours)
{
    void *found = dlsym(RTLD_NEXT, name);
    if (!found || found == reinterpret_cast<void *>(ours)) {
        found = nullptr;
        if (void *orc = dlopen("liborc-0.4.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            found = dlsym(orc, name);
            dlclose(orc);
        }
    }
    return reinterpret_cast<Function>(found);
}

} // namespace

using Compile = int (*)(OrcProgram *);
using Free = void (*)(OrcProgram *);

extern "C" __attribute__((visibility("default"))) int orc_program_compile(OrcProgram *program)
{
    static const Compile compile = liborcs<Compile>("orc_program_compile", &orc_program_compile);
    // Without liborc's (which cannot be while libvips runs) the program counts as one orc cannot
    // compile for this processor, and libvips runs its plain path.
    constexpr int kUnknownCompile = 0x100;
    if (!compile)
        return kUnknownCompile;
    std::lock_guard locker(codeMemory);
    compiled.fetch_add(1, std::memory_order_relaxed);
    return compile(program);
}

extern "C" __attribute__((visibility("default"))) void orc_program_free(OrcProgram *program)
{
    static const Free release = liborcs<Free>("orc_program_free", &orc_program_free);
    if (!release)
        return;
    std::lock_guard locker(codeMemory);
    freed.fetch_add(1, std::memory_order_relaxed);
    release(program);
}

namespace Tamble::OrcCodeLock {

Calls calls()
{
    return {compiled.load(std::memory_order_relaxed), freed.load(std::memory_order_relaxed)};
}

} // namespace Tamble::OrcCodeLock
