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

extern void *tamble_deferred_targets[];
extern const uint32_t tamble_deferred_count;
extern const uint32_t tamble_deferred_library_of[];
extern const uint32_t tamble_deferred_library_count;
extern const uint32_t tamble_deferred_names[];
extern const uint32_t tamble_deferred_sonames[];
extern const char tamble_deferred_strings[];

__attribute__((visibility("hidden"))) void *tamble_deferred_resolve(uint32_t index);

static void *library(uint32_t which)
{
    static void *handles[64];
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
