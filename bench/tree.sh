#!/usr/bin/env bash
# Time and peak memory of `vellorin-cli -r` on deep and wide folder trees:
# memory must follow the names on the way down, never the depth squared.
# Prints a table and writes it to docs/benchmarks.md (the section after
# "## Folder trees").   bench/tree.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source bench/setup.sh
bench_setup "time" vellorin-cli
cli="$root/build/native/vellorin-cli"
work="$root/build/bench/trees"
rm -rf "$work" && mkdir -p "$work"

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def deep(name, levels, files):
    path = os.path.join(work, name)
    os.mkdir(path)
    for level in range(levels):
        for n in range(files):
            open(os.path.join(path, "f%02d.avi" % n), "wb").close()
        path = os.path.join(path, "d")
        os.mkdir(path)
deep("2000-levels-20-files-each", 2000, 20)
deep("2000-empty-levels", 2000, 0)
wide = os.path.join(work, "1000-folders-of-100-files")
for d in range(1000):
    os.makedirs(os.path.join(wide, "d%04d" % d))
    for n in range(100):
        open(os.path.join(wide, "d%04d" % d, "f%03d.avi" % n), "wb").close()
PY

rows=""
for folder in "$work"/*/; do
  name=$(basename "$folder")
  entries=$(find "$folder" | wc -l)
  start=$EPOCHREALTIME
  # Empty files are no AVI files: the status is 1, and the figures count.
  rss=$(/usr/bin/time -f '%M' "$cli" -r "$folder" 2>&1 >/dev/null | tail -n 1) || true
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  row="| $name | $entries | $took | $((rss / 1024)) |"
  echo "$row"
  rows+="$row"$'\n'
done

table="Run on $(date +%F), $(nproc) cores: \`vellorin-cli -r\` on each tree (empty files: every one is read and reported).

| tree | entries | seconds | peak MB |
|---|---:|---:|---:|
$rows"
python3 - docs/benchmarks.md "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path).read()
heading = "## Folder trees"
intro = ("\n\n`bench/tree.sh` scans generated trees: 2,000 nested folders with 20 files at each level, the\n"
         "same without files, and a wide tree. The walk holds the names still to visit on the way down,\n"
         "not each level's listing with full paths (that once took 2 GB for the first tree).\n\n")
start = text.find(heading)
end = text.find("\n## ", start + 1) if start >= 0 else -1
rest = text[end:] if end >= 0 else ""
text = (text.rstrip() if start < 0 else text[:start].rstrip()) + "\n\n" + heading + intro + table + rest
open(path, "w").write(text)
PY
