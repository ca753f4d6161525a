#!/usr/bin/env python3
"""Checks the PE headers of Windows programs as shipped.

Every program must carry, in DllCharacteristics, DYNAMIC_BASE (ASLR),
HIGH_ENTROPY_VA (64-bit ASLR) and NX_COMPAT (DEP). With --ours, a program
must also have no time stamp in its COFF header (a build of the same commit
gives the same bytes; an installer keeps that of makensis' stub), import
SetDefaultDllDirectories (its first call narrows the DLL search) and no DLL
but Windows' own (no libssp, no runtime DLL beside it). The programs as linked, before stripping, named
after --linked, must hold the stack protector (__stack_chk_fail, from
libssp linked in).

Prints a line per program and fails naming each program and what it lacks.

usage: pe_check.py [--ours] program.exe... [--linked program.exe...]
"""

import struct
import sys

FLAGS = {
    "HIGH_ENTROPY_VA": 0x0020,
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
}

# The DLLs of Windows itself that our statically linked programs may import.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "uuid.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "winspool.drv", "ws2_32.dll", "oleacc.dll", "imm32.dll",
    "dwmapi.dll",
}


class PeError(Exception):
    pass


def read_pe(data):
    """The header fields and imports of one PE image."""
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    coff = pe + 4
    _, sections, timestamp, symbol_table, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, coff)
    opt = coff + 20
    (magic,) = struct.unpack_from("<H", data, opt)
    if magic != 0x20B:
        raise PeError(f"not a 64-bit image (optional header magic {magic:#x})")
    (dll_characteristics,) = struct.unpack_from("<H", data, opt + 70)
    (directories,) = struct.unpack_from("<I", data, opt + 108)
    import_rva = 0
    if directories > 1:
        import_rva, _ = struct.unpack_from("<II", data, opt + 112 + 8)

    table = opt + optional_size
    spans = []
    for i in range(sections):
        _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        spans.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(rva):
        for vaddr, size, rawptr in spans:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise PeError(f"RVA {rva:#x} in no section")

    def text(rva):
        start = offset(rva)
        return data[start:data.index(b"\0", start)].decode("ascii", "replace")

    imports = {}
    if import_rva:
        at = offset(import_rva)
        while True:
            lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", data, at)
            if not name:
                break
            functions = []
            thunk = offset(lookup or first_thunk)
            while True:
                (entry,) = struct.unpack_from("<Q", data, thunk)
                if not entry:
                    break
                if not entry & (1 << 63):
                    functions.append(text((entry & 0x7FFFFFFF) + 2))
                thunk += 8
            imports[text(name).lower()] = functions
            at += 20
    names = set()
    strings = symbol_table + 18 * symbols
    i = 0
    while i < symbols:
        at = symbol_table + 18 * i
        short, long_offset = struct.unpack_from("<II", data, at)
        if short:
            names.add(data[at:at + 8].rstrip(b"\0").decode("ascii", "replace"))
        else:
            end = data.index(b"\0", strings + long_offset)
            names.add(data[strings + long_offset:end].decode("ascii", "replace"))
        i += 1 + data[at + 17]
    return timestamp, dll_characteristics, imports, names


def check(path, ours):
    """What the program at path lacks, as texts."""
    with open(path, "rb") as f:
        data = f.read()
    timestamp, characteristics, imports, _ = read_pe(data)
    flags = [name for name, bit in FLAGS.items() if characteristics & bit]
    print(f"{path}: DllCharacteristics {characteristics:#06x} ({' '.join(flags) or 'none'}), "
          f"time stamp {timestamp}, imports {' '.join(sorted(imports))}")
    lacks = [f"no {name}" for name, bit in FLAGS.items() if not characteristics & bit]
    if ours:
        if timestamp:
            lacks.append(f"a time stamp in its header ({timestamp})")
        if "SetDefaultDllDirectories" not in imports.get("kernel32.dll", []):
            lacks.append("no call of SetDefaultDllDirectories")
        foreign = sorted(set(imports) - SYSTEM_DLLS)
        if foreign:
            lacks.append(f"DLLs that are not Windows' own: {' '.join(foreign)}")
    return lacks


def check_linked(path):
    """What the program at path, as linked, lacks."""
    with open(path, "rb") as f:
        _, _, _, names = read_pe(f.read())
    protected = "__stack_chk_fail" in names
    print(f"{path}: {'with' if protected else 'without'} the stack protector")
    return [] if protected else ["no stack protector (no __stack_chk_fail)"]


def main(argv):
    ours = "--ours" in argv
    argv = [a for a in argv if a != "--ours"]
    linked = []
    if "--linked" in argv:
        at = argv.index("--linked")
        argv, linked = argv[:at], argv[at + 1:]
    if not argv and not linked:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    failures = []
    for path, test in [(p, lambda p: check(p, ours)) for p in argv] + [(p, check_linked) for p in linked]:
        try:
            failures += [f"{path}: {lack}" for lack in test(path)]
        except (OSError, PeError, struct.error, ValueError) as e:
            failures.append(f"{path}: unreadable PE image: {e}")
    if failures:
        print("FAILED:")
        for failure in failures:
            print(f"  {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
