/* The first call of a function of a library the window part loads only when it is needed (the image
 * libraries: libvips and the hundred libraries behind it, LibRaw, libheif and the like). The part's
 * calls bind to stand-ins written at build time (tools/deferred_libraries.py); the first call of a
 * stand-in lands here, loads the function's library, and looks the function up once. A window that
 * shows no image yet starts without them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern void *tamble_deferred_targets[];
extern const uint32_t tamble_deferred_count;
extern const uint32_t tamble_deferred_library_of[];
extern const uint32_t tamble_deferred_library_count;
extern const uint32_t tamble_deferred_names[];
extern const uint32_t tamble_deferred_sonames[];
extern const char tamble_deferred_strings[];

__attribute__((visibility("hidden"))) void *tamble_deferred_resolve(uint32_t index);

static void *handles[64];
static void (*tell_loads)(void);

/* Who is told after a library is loaded or let go of here (the crash reporter keeps its list of the
 * process's libraries by it). */
__attribute__((visibility("hidden"))) void tamble_deferred_tell_loads(void (*tell)(void));

void tamble_deferred_tell_loads(void (*tell)(void))
{
    __atomic_store_n(&tell_loads, tell, __ATOMIC_RELEASE);
}

static void told(void)
{
    void (*tell)(void) = __atomic_load_n(&tell_loads, __ATOMIC_ACQUIRE);
    if (tell)
        tell();
}

static void *library(uint32_t which)
{
    void *handle = __atomic_load_n(&handles[which], __ATOMIC_ACQUIRE);
    if (handle)
        return handle;
    const char *soname = tamble_deferred_strings + tamble_deferred_sonames[which];
    /* Loaded as the part's own dependencies were: visible to everything loaded after it. Two threads
     * that get here at once both open it; the loader counts the second open, and both handles are
     * the same. */
    handle = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        fprintf(stderr, "tamble: cannot load %s: %s\n", soname, dlerror());
        abort();
    }
    __atomic_store_n(&handles[which], handle, __ATOMIC_RELEASE);
    told();
    return handle;
}

void *tamble_deferred_resolve(uint32_t index)
{
    if (index >= tamble_deferred_count || tamble_deferred_library_of[index] >= tamble_deferred_library_count
        || tamble_deferred_library_of[index] >= 64)
        abort();
    const char *name = tamble_deferred_strings + tamble_deferred_names[index];
    void *function = dlsym(library(tamble_deferred_library_of[index]), name);
    if (!function) {
        fprintf(stderr, "tamble: %s has no %s\n",
                tamble_deferred_strings + tamble_deferred_sonames[tamble_deferred_library_of[index]], name);
        abort();
    }
    __atomic_store_n(&tamble_deferred_targets[index], function, __ATOMIC_RELEASE);
    return function;
}

__attribute__((visibility("hidden"))) void tamble_deferred_release(const char *soname);

/* Lets go of one library loaded on first call, when no call into it is under way: its functions are
 * looked up afresh by their next call, which loads it again. The media part lets libavfilter go
 * before it is unloaded itself, so that the libraries it holds (FFmpeg's among them) go too. */
void tamble_deferred_release(const char *soname)
{
    for (uint32_t which = 0; which < tamble_deferred_library_count && which < 64; ++which) {
        if (strcmp(tamble_deferred_strings + tamble_deferred_sonames[which], soname) != 0)
            continue;
        for (uint32_t index = 0; index < tamble_deferred_count; ++index) {
            if (tamble_deferred_library_of[index] == which)
                __atomic_store_n(&tamble_deferred_targets[index], NULL, __ATOMIC_RELEASE);
        }
        void *handle = __atomic_exchange_n(&handles[which], NULL, __ATOMIC_ACQ_REL);
        if (handle) {
            dlclose(handle);
            told();
        }
    }
}
