#!/usr/bin/env bash
# Plants DLLs as an attacker would, beside the two programs and in the
# working folder, each under the name of a system DLL that Windows would look
# for beside a program first. Wine is told to prefer such native DLLs, as
# Windows does. Then the window is used (start-up with a file, the file
# chooser, the About window) and the CLI is run (--check, --installed, a
# scan). A planted DLL that is loaded leaves a mark; there must be none.
#
#   run.sh PLANTED_DLL_FOLDER VELLORIN_EXE VELLORIN_CLI_EXE SAMPLES_EXE
#
# Runs on an X display with WINEPREFIX set (scripts/wine.sh, with_wine_prefix).
set -uo pipefail
planted=$1 window_exe=$2 cli_exe=$3 samples_exe=$4
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-window.sh"

names=(msvfw32 msacm32 version uxtheme dwmapi winmm imm32 propsys)
scratch=$(mktemp -d /tmp/vellorin-planted.XXXXXX)
trap '"$wineserver" -k >/dev/null 2>&1; "$wineserver" -w >/dev/null 2>&1; rm -rf "$scratch"' EXIT
app="$scratch/Downloads" work="$scratch/work" marks="$scratch/marks"
mkdir -p "$app" "$work" "$marks"
for name in "${names[@]}"; do
  cp "$planted/$name.dll" "$app/" && cp "$planted/$name.dll" "$work/"
done
cp "$window_exe" "$cli_exe" "$app/"
"$wine64" "$samples_exe" "$(windows_path "$scratch/samples")" >/dev/null 2>&1
cp "$scratch/samples/divx-mp3.avi" "$work/film.avi"

export WINEDEBUG=-all VELLORIN_MARKS="$(windows_path "$marks")"
overrides=$(IFS=,; echo "${names[*]}")
# No crash debugger: a program that crashes on a planted DLL must end, not wait.
export WINEDLLOVERRIDES="$overrides=n,b;winedbg.exe=d"
cd "$work"
failed=0
check() {  # what was done; the marks it left, if any, fail the test
  local left
  left=$(ls "$marks")
  if [ -n "$left" ]; then
    echo "FAIL $1: loaded $(echo $left | sed 's/\.loaded//g')"
    failed=1
    rm -f "$marks"/*
  else
    echo "ok   $1"
  fi
}
step_failed() { echo "FAIL $1"; failed=1; }

timeout 60 "$wine64" "$app/vellorin-cli.exe" --check film.avi >/dev/null 2>&1
check "vellorin-cli --check"
timeout 60 "$wine64" "$app/vellorin-cli.exe" --installed >/dev/null 2>&1
check "vellorin-cli --installed"
timeout 60 "$wine64" "$app/vellorin-cli.exe" -r --summary . >/dev/null 2>&1
check "vellorin-cli -r --summary ."

# The window: started with a file, then the chooser, then About.
"$wine64" "$app/vellorin.exe" film.avi &
main=$(wait_for_window "$(main_window_title)" 300) || { step_failed "the main window did not appear"; check "vellorin.exe start-up with a file"; }
if [ -n "${main:-}" ]; then
  check "vellorin.exe start-up with a file"
  # The file field: a press and a release on it.
  click_control "$main" src/app/form1.cpp kText1
  if wait_for_window "Choose a file to resume" 200 >/dev/null; then
    # Keys go to the window that has the focus: the dialog, then the box.
    sleep 1
    xdotool key Escape
    if wait_for_window "Vellorin" 100 >/dev/null; then
      sleep 0.5
      xdotool key Return
    fi
    check "vellorin.exe file chooser"
  else
    step_failed "the file chooser did not appear"
  fi
  sleep 0.5
  # The About button, then its Close button.
  click_control "$main" src/app/form1.cpp kCommand3
  if about=$(wait_for_window "About" 100); then
    sleep 0.5
    click_control "$about" src/app/form2.cpp kCommand1
    sleep 0.5
    check "vellorin.exe About window"
  else
    step_failed "the About window did not appear"
  fi
fi
exit $failed
