#!/usr/bin/env python3
"""Checks what a Windows image asks of the loader before any of its code
runs: it imports no DLL but those every Windows loads from its own folder
(its "known DLLs"), and its load configuration restricts the DLLs those
imports bring in to the system folder (DependentLoadFlags).

    check_images.py IMAGE...
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pe_image import Image, check_each  # noqa: E402

ALLOWED = {"kernel32.dll", "msvcrt.dll"}
SYSTEM32_ONLY = 0x0800


def check(path):
    image = Image(path)
    data, offset = image.data, image.offset
    problems = []
    imports_rva = image.directory(1)[0]
    names = []
    at = offset(imports_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, at + 12)[0]
        if name_rva == 0:
            break
        start = offset(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode().lower())
        at += 20
    for name in names:
        if name not in ALLOWED:
            problems.append(f"imports {name} at load time")
    config_rva = image.directory(10)[0]
    if config_rva == 0:
        problems.append("has no load configuration")
    else:
        flags = struct.unpack_from("<H", data, offset(config_rva) + (0x4E if image.wide else 0x36))[0]
        if flags != SYSTEM32_ONLY:
            problems.append(f"DependentLoadFlags {flags:#x}, not {SYSTEM32_ONLY:#x}")
    return names, problems


def main(paths):
    def imports(path):
        names, problems = check(path)
        return problems, f"imports {', '.join(names)}; DLLs from the system folder only"

    check_each(paths, imports)


if __name__ == "__main__":
    main(sys.argv[1:])
