#pragma once

#include <cstdint>

// libvips compiles the code of its vector paths at run time with orc, and orc keeps the code of every
// program in one list of memory chunks that compiling and freeing a program both change, without a
// lock. libvips compiles under its own lock but frees, when an image goes, under none: pipelines that
// end on some threads while others start broke the list, and the heap with it. This binary's
// definitions of orc_program_compile and orc_program_free come before liborc's for libvips (every
// binary that runs libvips exports them) and call liborc's under one lock, so that no compile and no
// free overlap. liborc calls neither through its own exports, so the lock is never taken twice.
// What it does not cover: every other entry point of liborc's that compiles code or changes that
// list, none of which libvips calls and nothing in this program calls either:
// orc_program_compile_full, orc_program_compile_for_target, orc_program_reset, orc_program_take_code,
// orc_code_new, orc_code_free, orc_code_allocate_codemem, and orc_memcpy and orc_memset, which
// compile programs of their own inside liborc on first use; nor a library with its own copy of orc.
// Whether orc gets memory to run its code in at all is asked before (orc_code_memory.h).
namespace Tamble::OrcCodeLock {

// How many compiles and frees of libvips' calls have gone through the lock in this process. Where
// libvips does not reach this binary's definitions, neither moves.
struct Calls
{
    std::uint64_t compiled = 0;
    std::uint64_t freed = 0;
};
Calls calls();

} // namespace Tamble::OrcCodeLock
