#!/usr/bin/env bash
# The benchmark: vellorin-cli against the floor (open, read, close) and two
# general media tools on one corpus of real AVI files, warm and cold cache.
# Writes the table and a chart to docs/benchmarks.md.   bench/run.sh [FILES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-3000}"
cd "$root"

scripts/setup.sh
bench_packages=(ffmpeg mediainfo time)
missing=()
for package in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset native >/dev/null
cmake --build --preset native --target vellorin-cli vellorin-bench-floor -j "$(nproc)" >/dev/null

corpus="$root/build/bench/corpus"
if [ "$(find "$corpus" -name '*.avi' 2>/dev/null | wc -l)" -ne "$count" ]; then
  bench/make_corpus.sh "$corpus" "$count"
fi
python3 bench/run.py build/native/vellorin-cli build/native/vellorin-bench-floor "$corpus"
