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
  # The setting itself is looked at, not only the mark: a prefix whose user
  # registry was lost (Wine makes a new one) has the mark but managed
  # windows, which no window manager frames here.
  if [ ! -e "$WINEPREFIX/.vellorin-headless" ] || ! grep -qsF '"Managed"="N"' "$WINEPREFIX/user.reg"; then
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
    # Wine may make a window's X window before it shows it: only a mapped one counts.
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -oE '^ *0x[0-9a-f]+'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then printf '%s' "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

# Whether an X window is still shown: false once it is unmapped or destroyed.
window_shown() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Presses a key in a window until the window is gone, for at most the tenths
# of a second given (default 100):   close_with_key WINDOW_ID KEY [TENTHS]
# The press and the release are sent one after the other. A window that
# closes on the press is destroyed before the release is delivered, and the
# release then fails (BadWindow): xdotool's status says nothing of the
# window, its absence says it closed. A key that was lost is sent again.
close_with_key() {
  local window=$1 key=$2 tenths=${3:-100} waited=0
  while [ "$waited" -lt "$tenths" ]; do
    window_shown "$window" || return 0
    xdotool key --window "$window" "$key" 2>/dev/null || true
    # Give it a second to close before pressing again.
    for _ in $(seq 10); do
      window_shown "$window" || return 0
      sleep 0.1
      waited=$((waited + 1))
    done
  done
  ! window_shown "$window"
}

# Saves a picture of one X window; fails when the window is gone. import,
# given a window that no longer exists, waits on the display for good: it is
# given twenty seconds.
photograph() {
  sleep 0.5  # let it finish painting
  window_shown "$1" && timeout 20 import -display "$DISPLAY" -window "$1" "$2"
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

# Clicks the middle of a control of a window on the display, where the
# window's control table puts it:   click_control WINDOW_ID SOURCE CONTROL
# (for instance click_control "$main" src/app/form1.cpp kCommand3). The
# layout is in client pixels at 96 DPI; the frame Wine draws adds a border of
# 3 pixels and the caption above.
click_control() {
  local window=$1 source=$2 control=$3 x y client_height left top height
  read -r x y client_height < <(python3 - "$(dirname "${BASH_SOURCE[0]}")/../$source" "$control" <<'PY'
import re
import sys
text = open(sys.argv[1]).read()
rect = re.search(r"ControlTemplate\{" + sys.argv[2] + r",.*?\{([^{}]*)\}\}", text, re.S).group(1)
left, top, width, height = (sum(int(term) for term in value.split("+")) for value in rect.split(","))
client_height = re.search(r"constexpr int kClientHeight = (\d+);", text).group(1)
print(left + width // 2, top + height // 2, client_height)
PY
  )
  read -r left top height < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Height:/ {h=$NF} END {print x, y, h}')
  xdotool mousemove $((left + 3 + x)) $((top + height - client_height - 3 + y)) click 1
}
