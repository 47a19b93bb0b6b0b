# Where Wine lives and how the tests run Windows programs under it; sourced
# by the scripts that need it.

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# Runs a command with a throw-away Wine prefix of its own (WINEPREFIX) on a
# virtual display, then stops Wine and removes the prefix. Without a window
# manager, Wine waits two seconds for one at every window it hides or
# destroys; unmanaged windows are gone at once. The prefix is set up on the
# same display as the command: its desktop process keeps the display it
# started with.
with_wine_prefix() {
  local prefix status=0
  prefix=$(mktemp -d /tmp/vellorin-wine.XXXXXX)
  WINEPREFIX="$prefix" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    WINEDEBUG=-all '"$wine64"' reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null
    "$@"' with-wine "$@" || status=$?
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  rm -rf "$prefix"
  return "$status"
}
