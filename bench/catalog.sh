#!/usr/bin/env bash
# The catalog (--catalog) side by side with a scan without it and with the
# stat floor (find printing each file's size, times and inode): a first scan
# with and without a catalog, a rescan of unchanged files warm and cold, the
# files opened when one file among them changed, the catalog's bytes per
# file, and peak memory with and without a catalog. Each time is the median
# of RUNS runs, the tools taking turns. Cold runs drop the page cache before
# each run (as root; left out where that cannot be done). Writes its table to
# docs/benchmarks.md (the section after "## The catalog").
#   bench/catalog.sh [FILES] [RUNS] [MEMORY_FILES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-100000}"
runs="${2:-5}"
memory_files="${3:-$files}"
cd "$root"
source bench/setup.sh
bench_setup "time strace" vellorin-cli vellorin-samples
cli="$root/build/native/vellorin-cli"
work="$root/build/bench/catalog"
rm -rf "$work" && mkdir -p "$work"
tree="$work/tree"
table="$work/table.md"

# A tree of FILES small AVI files, 1,000 a folder (copies of the samples:
# every file its own inode, as in a collection). With "links", hard links
# to a few hundred copies instead: a tree of a million files in little room
# (for peak memory, which the inodes do not change).
"$root/build/native/vellorin-samples" "$work/samples" >/dev/null
make_tree() {
  python3 - "$work/samples" "$1" "$2" "${3:-copies}" <<'PY'
import os, shutil, sys
samples, top, total, how = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sources = [open(os.path.join(samples, n), "rb").read() for n in sorted(os.listdir(samples)) if n.endswith(".avi")]
pool = os.path.join(top, "pool")
if how == "links":
    os.makedirs(pool)
for n in range(total):
    folder = os.path.join(top, "d%04d" % (n // 1000))
    if n % 1000 == 0:
        os.makedirs(folder)
    path = os.path.join(folder, "f%04d.avi" % (n % 1000))
    if how == "links":
        # A few thousand links to an inode at most (a file system's limit).
        source = os.path.join(pool, "%04d.bin" % (n % (len(sources) * 40)))
        if not os.path.exists(source):
            with open(source, "wb") as f:
                f.write(sources[n % len(sources)])
        os.link(source, path)
    else:
        with open(path, "wb") as f:
            f.write(sources[n % len(sources)])
PY
}
make_tree "$tree" "$files"
sleep 3  # past the clock's tick: the rows written are trusted

can_drop=true
{ sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null || can_drop=false

floor="find '$tree' -type f -name '*.avi' -printf '%s %T@ %C@ %i\\n' >/dev/null"
plain="'$cli' -r '$tree' >/dev/null 2>&1; true"
first="rm -f '$work/first.db'*; '$cli' --catalog '$work/first.db' -r '$tree' >/dev/null 2>&1; true"
rescan="'$cli' --catalog '$work/catalog.db' -r '$tree' >/dev/null 2>&1; true"
"$cli" --catalog "$work/catalog.db" -r "$tree" >/dev/null 2>&1 || true
cmp <("$cli" -r "$tree" 2>&1) <("$cli" --catalog "$work/catalog.db" -r "$tree" 2>&1) ||
  { echo "bench/catalog.sh: the rescan's output is not the scan's" >&2; exit 1; }

# The median of RUNS timings of each command, the commands taking turns:
# wall times, then CPU times (user and system, the command's children's).
median_times() {
  local mode=$1
  shift
  python3 - "$mode" "$runs" "$@" <<'PY'
import os, statistics, subprocess, sys, time
mode, runs, commands = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {c: [] for c in commands}
cpu = {c: [] for c in commands}
for _ in range(runs):
    for c in commands:
        if mode == "cold":
            subprocess.run("sync; echo 3 >/proc/sys/vm/drop_caches", shell=True, check=True)
        start = time.monotonic()
        child = subprocess.Popen(["bash", "-c", c])
        _, status, usage = os.wait4(child.pid, 0)
        times[c].append(time.monotonic() - start)
        cpu[c].append(usage.ru_utime + usage.ru_stime)
        assert status == 0, c
print(" ".join("%.3f" % statistics.median(times[c]) for c in commands),
      " ".join("%.3f" % statistics.median(cpu[c]) for c in commands))
PY
}
read -r w_floor w_plain w_first w_rescan u_floor u_plain u_first u_rescan \
  <<<"$(median_times warm "$floor" "$plain" "$first" "$rescan")"
if $can_drop; then
  read -r c_floor c_plain c_first c_rescan _ <<<"$(median_times cold "$floor" "$plain" "$first" "$rescan")"
else
  c_floor=- c_plain=- c_first=- c_rescan=-
fi
ratio() { python3 -c "import sys; a, b = sys.argv[1:]; print('-' if '-' in (a, b) else '%.2fx' % (float(a) / float(b)))" "$1" "$2"; }

# One changed file among them: the files of the tree the rescan opens.
changed="$tree/d0000/f0007.avi"
cp "$work/samples/divx-mp3.avi" "$changed"
opened=$(strace -f -e trace=open,openat -o "$work/strace" "$cli" --catalog "$work/catalog.db" -r "$tree" >/dev/null 2>&1;
         grep -c "$tree/.*\.avi\"" "$work/strace" || true)

bytes=$(( $(stat -c %s "$work/catalog.db") + $( [ -f "$work/catalog.db-wal" ] && stat -c %s "$work/catalog.db-wal" || echo 0) ))

# Peak memory, with and without a catalog, on MEMORY_FILES files.
memory_tree="$tree"
if [ "$memory_files" != "$files" ]; then
  memory_tree="$work/memory-tree"
  make_tree "$memory_tree" "$memory_files" links
  sleep 3
fi
peak() { /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true; cat "$work/time"; }
m_plain=$(peak "$cli" -r "$memory_tree")
m_first=$(peak "$cli" --catalog "$work/memory.db" -r "$memory_tree")
m_rescan=$(peak "$cli" --catalog "$work/memory.db" -r "$memory_tree")
memory_bytes=$(stat -c %s "$work/memory.db")

{
  echo "Run on $(date -u +%Y-%m-%d), $(nproc) cores (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end),"
  echo "$files files of 300 to 33,000 bytes in folders of 1,000; medians of $runs runs, the commands"
  echo "taking turns; output to /dev/null. On a shared machine a wall time waits for a core as much as"
  echo "for the work: the CPU time (user and system, warm) is the steadier measure."
  echo
  echo "| what | warm s | to the floor | CPU s | to the floor | cold s | to the floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  echo "| stat floor: \`find ROOT -type f -name '*.avi' -printf '%s %T@ %C@ %i\\n'\` | $w_floor | 1.00x | $u_floor | 1.00x | $c_floor | $( [ "$c_floor" = - ] && echo - || echo 1.00x) |"
  echo "| rescan of unchanged files: \`--catalog FILE -r ROOT\` | $w_rescan | $(ratio "$w_rescan" "$w_floor") | $u_rescan | $(ratio "$u_rescan" "$u_floor") | $c_rescan | $(ratio "$c_rescan" "$c_floor") |"
  echo "| first scan without a catalog: \`-r ROOT\` | $w_plain | $(ratio "$w_plain" "$w_floor") | $u_plain | $(ratio "$u_plain" "$u_floor") | $c_plain | $(ratio "$c_plain" "$c_floor") |"
  echo "| first scan with a catalog (a new one each run) | $w_first | $(ratio "$w_first" "$w_floor") | $u_first | $(ratio "$u_first" "$u_floor") | $c_first | $(ratio "$c_first" "$c_floor") |"
  echo
  echo "First scan with a catalog to one without: warm $(ratio "$w_first" "$w_plain") wall, $(ratio "$u_first" "$u_plain") CPU;"
  echo "cold $(ratio "$c_first" "$c_plain")."
  echo "(the goals: a rescan within 1.3x the floor, a first scan within 1.15x of one without a catalog)."
  echo "One file changed among $files: the rescan opened $opened file(s) of the tree (\`strace -e open,openat\`)."
  echo "The catalog of $files files: $bytes bytes, $((bytes / files)) bytes a file."
  echo
  echo "| peak resident kB, $memory_files files$( [ "$memory_tree" != "$tree" ] && echo ' (hard links)') | without a catalog | first scan with one | rescan |"
  echo "|---|---:|---:|---:|"
  echo "| \`-r ROOT\` | $m_plain | $m_first | $m_rescan |"
  echo
  echo "The catalog of $memory_files files: $memory_bytes bytes, $((memory_bytes / memory_files)) bytes a file."
} >"$table"
cat "$table"

bench_section "## The catalog" "$table"
rm -rf "$tree" "$work/memory-tree"
