#!/usr/bin/env bash
# The benchmark: vellorin-cli against the floor (the paths given; open, read,
# close), the deep-queue floors and two general media tools on one corpus of
# real AVI files, warm and cold cache.
# Writes the table and a chart to docs/benchmarks.md.   bench/run.sh [FILES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-3000}"
cd "$root"

source bench/setup.sh
bench_setup "ffmpeg mediainfo time" vellorin-cli vellorin-bench-floor

corpus="$root/build/bench/corpus"
if [ "$(find "$corpus" -name '*.avi' 2>/dev/null | wc -l)" -ne "$count" ]; then
  bench/make_corpus.sh "$corpus" "$count"
fi
python3 bench/run.py build/native/vellorin-cli build/native/vellorin-bench-floor "$corpus"
