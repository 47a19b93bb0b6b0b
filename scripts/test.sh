#!/usr/bin/env bash
# Runs the tests, step by step:
#   native     unit tests and the tool as a process
#   sanitize   the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan       the threaded code under ThreadSanitizer, and a parallel scan
#   fuzz       the two fuzzers for a bounded time (VELLORIN_FUZZ_SECONDS, 60)
#   windows    a warning-free 32-bit build, the 64-bit build and its tests under Wine
#   packages   the release packages
#   wine-diff  the Wine prefix reader against the Windows calls under Wine
# With no step, all of them in this order (what CI runs).
#   scripts/test.sh [STEP...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/wine.sh

jobs=$(nproc)
heading() { printf '\n=== %s\n' "$*"; }
configure() { cmake --preset "$1" >/dev/null; }

step_native() {
  heading "native build and tests"
  configure native
  cmake --build --preset native -j "$jobs"
  ctest --preset native -j "$jobs"
}

step_sanitize() {
  heading "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure sanitize
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"
}

step_tsan() {
  heading "threaded code under ThreadSanitizer"
  configure tsan
  cmake --build --preset tsan -j "$jobs" --target cli_tests vellorin-cli vellorin-samples failing_calls
  # The threaded tests, the process tests and every way of reading a tree.
  ctest --preset tsan -j "$jobs"
}

step_fuzz() {
  heading "fuzzing the header walk and the Wine prefix reader, ${VELLORIN_FUZZ_SECONDS:=60} s each"
  configure fuzz
  cmake --build --preset fuzz -j "$jobs"
  rm -rf build/fuzz/seeds && mkdir -p build/fuzz/seeds
  build/fuzz/vellorin-samples build/fuzz/seeds/analysis_fuzz
  # Heads of files as ffmpeg writes them, of real size: index room in every
  # stream list, raw video whose header list runs past the head, many streams.
  for seed in "mpeg4 -c:a libmp3lame" "rawvideo -s 1920x1080 -pix_fmt bgr24" "mpeg4 -map 0 -map 1 -map 1 -map 1 -c:a pcm_s24le"; do
    ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 \
      -c:v $seed build/fuzz/seed.avi
    head -c 33000 build/fuzz/seed.avi >"build/fuzz/seeds/analysis_fuzz/ffmpeg-$(echo "$seed" | tr -c 'a-z0-9' _).avi"
  done
  python3 tests/wine_diff/run.py --seeds build/fuzz/seeds/prefix_fuzz - -
  for target in analysis_fuzz prefix_fuzz; do
    mkdir -p "build/fuzz/corpus/$target"
    # Inputs as large as the head and a little more.
    build/fuzz/$target -max_total_time="$VELLORIN_FUZZ_SECONDS" -max_len=33000 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/$target-" "build/fuzz/corpus/$target" \
      "build/fuzz/seeds/$target" 2>"build/fuzz/$target.log" \
      || { tail -n 60 "build/fuzz/$target.log"; exit 1; }
    # The last line shows the coverage: the edges of the core the fuzzer reached.
    echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -n 1)"
  done
}

step_windows() {
  heading "32-bit Windows build"
  configure win32
  cmake --build --preset win32 -j "$jobs"
  # The 32-bit programs cannot run here; what they ask of the loader is read.
  python3 tests/planted_dll/check_images.py build/win32/vellorin.exe build/win32/vellorin-cli.exe

  heading "64-bit Windows build and its tests under Wine"
  configure win64
  cmake --build --preset win64 -j "$jobs"
  with_wine_prefix ctest --preset win64
}

step_packages() {
  heading "the release packages"
  scripts/check-packages.sh
}

step_wine_diff() {
  heading "the Wine prefix reader against the Windows calls under Wine"
  configure native
  cmake --build --preset native -j "$jobs" --target inventory_probe
  configure win64
  cmake --build --preset win64 -j "$jobs" --target inventory_probe
  python3 tests/wine_diff/run.py build/native/inventory_probe build/win64/inventory_probe.exe --random 400 --rounds 2
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(native sanitize tsan fuzz windows packages wine-diff)
for name in "${steps[@]}"; do
  case "$name" in
    native | sanitize | tsan | fuzz | windows | packages | wine-diff) "step_${name//-/_}" ;;
    *) echo "test.sh: no step '$name' (native sanitize tsan fuzz windows packages wine-diff)" >&2; exit 2 ;;
  esac
done
