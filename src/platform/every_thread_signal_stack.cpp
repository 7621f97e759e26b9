// Linked into the program's executables only: every thread of the process, whoever starts it (our
// pools, Qt, FFmpeg, libvips), gets an alternate signal stack as it starts, so that a stack
// overflow on any of them still leaves a crash report. The executable's pthread_create comes before
// the C library's for every library of the process; it starts the thread through the C library's.
#include "platform/thread_signal_stack.h"

#include <dlfcn.h>
#include <pthread.h>

#include <new>

namespace {

using CreateThread = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct ThreadStart
{
    void *(*routine)(void *);
    void *argument;
};

void *startWithSignalStack(void *started)
{
    const ThreadStart start = *static_cast<ThreadStart *>(started);
    delete static_cast<ThreadStart *>(started);
    Tamble::ThreadSignalStack::ensure();
    return start.routine(start.argument);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                                                     void *(*routine)(void *), void *argument)
{
    static const auto create = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    auto *start = new (std::nothrow) ThreadStart{routine, argument};
    if (!start)
        return create(thread, attributes, routine, argument);
    const int result = create(thread, attributes, startWithSignalStack, start);
    if (result != 0)
        delete start;
    return result;
}
