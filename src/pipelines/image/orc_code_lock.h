#pragma once

#include <cstdint>

// libvips compiles the code of its vector paths at run time with orc, and orc keeps the code of every
// program in one list of memory chunks that compiling and freeing a program both change, without a
// lock. libvips compiles under its own lock but frees, when an image goes, under none: pipelines that
// end on some threads while others start broke the list, and the heap with it. This binary's
// definitions of orc_program_compile and orc_program_free come before liborc's for libvips (every
// binary that runs libvips exports them) and call liborc's under one lock, so that no compile and no
// free overlap. liborc calls neither through its own exports, so the lock is never taken twice.
// What it does not cover: code that reaches orc's list by other entry points (orc_program_reset,
// orc_program_compile_full, a library with its own copy of orc); nothing in this program does.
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
