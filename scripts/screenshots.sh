#!/usr/bin/env bash
# Pictures of both windows for the README, taken on a virtual display:
# docs/images/main-window.png (a sample AVI analysed) and about-window.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  scripts/setup.sh
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target vellorin -j "$(nproc)" >/dev/null
  cmake --preset native >/dev/null
  cmake --build --preset native --target vellorin-samples -j "$(nproc)" >/dev/null
  build/native/vellorin-samples build/samples >/dev/null
)
# shellcheck source=scripts/wine-window.sh
source "$root/scripts/wine-window.sh"
trap stop_wine EXIT
start_virtual_display
prepare_headless_prefix "$root/build/wine-headless"
mkdir -p "$root/docs/images"

"$wine64" "$root/build/win64/vellorin.exe" "$(windows_path "$root/build/samples/divx-mp3.avi")" &
main="$(wait_for_window "Vellorin v1.5  -- by Tarnwick")"
photograph "$main" "$root/docs/images/main-window.png"

# The About button: its centre, in the main window's client area, is at
# (324, 376); the frame Wine draws adds the caption and border.
read -r left top < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
client_top=$(( $(xwininfo -id "$main" | awk '/Height:/ {print $NF}') - 397 - 3 ))
xdotool mousemove $((left + 3 + 324)) $((top + client_top + 376)) click 1
about="$(wait_for_window "About")"
photograph "$about" "$root/docs/images/about-window.png"
echo "Saved docs/images/main-window.png and docs/images/about-window.png"
