#!/usr/bin/env bash
# Helpers for starting vellorin.exe under Wine on a virtual display and
# photographing its windows; sourced by run.sh and screenshots.sh.

source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

# The Windows form of a Linux path: Wine's drive Z: is the root folder.
windows_path() {
  local full
  full="$(realpath -m -- "$1")"
  printf 'Z:%s' "${full//\//\\}"
}

# Starts an X server of its own on a free display and exports DISPLAY.
start_virtual_display() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "could not start a virtual display" >&2
  return 1
}

# A Wine prefix for a virtual display: without a window manager Wine draws
# the window frames itself, with the fonts of Windows that Wine ships.
prepare_headless_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  if [ ! -e "$WINEPREFIX/.vellorin-headless" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # Wine's own fonts (fonts-wine) in the prefix: "MS Sans Serif", and
    # Marlett for the caption buttons, which otherwise show as letters.
    "$wineserver" -w
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$WINEPREFIX/.vellorin-headless"
  fi
}

# Waits until a top-level window with the given title is mapped and prints
# its X window id.
wait_for_window() {
  local title="$1" id
  # A new prefix is set up first: allow a minute (or the tenths of a second given).
  for _ in $(seq "${2:-600}"); do
    id="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -oE '0x[0-9a-f]+' | head -n 1)" || true
    if [ -n "$id" ]; then printf '%s' "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Saves a picture of one X window.
photograph() {
  sleep 0.5  # let it finish painting
  import -display "$DISPLAY" -window "$1" "$2"
}

stop_wine() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}

# The main window's title as the program shows it: the project's version,
# major and minor, in the program's caption.
main_window_title() {
  local version
  version=$(sed -n 's/^project(vellorin VERSION \([0-9]*\.[0-9]*\).*/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt")
  printf 'Vellorin v%s  -- by Tarnwick' "$version"
}
