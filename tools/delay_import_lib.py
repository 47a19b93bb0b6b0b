#!/usr/bin/env python3
"""Makes a delay-import library for a system DLL from MinGW's import library:
a program linked with it loads the DLL on the first call into it, not when
the program starts, so the DLL search rules the program set by then apply.

    delay_import_lib.py NM DLLTOOL IMPORT_LIB DLL_NAME OUTPUT

The exports are the import library's __imp_ symbols; 32-bit names keep their
@N decoration in the library and lose it in the DLL (dlltool --kill-at).
"""
import os
import subprocess
import sys


def main(nm, dlltool, import_lib, dll, output):
    listed = subprocess.run([nm, "-g", "--defined-only", import_lib], check=True, capture_output=True, text=True)
    names = set()
    for line in listed.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "I" and parts[2].startswith("__imp_"):
            names.add(parts[2][len("__imp_"):])
    if not names:
        sys.exit(f"{import_lib}: no exports found")
    decorated = any("@" in name for name in names)
    if decorated:  # 32-bit: the C name carries a leading underscore
        names = {name[1:] if name.startswith("_") else name for name in names}
    definitions = output + ".def"
    with open(definitions, "w") as f:
        f.write(f"LIBRARY {dll}\nEXPORTS\n")
        for name in sorted(names):
            f.write(f"  {name}\n")
    command = [dlltool, "--input-def", definitions, "--dllname", dll, "--output-delaylib", output]
    if decorated:
        command.append("--kill-at")
    subprocess.run(command, check=True)
    os.remove(definitions)


if __name__ == "__main__":
    main(*sys.argv[1:])
