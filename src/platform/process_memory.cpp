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

} // namespace Tamble::ProcessMemory
