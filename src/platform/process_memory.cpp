#include "platform/process_memory.h"

#include <malloc.h>

namespace Tamble::ProcessMemory {
namespace {

// The threads take turns in two arenas: with more, a run's freed memory is scattered over heaps
// that each keep their own part of it.
constexpr int kArenas = 2;

} // namespace

void configure()
{
    mallopt(M_ARENA_MAX, kArenas);
}

void configureForLongLife()
{
    // Setting either threshold stops the library from moving both; the trim threshold stays at its
    // default.
    mallopt(M_MMAP_THRESHOLD, kMappedBlock);
}

} // namespace Tamble::ProcessMemory
