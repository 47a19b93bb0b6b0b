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

# Each step is a workflow preset of CMakePresets.json (configure, build,
# test); this script adds only what a preset cannot say: how many cores,
# Wine's prefix and display, the packages' checks.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
heading() { printf '\n=== %s\n' "$*"; }
# The tests of this machine run side by side; those under Wine, which share
# one display and one prefix, one after another.
workflow() { CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" cmake --workflow --preset "$1"; }

step_native() {
  heading "native build and tests"
  workflow native
}

step_sanitize() {
  heading "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  workflow sanitize
}

step_tsan() {
  heading "threaded code under ThreadSanitizer: the threaded tests, the process tests, every way of reading a tree"
  workflow tsan
}

step_fuzz() {
  heading "fuzzing the header walk and the Wine prefix reader, ${VELLORIN_FUZZ_SECONDS:=60} s each"
  export VELLORIN_FUZZ_SECONDS
  workflow fuzz
}

step_windows() {
  heading "32-bit Windows build"
  workflow win32
  # The 32-bit programs cannot run here; what they ask of the loader is read.
  python3 tests/planted_dll/check_images.py build/win32/vellorin.exe build/win32/vellorin-cli.exe
  python3 tests/image_resources_check.py "$(sed -n 's/^project(vellorin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
    build/win32/vellorin.exe build/win32/vellorin-cli.exe

  heading "64-bit Windows build and its tests under Wine"
  with_wine_prefix cmake --workflow --preset win64
}

step_packages() {
  heading "the release packages"
  scripts/check-packages.sh
}

step_wine_diff() {
  heading "the Wine prefix reader against the Windows calls under Wine"
  cmake --preset native >/dev/null
  cmake --build --preset native --target inventory_probe
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target inventory_probe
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
