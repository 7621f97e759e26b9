#include "platform/process_memory.h"

#include <malloc.h>

namespace Tamble::ProcessMemory {
namespace {

// The threads share eight arenas, not the library's eight per core: each heap keeps a part of what
// a run freed. Fewer is worse for a window that stays open: the converting threads then share the
// main heap with the window's own objects, and what they free between those objects stays with the
// process after every trim (2 to 3 MB more of a window settled after a batch with two arenas than
// with eight).
constexpr int kArenas = 8;

} // namespace

void configure()
{
    mallopt(M_ARENA_MAX, kArenas);
    // Setting either threshold stops the library from moving both.
    mallopt(M_MMAP_THRESHOLD, kBatchMappedBlock);
    mallopt(M_TRIM_THRESHOLD, kBatchTrimThreshold);
}

void configureForLongLife()
{
    mallopt(M_MMAP_THRESHOLD, kMappedBlock);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

} // namespace Tamble::ProcessMemory
