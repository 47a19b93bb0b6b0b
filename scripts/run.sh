#!/usr/bin/env bash
# The main job: builds what is missing and starts vellorin.exe under Wine,
# with an optional AVI file to analyse. On a machine without a display it
# starts a virtual one, saves a picture of the window in build/ and ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 1 ]; then
  echo "usage: scripts/run.sh [FILE.avi]" >&2
  exit 2
fi
# One run at a time: runs share the build and the Wine prefix, and the end of
# one stops Wine in that prefix, the program of another with it. A second run
# waits for the first (which ends within its two minutes).
mkdir -p "$root/build"
exec 9>"$root/build/run.lock"
if ! flock -w 600 9; then
  echo "run.sh: another run has held build/run.lock for ten minutes" >&2
  exit 1
fi
(
  cd "$root"
  scripts/setup.sh
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target vellorin -j "$(nproc)" >/dev/null
)
# shellcheck source=scripts/wine-window.sh
source "$root/scripts/wine-window.sh"
exe="$root/build/win64/vellorin.exe"
args=()
if [ $# -eq 1 ]; then args=("$(windows_path "$1")"); fi

if [ -n "${DISPLAY:-}" ] && xwininfo -root >/dev/null 2>&1; then
  export WINEPREFIX="${WINEPREFIX:-$root/build/wine}" WINEDEBUG="${WINEDEBUG:--all}"
  # The window stays as long as the user likes: other runs need not wait.
  exec 9>&-
  exec "$wine64" "$exe" "${args[@]}"
fi

trap stop_wine EXIT
shot="$root/build/vellorin-window.png"
message="$root/build/vellorin-message.png"
# A picture of an earlier run is never taken for this one's.
rm -f "$shot" "$message"
# What lives on after the run (the display, Wine's server, a program a killed
# run left) does not hold the lock: 9>&-.
start_virtual_display 9>&-
# A prefix of its own, apart from the one the README's pictures are made in.
prepare_headless_prefix "$root/build/wine-run" 9>&-
"$wine64" "$exe" "${args[@]}" 9>&- &
program=$!
# A message of the analysis comes before the main window: it is pictured,
# then closed with Enter, and the main window shows. A new prefix is set up
# first: two minutes in all.
title="$(main_window_title)"
id=""
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  if id="$(wait_for_window "$title" 1)"; then break; fi
  if ! kill -0 "$program" 2>/dev/null; then
    echo "vellorin.exe ended without showing its window" >&2
    exit 1
  fi
  if box="$(wait_for_window "Vellorin" 1)"; then
    # A box gone before its picture went with its program: the loop says so.
    if photograph "$box" "$message"; then
      echo "vellorin.exe showed a message first: $message"
      if ! close_with_key "$box" Return; then
        echo "vellorin.exe's message did not close with Enter" >&2
        exit 1
      fi
    fi
  fi
done
if [ -z "$id" ]; then
  echo "vellorin.exe did not show its window" >&2
  exit 1
fi
if ! photograph "$id" "$shot"; then
  echo "vellorin.exe's window went before its picture was taken" >&2
  exit 1
fi
echo "No display here: vellorin.exe ran on a virtual one. Its window: $shot"
