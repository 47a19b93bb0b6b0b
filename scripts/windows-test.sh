#!/usr/bin/env bash
# Runs the Windows tests whose names match a GoogleTest filter, under Wine,
# after building what changed:   scripts/windows-test.sh 'Form1Test.*Drop*'
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine.sh
filter=${1:?"usage: scripts/windows-test.sh FILTER (for instance 'Form1Test.*')"}
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$(nproc)" --target core_tests cli_tests windows_tests >/dev/null
with_wine_prefix bash -c 'set -o pipefail
  status=0
  for program in core_tests cli_tests windows_tests; do
    "$0" "build/win64/$program.exe" --gtest_filter="$1" --gtest_color=no |
      grep -v "^\[\(==========\|----------\)\]" || status=1
  done
  exit $status' "$wine64" "$filter"
