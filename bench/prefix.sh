#!/usr/bin/env bash
# How long `vellorin-cli --installed` takes on Wine prefixes of hostile size:
# a driver key of 20,000 values, and system.reg or system.ini files of about
# 50 MB in several shapes. Reading a prefix must stay linear in its size.
# Prints a table and writes it to docs/benchmarks.md (the section after
# "## Wine prefixes").   bench/prefix.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source bench/setup.sh
bench_setup "time" vellorin-cli
cli="$root/build/native/vellorin-cli"
work="$root/build/bench/prefixes"
rm -rf "$work" && mkdir -p "$work"

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
header = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n"
drivers = "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n"
descs = "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\drivers.desc] 1\n"
size = 50 << 20

def prefix(name, reg, ini=""):
    folder = os.path.join(work, name)
    os.makedirs(os.path.join(folder, "drive_c", "windows"))
    with open(os.path.join(folder, "system.reg"), "w") as f:
        f.write(reg)
    with open(os.path.join(folder, "drive_c", "windows", "system.ini"), "w") as f:
        f.write(ini)

n = 20000
prefix("20000-values", header + drivers + "".join('"vidc.c%05d"="c%05d.dll"\n' % (i, i) for i in range(n)) +
       descs + "".join('"c%05d.dll"="Codec %d"\n' % (i, i) for i in range(n)))
line = ",".join(["41"] * 25) + ",\\\n  "
prefix("one-hex-value-50MB", header + drivers + '"vidc.hex"=hex:' + line * (size // len(line)) + "41\n")
prefix("one-line-50MB", header + drivers + '"vidc.str"="' + "x" * size + '"\n')
keys = size // 70
prefix("keys-50MB", header + "".join("[Software\\\\Key%07d] 1\n\"v\"=\"d\"\n" % i for i in range(keys)))
values = size // 40
prefix("values-50MB", header + drivers + "".join('"vidc.v%07d"="v%07d.dll"\n' % (i, values - i) for i in range(values)))
entries = size // 30
prefix("system-ini-50MB", header, "[drivers32]\n" + "".join("VIDC.E%07d=e%07d.dll\n" % (i, i) for i in range(entries)))
# The audio list kept as a sorted list box keeps it, added in the worst order.
prefix("200000-audio-lines-descending", header, "[drivers32]\n" +
       "".join("MSACM.%07d=a.acm\n" % (200000 - i) for i in range(200000)))
# Shapes at the reader's 128 MiB limit that once took gigabytes.
big = 128 << 20
def repeat(line, head):
    return head + line * ((big - len(head)) // len(line))
prefix("128MiB-one-value-again-and-again", repeat('@=""\n', header + drivers))
prefix("128MiB-system-ini-of-a-lines", header, repeat("a\n", "[drivers32]\n"))
names, total, i = [], len(header + drivers), 0
while total < big - 40:
    names.append('"msacm.%x"=""\n' % i); total += len(names[-1]); i += 1
prefix("128MiB-distinct-names", header + drivers + "".join(names))
names, total, i = [], len(header + drivers), 0
while total < big - 40:
    names.append('"msacm.%x"=""\n' % ((i * 2654435761) % (1 << 32))); total += len(names[-1]); i += 1
prefix("128MiB-distinct-names-out-of-order", header + drivers + "".join(names))
PY

rows=""
for folder in "$work"/*/; do
  name=$(basename "$folder")
  bytes=$(( $(stat -c %s "$folder/system.reg") + $(stat -c %s "$folder/drive_c/windows/system.ini") ))
  start=$EPOCHREALTIME
  rss=$(WINEPREFIX="$folder" /usr/bin/time -f '%M' "$cli" --installed 2>&1 >/dev/null | tail -n 1)
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  row="| $name | $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') | $took | $((rss / 1024)) | $(awk -v r="$rss" -v b="$bytes" 'BEGIN { printf "%.1f", r * 1024 / b }') |"
  echo "$row"
  rows+="$row"$'\n'
done

table="Run on $(date +%F), $(nproc) cores: \`vellorin-cli --installed\` on each prefix.

| prefix | MB | seconds | peak MB | peak ÷ size |
|---|---:|---:|---:|---:|
$rows"
python3 - docs/benchmarks.md "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path).read()
heading = "## Wine prefixes"
intro = ("\n\n`bench/prefix.sh` times `vellorin-cli --installed` on generated prefixes: a driver key of\n"
         "20,000 values with a description each, and system.reg or system.ini files of about 50 MB in\n"
         "the shapes that once made the reading quadratic (one hex value continued over a million lines,\n"
         "one 50 MB line, a million keys, a million values) or made the section read grow; 200,000\n"
         "audio lines in descending order (the sorted list once took 31 s); and files at the reader's\n"
         "128 MiB limit that once took 2 to 4 GB (peak memory is now a small multiple of the file).\n\n")
start = text.find(heading)
end = text.find("\n## ", start + 1) if start >= 0 else -1
rest = text[end:] if end >= 0 else ""
text = (text.rstrip() if start < 0 else text[:start].rstrip()) + "\n\n" + heading + intro + table + rest
open(path, "w").write(text)
PY
