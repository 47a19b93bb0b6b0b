#!/usr/bin/env python3
"""The notices of a package against what its programs carry: each library
whose mark is in a program has its notice, and no notice stands for a
library that is not there.

    notices_check.py windows NOTICES PROGRAM...
    notices_check.py debian COPYRIGHT PROGRAM...
"""
import sys

# What a program carries of a library, told by text the library puts in it,
# and the words of its notice.
LIBRARIES = {
    "windows": [
        ("the MinGW-w64 runtime", b"Mingw-w64 runtime failure", "== The MinGW-w64 runtime =="),
        ("winpthreads", b"winpthreads", "== winpthreads =="),
        ("libstdc++", b"basic_string", "== The GCC runtime libraries (libstdc++, libgcc) =="),
        ("the JSON library", b"json.exception", "Niels Lohmann"),
        ("CLI11", b"CLI11", "CLI11"),
    ],
    # Debian's own libraries (libstdc++, libc) are linked as shared
    # libraries, dependencies of the package: only what is compiled in counts.
    "debian": [
        ("the JSON library", b"json.exception", "Niels Lohmann"),
        ("CLI11", b"CLI11", "CLI11"),
    ],
}


def main(kind, notices_path, programs):
    notices = open(notices_path, encoding="utf-8").read()
    carried = b"".join(open(p, "rb").read() for p in programs)
    failed = False
    for name, mark, notice in LIBRARIES[kind]:
        inside, noted = mark in carried, notice in notices
        if inside and not noted:
            print(f"FAIL {name} is in the programs, but {notices_path} has no notice of it")
            failed = True
        elif noted and not inside:
            print(f"FAIL {notices_path} has a notice of {name}, which the programs do not carry")
            failed = True
        elif inside:
            print(f"ok   {name}: carried and noted")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
