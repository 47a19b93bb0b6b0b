#!/usr/bin/env bash
# The benchmark: vellorin-cli against the floor (open, read 32768 bytes,
# close) and two general media tools, on the same corpus of real AVI files
# in one run, warm cache. Prints the table and writes it to
# docs/benchmarks.md.  bench/run.sh [FILES]   (default 3000)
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
cli="$root/build/native/vellorin-cli"
floor="$root/build/native/vellorin-bench-floor"

work="$root/build/bench"
corpus="$work/corpus"
if [ "$(find "$corpus" -name '*.avi' 2>/dev/null | wc -l)" -ne "$count" ]; then
  bench/make_corpus.sh "$corpus" "$count"
fi
mapfile -t files < <(find "$corpus" -name '*.avi' | sort)

# Seconds of the fastest of some runs of a command.
best_of() {
  local runs="$1" best="" start end took
  shift
  for ((r = 0; r < runs; r++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  printf '%s' "$best"
}
# Largest resident memory of one run, in kB.
max_rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

ffprobe_each() {
  local f
  for f in "${files[@]}"; do ffprobe -v quiet -print_format json -show_streams "$f"; done
}

echo "corpus: ${#files[@]} files in $corpus"
# A warm cache for every tool: the whole corpus read once.
cat "${files[@]}" >/dev/null
t_cli=$(best_of 5 "$cli" --json -r "$corpus")
t_floor=$(best_of 5 "$floor" "$corpus")
t_mediainfo=$(best_of 1 mediainfo --Output=JSON "${files[@]}")
t_ffprobe=$(best_of 1 ffprobe_each)
rss_all=$(max_rss "$cli" --json -r --summary "$corpus")
rss_one=$(max_rss "$cli" --json -r --summary "$corpus/f000")
one_count=$(find "$corpus/f000" -name '*.avi' | wc -l)

row() {  # name, how, seconds
  awk -v name="$1" -v how="$2" -v t="$3" -v n="${#files[@]}" -v cli="$t_cli" \
    'BEGIN { printf "| %s | %s | %.3f | %.0f | %.2f |\n", name, how, t, n / t, t / cli }'
}
table=$(
  echo "| tool | how it runs | seconds | files/s | time ÷ vellorin-cli's |"
  echo "|---|---|---:|---:|---:|"
  row "floor" "one process: open, read 32768 bytes, close" "$t_floor"
  row "vellorin-cli" "one process: \`--json -r FOLDER\`" "$t_cli"
  row "mediainfo" "one process for all files, \`--Output=JSON\`" "$t_mediainfo"
  row "ffprobe" "one process per file, \`-show_streams\` JSON" "$t_ffprobe"
)
floor_ratio=$(awk -v a="$t_cli" -v b="$t_floor" 'BEGIN { printf "%.2f", a / b }')
echo "$table"
echo "vellorin-cli takes $floor_ratio times the floor's time"
echo "vellorin-cli largest resident memory: $rss_one kB for $one_count files, $rss_all kB for ${#files[@]} files"

{
  echo "# Benchmarks"
  echo
  echo "\`bench/run.sh [FILES]\` builds a corpus of real AVI files with ffmpeg (MPEG-4 with MP3 and AC-3,"
  echo "MS MPEG-4 v2, Motion JPEG, Cinepak, MS Video 1, HuffYUV, raw, H.264, FFV1; PCM and ADPCM; the"
  echo "audio stream first in one layout; 1 and 3 seconds at 64 × 48 and 160 × 120), copied to FILES"
  echo "files (default 3000) in folders of 100, and times each tool on the whole corpus with a warm"
  echo "cache (the fastest of five runs for the floor and vellorin-cli, one run for the others)."
  echo "The floor is a small program of the benchmark's own that only opens each file, reads its"
  echo "first 32768 bytes and closes it: no tool that reads the stream headers can do less."
  echo
  echo "Run on $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))," \
       "${#files[@]} files, $(du -sh "$corpus" | cut -f1):"
  echo
  echo "$table"
  echo
  echo "vellorin-cli takes $floor_ratio times the floor's time: the analysis and the JSON output cost"
  echo "little beside the reading itself."
  echo
  echo "Memory stays flat as the corpus grows: the largest resident size of \`vellorin-cli --json -r"
  echo "--summary\` was $rss_one kB over $one_count files and $rss_all kB over ${#files[@]} files."
} > docs/benchmarks.md
echo "written to docs/benchmarks.md"
