#pragma once

// orc runs the code it compiles from memory that is both written and run: one file mapped twice
// (written through one mapping, run through the other) in the first of $XDG_RUNTIME_DIR, $HOME,
// $TMPDIR and /tmp that allows it, or else anonymous memory mapped writable and executable. Where
// the system refuses both (memory-deny-write-execute or SELinux's execmem with every one of those
// folders mounted noexec), orc's first compile aborts the process instead of failing.
namespace Tamble::OrcCodeMemory {

// Whether orc can get memory for its code here, tried the ways orc tries it, each undone at once.
bool available();

} // namespace Tamble::OrcCodeMemory
