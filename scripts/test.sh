#!/usr/bin/env bash
# Runs every test: native unit tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the two fuzzers for a bounded time, a
# warning-free 32-bit Windows build, the 64-bit Windows build and its tests
# under Wine, the release packages, and the Wine prefix reader compared with
# the Windows calls.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
step() { printf '\n=== %s\n' "$*"; }

step "native build and tests"
cmake --preset native -DVELLORIN_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize -DVELLORIN_WERROR=ON >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

step "fuzzing the header walk and the Wine prefix reader, ${VELLORIN_FUZZ_SECONDS:=60} s each"
cmake --preset fuzz -DVELLORIN_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
rm -rf build/fuzz/seeds && mkdir -p build/fuzz/seeds
build/fuzz/vellorin-samples build/fuzz/seeds/analysis_fuzz
python3 tests/wine_diff/run.py --seeds build/fuzz/seeds/prefix_fuzz - -
for target in analysis_fuzz prefix_fuzz; do
  mkdir -p "build/fuzz/corpus/$target"
  build/fuzz/$target -max_total_time="$VELLORIN_FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/$target-" "build/fuzz/corpus/$target" \
    "build/fuzz/seeds/$target" 2>"build/fuzz/$target.log" \
    || { tail -n 60 "build/fuzz/$target.log"; exit 1; }
  # The last line shows the coverage: the edges of the core the fuzzer reached.
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$target.log" | tail -n 1)"
done

step "32-bit Windows build"
cmake --preset win32 -DVELLORIN_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"

step "64-bit Windows build and its tests under Wine"
cmake --preset win64 -DVELLORIN_WERROR=ON >/dev/null
cmake --build --preset win64 -j "$jobs"
WINEPREFIX=$(mktemp -d /tmp/vellorin-wine.XXXXXX)
export WINEPREFIX
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# Without a window manager, Wine waits two seconds for one at every window
# it hides or destroys; unmanaged windows are gone at once. The prefix is set
# up on the same display as the tests: its desktop process keeps the display
# it started with.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  WINEDEBUG=-all /usr/lib/wine/wine64 reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null
  ctest --preset win64'

step "the release packages: the Debian package installs, the Windows zip's program starts"
scripts/check-packages.sh

step "the Wine prefix reader against the Windows calls under Wine"
python3 tests/wine_diff/run.py build/native/inventory_probe build/win64/inventory_probe.exe --random 400 --rounds 2
