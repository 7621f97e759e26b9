#pragma once

namespace Tamble::ProcessMemory {

// Sets the C allocator up for a program that converts in bursts and then idles for hours. Left to
// its defaults it gives the converting threads arenas of their own, up to eight per core, and what
// a run freed in them stays with the process long after it, trimmed or not. Call first thing in
// main, before any thread starts.
// The thresholds suit a process that ends with its batch (the command line): blocks up to
// kBatchMappedBlock come from the arenas, and what a job freed stays there for the jobs after it.
// Left to its defaults, the library maps an encoder's frame buffers alone until the first of them
// is freed, and gives back the free top of an arena past twice the largest block freed so far: the
// next job's encoder then takes fresh pages from the system and pays a fault for each, a tenth of
// a batch's processor time for AV1 pictures.
void configure();
inline constexpr int kBatchMappedBlock = 32 * 1024 * 1024;
inline constexpr int kBatchTrimThreshold = 256 * 1024 * 1024;

// For a process that stays open between runs (the window). The C library raises its threshold for
// giving a block a mapping of its own to the largest such block freed (up to 32 MB), and lets each
// arena keep twice that free at its top. A trim gives back the main heap's top but not the other
// arenas', and after a batch of photos the window kept up to a few megabytes there that nothing used
// again. Fixed thresholds bound it: blocks of kMappedBlock or more are mapped alone and unmapped when
// freed, and an arena gives its free top back past the library's default of kTrimThreshold. Both
// replace the batch's thresholds set by configure().
void configureForLongLife();
inline constexpr int kMappedBlock = 1024 * 1024;
inline constexpr int kTrimThreshold = 128 * 1024;

} // namespace Tamble::ProcessMemory
