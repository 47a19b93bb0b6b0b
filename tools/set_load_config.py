#!/usr/bin/env python3
"""Points a PE image's load-configuration directory at the structure the
program carries for it (the linker here does not): the image then tells the
Windows loader its DependentLoadFlags before any of its code runs.

    set_load_config.py IMAGE

The structure is found by its content: its Size field followed by zero bytes
and DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32. Exactly one must stand
in the image.
"""
import struct
import sys

SYSTEM32_ONLY = 0x0800
LOAD_CONFIG_ENTRY = 10


def main(path):
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    wide = magic == 0x20B
    # The structure as the program defines it: 112 bytes for 64-bit images,
    # 72 for 32-bit ones; DependentLoadFlags after the CSDVersion word.
    size, flags_at = (0x70, 0x4E) if wide else (0x48, 0x36)
    pattern = bytearray(size)
    struct.pack_into("<I", pattern, 0, size)
    struct.pack_into("<H", pattern, flags_at, SYSTEM32_ONLY)
    found = []
    start = 0
    while (at := data.find(pattern, start)) >= 0:
        found.append(at)
        start = at + 1
    if len(found) != 1:
        sys.exit(f"{path}: {len(found)} load configurations found, expected one")
    offset = found[0]
    table = optional + optional_size
    rva = None
    for i in range(sections):
        header = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, header + 8)
        if raw_pointer <= offset < raw_pointer + raw_size:
            rva = virtual_address + offset - raw_pointer
    if rva is None:
        sys.exit(f"{path}: the load configuration lies in no section")
    directories = optional + (112 if wide else 96)
    struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG_ENTRY, rva, size)
    open(path, "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1])
