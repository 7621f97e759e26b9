#pragma once

namespace Tamble::ProcessMemory {

// Sets the C allocator up for a program that converts in bursts and then idles for hours. Left to
// its defaults it gives the converting threads arenas of their own, up to eight per core, and what
// a run freed in them stays with the process long after it, trimmed or not. Call first thing in
// main, before any thread starts.
void configure();

} // namespace Tamble::ProcessMemory
