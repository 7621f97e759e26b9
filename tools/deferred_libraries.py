#!/usr/bin/env python3
"""Writes the stand-ins through which a part calls libraries it loads only when first called (x86-64).

Each named function of a library gets a stand-in of the same name, hidden in the part: the part's calls
bind to it when the part is linked, so the library is no longer among the part's dependencies and the
dynamic loader does not load it (and the hundred libraries behind it) when the part is loaded. The
first call of any stand-in of a library loads that library; each stand-in then jumps to its function.
Functions are taken from the library's exported global symbols whose names match the given pattern
(the library's own names, never the C++ standard library's templates it happens to export).

A class whose only virtual function is its destructor and whose vtable the library owns gets a copy
of that vtable, pointing at the destructors' stand-ins (--vtable). Any other class whose vtable a part
refers to (its inline constructors store it) gets a copy of the vtable the library holds, slot by slot,
with its type information, each function slot pointing at that function's stand-in (--copy-vtable).

The output is a C file holding the stand-ins as assembly at file scope.

usage: deferred_libraries.py OUTPUT.c [--vtable MANGLED_CLASS]... [--copy-vtable MANGLED_CLASS]...
       LIBRARY_PATH=PATTERN...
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


def class_data_copies(path, classes, stub_names):
    """Assembly for copies of the vtables of `classes` (mangled names) held in the library at `path`, and
    of the type information they lead to, their function slots pointing at stand-ins."""
    symbols = subprocess.run(["readelf", "--dyn-syms", "--wide", path], capture_output=True, text=True,
                             check=True).stdout
    functions = {}  # address -> names
    objects = {}    # name -> (address, size)
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) < 8 or fields[6] == "UND" or "@" in fields[7] and "@@" not in fields[7]:
            continue
        name = fields[7].split("@")[0]
        if fields[3] == "FUNC":
            functions.setdefault(int(fields[1], 16), []).append(name)
        elif fields[3] == "OBJECT":
            objects[name] = (int(fields[1], 16), int(fields[2]))
    object_at = {address: name for name, (address, _) in objects.items()}
    relocations = {}  # offset -> ("relative", address) or ("symbol", "name+addend")
    for line in subprocess.run(["readelf", "--relocs", "--wide", path], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[2] == "R_X86_64_RELATIVE":
            relocations[int(fields[0], 16)] = ("relative", int(fields[3], 16))
        elif len(fields) >= 7 and fields[2] == "R_X86_64_64":
            relocations[int(fields[0], 16)] = ("symbol", "%s+0x%s" % (fields[4].split("@")[0], fields[6]))
    out = []
    copied = set()
    pending = ["_ZTV" + mangled for mangled in classes]
    while pending:
        name = pending.pop(0)
        if name in copied:
            continue
        copied.add(name)
        if name.startswith("_ZTS"):
            out += ["\t.globl %s" % name, "\t.hidden %s" % name, "%s:" % name, '\t.asciz "%s"' % name[4:]]
            continue
        if name not in objects:
            raise SystemExit("%s holds no %s" % (path, name))
        address, size = objects[name]
        out += ["\t.globl %s" % name, "\t.hidden %s" % name, "\t.p2align 3", "%s:" % name]
        for slot in range(size // 8):
            relocation = relocations.get(address + 8 * slot)
            if relocation is None:
                # Only a vtable's offset to the object's top, zero in a class's own vtable, has none.
                if not (name.startswith("_ZTV") and slot == 0):
                    raise SystemExit("%s: slot %d of %s is no pointer" % (path, slot, name))
                out.append("\t.quad 0")
            elif relocation[0] == "symbol":
                out.append("\t.quad %s" % relocation[1])
            elif relocation[1] in object_at and object_at[relocation[1]].startswith(("_ZTI", "_ZTS")):
                pending.append(object_at[relocation[1]])
                out.append("\t.quad %s" % object_at[relocation[1]])
            else:
                names = [candidate for candidate in functions.get(relocation[1], []) if candidate in stub_names]
                if not names:
                    raise SystemExit("%s: slot %d of %s calls no function with a stand-in" % (path, slot, name))
                out.append("\t.quad %s" % names[0])
        out.append("\t.size %s, %d" % (name, size))
    return out


def class_data_names(path):
    result = subprocess.run(["readelf", "--dyn-syms", "--wide", path], capture_output=True, text=True, check=True)
    return {fields[7].split("@")[0] for fields in (line.split() for line in result.stdout.splitlines())
            if len(fields) >= 8 and fields[3] == "OBJECT" and fields[6] != "UND"}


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
    copied_vtables = []
    libraries = []
    while args:
        arg = args.pop(0)
        if arg == "--vtable":
            vtables.append(args.pop(0))
            continue
        if arg == "--copy-vtable":
            copied_vtables.append(args.pop(0))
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
    for mangled in copied_vtables:
        holders = [path for _, path, _ in libraries
                   if "_ZTV" + mangled in class_data_names(path)]
        if not holders:
            raise SystemExit("no library holds the vtable of %s" % mangled)
        for line in class_data_copies(holders[0], [mangled], seen):
            emit(line)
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
