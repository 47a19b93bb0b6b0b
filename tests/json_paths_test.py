#!/usr/bin/env python3
"""vellorin-cli --json writes paths that map back to the file's bytes.

Python reads a JSON path, lone surrogates included, and os.fsencode (which
uses the "surrogateescape" handler) gives back the name's bytes. Each object
is one line also to a reader that ends lines at U+0085, U+2028 and U+2029
(str.splitlines), as names may hold them.

    json_paths_test.py VELLORIN_CLI
"""
import json
import os
import subprocess
import sys
import tempfile

cli = sys.argv[1]
names = [
    b"plain.avi",
    b"bad\xff\xfe.avi",
    b"caf\xc3\xa9.avi",
    b"surrogate\xed\xa0\x80.avi",
    b"cut\xe2\x98.avi",
    b"quote\"back\\slash.avi",
    b"ctl\x01\x1b\x7f.avi",
    b"nl\n.avi",
    b"overlong\xc0\xaf.avi",
    b"emoji\xf0\x9f\x98\x80.avi",
    b"next line\xc2\x85.avi",
    b"line sep\xe2\x80\xa8.avi",
    b"para sep\xe2\x80\xa9.avi",
]
with tempfile.TemporaryDirectory() as folder:
    base = os.fsencode(folder)
    for name in names:
        with open(os.path.join(base, name), "wb") as f:
            f.write(b"not an AVI file")
    done = subprocess.run([cli, "--json", folder], capture_output=True, check=False)
    if done.returncode != 1:
        sys.exit(f"exit status {done.returncode}, expected 1 (no file is an AVI file)")
    seen = []
    for line in done.stdout.decode("utf-8").splitlines():
        seen.append(os.fsencode(json.loads(line)["path"]))
    expected = sorted(os.path.join(base, name) for name in names)
    if seen != expected:
        sys.exit(f"paths read back:\n{seen}\nexpected:\n{expected}")
print(f"{len(names)} names read back whole")
