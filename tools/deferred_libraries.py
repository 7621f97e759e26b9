#!/usr/bin/env python3
"""Writes the stand-ins through which a part calls libraries it loads only when first called (x86-64).

Each named function of a library gets a stand-in of the same name, hidden in the part: the part's calls
bind to it when the part is linked, so the library is no longer among the part's dependencies and the
dynamic loader does not load it (and the hundred libraries behind it) when the part is loaded. The
first call of any stand-in of a library loads that library; each stand-in then jumps to its function.
Functions are taken from the library's exported global symbols whose names match the given pattern
(the library's own names, never the C++ standard library's templates it happens to export).

A class whose only virtual function is its destructor and whose vtable the library owns gets a copy
of that vtable, pointing at the destructors' stand-ins (--vtable).

The output is a C file holding the stand-ins as assembly at file scope.

usage: deferred_libraries.py OUTPUT.c [--vtable MANGLED_CLASS]... LIBRARY_PATH=PATTERN...
"""

import re
import subprocess
import sys


def exported_functions(path):
    result = subprocess.run(["readelf", "--dyn-syms", "--wide", path], capture_output=True, text=True, check=True)
    names = []
    for line in result.stdout.splitlines():
        fields = line.split()
        # Weak ones are inline functions and templates the caller compiles in itself.
        if len(fields) < 8 or fields[3] != "FUNC" or fields[6] == "UND" or fields[4] != "GLOBAL":
            continue
        name = fields[7]
        # A hidden older version of a name (name@VERSION) is not what a new link binds to.
        if "@" in name and "@@" not in name:
            continue
        names.append(name.split("@")[0])
    return names


def soname_of(path):
    result = subprocess.run(["readelf", "--dynamic", "--wide", path], capture_output=True, text=True, check=True)
    match = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", result.stdout)
    if not match:
        raise SystemExit("%s has no soname" % path)
    return match.group(1)


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    output = args.pop(0)
    vtables = []
    libraries = []
    while args:
        arg = args.pop(0)
        if arg == "--vtable":
            vtables.append(args.pop(0))
            continue
        path, pattern = arg.split("=", 1)
        libraries.append((soname_of(path), path, re.compile(pattern)))

    stubs = []  # (name, library index)
    seen = set()
    for index, (soname, path, pattern) in enumerate(libraries):
        for name in sorted(set(exported_functions(path))):
            if pattern.search(name) and name not in seen:
                seen.add(name)
                stubs.append((name, index))
    if not stubs:
        raise SystemExit("no functions matched")

    out = []
    emit = out.append
    emit('\t.section .note.GNU-stack,"",@progbits')
    emit("\t.text")
    for i, (name, _) in enumerate(stubs):
        emit("\t.globl %s" % name)
        emit("\t.hidden %s" % name)
        emit("\t.type %s, @function" % name)
        emit("\t.p2align 4")
        emit("%s:" % name)
        emit("\tmovq tamble_deferred_targets+%d(%%rip), %%r11" % (8 * i))
        emit("\ttestq %r11, %r11")
        emit("\tjz 1f")
        emit("\tjmp *%r11")
        emit("1:\tmovl $%d, %%r11d" % i)
        emit("\tjmp tamble_deferred_first_call")
        emit("\t.size %s, .-%s" % (name, name))
    # The first call of a stand-in: every register that can carry an argument is kept, the function
    # is looked up (loading its library), and the call goes on to it as if made there directly.
    emit("\t.p2align 4")
    emit("\t.type tamble_deferred_first_call, @function")
    emit("tamble_deferred_first_call:")
    emit("\tpushq %rbp")
    emit("\tmovq %rsp, %rbp")
    emit("\tandq $-16, %rsp")
    emit("\tsubq $208, %rsp")
    for offset, register in enumerate(["rdi", "rsi", "rdx", "rcx", "r8", "r9", "rax", "r10"]):
        emit("\tmovq %%%s, %d(%%rsp)" % (register, 8 * offset))
    for xmm in range(8):
        emit("\tmovdqu %%xmm%d, %d(%%rsp)" % (xmm, 64 + 16 * xmm))
    emit("\tmovl %r11d, %edi")
    emit("\tcall tamble_deferred_resolve")
    emit("\tmovq %rax, %r11")
    for xmm in range(8):
        emit("\tmovdqu %d(%%rsp), %%xmm%d" % (64 + 16 * xmm, xmm))
    for offset, register in enumerate(["rdi", "rsi", "rdx", "rcx", "r8", "r9", "rax", "r10"]):
        emit("\tmovq %d(%%rsp), %%%s" % (8 * offset, register))
    emit("\tmovq %rbp, %rsp")
    emit("\tpopq %rbp")
    emit("\tjmp *%r11")
    emit("\t.size tamble_deferred_first_call, .-tamble_deferred_first_call")

    emit("\t.bss")
    emit("\t.p2align 3")
    emit("\t.globl tamble_deferred_targets")
    emit("\t.hidden tamble_deferred_targets")
    emit("tamble_deferred_targets:")
    emit("\t.zero %d" % (8 * len(stubs)))

    emit("\t.section .rodata")
    emit("\t.globl tamble_deferred_count")
    emit("\t.hidden tamble_deferred_count")
    emit("tamble_deferred_count:")
    emit("\t.long %d" % len(stubs))
    emit("\t.p2align 2")
    emit("\t.globl tamble_deferred_library_of")
    emit("\t.hidden tamble_deferred_library_of")
    emit("tamble_deferred_library_of:")
    for _, index in stubs:
        emit("\t.long %d" % index)
    emit("\t.globl tamble_deferred_library_count")
    emit("\t.hidden tamble_deferred_library_count")
    emit("tamble_deferred_library_count:")
    emit("\t.long %d" % len(libraries))
    # Names as offsets into the strings below: no relocation for the loader to apply.
    emit("\t.globl tamble_deferred_names")
    emit("\t.hidden tamble_deferred_names")
    emit("tamble_deferred_names:")
    for i in range(len(stubs)):
        emit("\t.long .Lname%d - tamble_deferred_strings" % i)
    emit("\t.globl tamble_deferred_sonames")
    emit("\t.hidden tamble_deferred_sonames")
    emit("tamble_deferred_sonames:")
    for i in range(len(libraries)):
        emit("\t.long .Lsoname%d - tamble_deferred_strings" % i)
    emit("\t.globl tamble_deferred_strings")
    emit("\t.hidden tamble_deferred_strings")
    emit("tamble_deferred_strings:")
    for i, (name, _) in enumerate(stubs):
        emit('.Lname%d:\t.asciz "%s"' % (i, name))
    for i, (soname, _, _) in enumerate(libraries):
        emit('.Lsoname%d:\t.asciz "%s"' % (i, soname))
    emit('\t.section .data.rel.ro,"aw"')
    for mangled in vtables:
        destructors = ["_ZN%sD1Ev" % mangled, "_ZN%sD0Ev" % mangled]
        for destructor in destructors:
            if destructor not in seen:
                raise SystemExit("no stand-in for %s" % destructor)
        for kind in ("TV", "TI", "TS"):
            emit("\t.globl _Z%sN%sE" % (kind, mangled))
            emit("\t.hidden _Z%sN%sE" % (kind, mangled))
        emit("\t.p2align 3")
        emit("_ZTVN%sE:" % mangled)
        emit("\t.quad 0")
        emit("\t.quad _ZTIN%sE" % mangled)
        emit("\t.quad %s" % destructors[0])
        emit("\t.quad %s" % destructors[1])
        emit("\t.size _ZTVN%sE, 32" % mangled)
        emit("_ZTIN%sE:" % mangled)
        emit("\t.quad _ZTVN10__cxxabiv117__class_type_infoE+16")
        emit("\t.quad _ZTSN%sE" % mangled)
        emit("\t.size _ZTIN%sE, 16" % mangled)
    emit("\t.section .rodata")
    for vtable in vtables:
        emit("_ZTSN%sE:" % vtable)
        emit('\t.asciz "N%sE"' % vtable)
    text = "/* Written by tools/deferred_libraries.py from the libraries installed here. */\n__asm__(\n"
    text += "".join('"%s\\n"\n' % line.replace("\\", "\\\\").replace('"', '\\"') for line in out)
    text += ");\n"
    try:
        with open(output) as handle:
            if handle.read() == text:
                return
    except OSError:
        pass
    with open(output, "w") as handle:
        handle.write(text)


if __name__ == "__main__":
    main()
