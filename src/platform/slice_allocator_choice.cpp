// Linked into the program's executables only: GLib's slice allocator hands its blocks out of slabs
// that each thread caches in magazines of its own, and gives back little of what the threads free.
// libvips makes its regions and images there, a few thousand for each batch of pictures, and the
// window kept about a megabyte of them for as long as it ran. Told to, the allocator takes each block
// from malloc and gives it back there, where the trims after a run find it (newer GLib always does).
//
// GLib sets the allocator up when it first allocates a block, in its own initialiser before main,
// and takes no choice after that. A function of the executable's pre-initialisation array runs
// before any library's initialiser.
#include <glib.h>

namespace {

void chooseSliceAllocator(int, char **, char **)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const chooseSliceAllocatorFirst)(int, char **, char **) =
        &chooseSliceAllocator;
