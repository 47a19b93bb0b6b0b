#!/usr/bin/env bash
# vellorin-cli where resources are scarce, as users' machines and batch
# systems make them: 100 scans of the corpus from a cold cache with 4 open
# files allowed (one free beside the standard streams), a sweep of address-
# space limits with many threads asked for, and peak memory on trees of up to
# 1,000,000 files. Every run's output must equal that of a run without
# limits: no hang, no file lost. Writes its table to docs/benchmarks.md (the
# section after "## Where resources are scarce").   bench/scarce.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-100}"
cd "$root"
source bench/setup.sh
bench_setup "time" vellorin-cli
cli="$root/build/native/vellorin-cli"
corpus="$root/build/bench/corpus"
[ -d "$corpus" ] || { echo "bench/scarce.sh: run bench/run.sh first: it makes $corpus" >&2; exit 2; }
work="$root/build/bench/scarce" && rm -rf "$work" && mkdir -p "$work"
table="$work/table.md"

"$cli" --json -r "$corpus" >"$work/reference" || true
files=$(wc -l <"$work/reference")
cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# 1. Four open files, cold cache.
hangs=0 lost=0
for _ in $(seq "$runs"); do
  cold
  status=0
  prlimit --nofile=4 timeout 120 "$cli" --json -r "$corpus" >"$work/out" 2>/dev/null || status=$?
  if [ "$status" -eq 124 ]; then hangs=$((hangs + 1)); continue; fi
  cmp -s "$work/out" "$work/reference" || lost=$((lost + 1))
done
{
  echo "Run on $(date -u +%Y-%m-%d), $(nproc) cores, $files files of the corpus."
  echo
  echo "| where | runs | hung | output not that of a run without limits |"
  echo "|---|---:|---:|---:|"
  echo "| \`prlimit --nofile=4\`, cold cache, \`--json -r\` | $runs | $hangs | $lost |"
} >"$table"

# 2. Address space: the limits with many threads asked for.
for options in "" "--reads 64" "-j 8 --reads 256"; do
  for mib in 8 16 24 32 48 64 96 128 200; do
    status=0
    # shellcheck disable=SC2086  # the options are words
    prlimit --as=$((mib << 20)) timeout 120 "$cli" --json -r $options "$corpus" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -eq 124 ]; then
      result="hung"
    elif cmp -s "$work/out" "$work/reference"; then
      result="same"
    else
      result="differs: $(wc -l <"$work/out") lines, status $status, $(head -c 60 "$work/err" | tr '\n' ' ')"
    fi
    echo "| \`prlimit --as=${mib}M\`, \`--json -r ${options}\` | 1 | $([ "$result" = hung ] && echo 1 || echo 0) | $([ "$result" = same ] && echo 0 || echo "1 ($result)") |" >>"$table"
  done
done

# 3. Peak memory on trees of hard links to the corpus, up to 1,000,000 files.
python3 - "$corpus" "$work/trees" <<'PY'
import os, sys
corpus, trees = sys.argv[1], sys.argv[2]
sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.endswith(".avi"))
for total in (1000, 100_000, 1_000_000):
    top = os.path.join(trees, str(total))
    for n in range(total):
        folder = os.path.join(top, "d%04d" % (n // 1000))
        if n % 1000 == 0:
            os.makedirs(folder)
        os.link(sources[n % len(sources)], os.path.join(folder, "f%04d.avi" % (n % 1000)))
PY
{
  echo
  echo "| files | seconds | peak resident kB |"
  echo "|---:|---:|---:|"
} >>"$table"
for total in 1000 100000 1000000; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" --json -r --summary "$work/trees/$total" >/dev/null 2>&1 || true
  read -r seconds peak <"$work/time"
  echo "| $total | $seconds | $peak |" >>"$table"
done
rm -rf "$work/trees"
cat "$table"

bench_section "## Where resources are scarce" "$table"
