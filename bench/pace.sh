#!/usr/bin/env bash
# The tables of the floors' pace: vellorin-cli against the floors warm, cold
# and with 1% of the files cold, side by side in the same rounds, with an
# earlier build beside it where one is given, and the profile (instructions,
# system calls). Prints the tables; worth reading only from a quiet machine.
#   bench/pace.sh [FILES] [BEFORE-CLI]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-2070}"
before="${2:-}"
cd "$root"

source bench/setup.sh
bench_setup "ffmpeg time valgrind strace" vellorin-cli vellorin-bench-floor

corpus="$root/build/bench/corpus"
if [ "$(find "$corpus" -name '*.avi' 2>/dev/null | wc -l)" -ne "$count" ]; then
  bench/make_corpus.sh "$corpus" "$count"
fi
python3 bench/pace.py build/native/vellorin-cli build/native/vellorin-bench-floor "$corpus" --profile \
  ${before:+--before "$before"}
