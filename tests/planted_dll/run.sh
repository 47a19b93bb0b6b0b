#!/usr/bin/env bash
# Plants DLLs as an attacker would, beside the two programs and in the
# working folder, under the name of every DLL the programs load. Wine is told
# to prefer such native DLLs, as Windows does for a DLL that is not one of its
# known DLLs. The names come from a trace of a clean run: the programs are
# used once with Wine's loader tracing on (the CLI's --check, --installed, a
# scan and --help; the window started with a file, its file chooser and its
# About window), and every DLL their processes load is planted for the second
# run of the same steps. A planted DLL that is loaded leaves a mark; there
# must be none, and every step must end as it did without them.
#
# Not planted: ntdll, kernel32 and kernelbase, which Wine loads before any
# image is read, and the C runtime msvcrt (with ucrtbase, which Wine's msvcrt
# imports): on Windows all of these are known DLLs, which Windows never takes
# from a program's folder, and Wine has no known DLLs to show it.
#
#   run.sh PLANTED_DLL VELLORIN_EXE VELLORIN_CLI_EXE SAMPLES_EXE
#
# Runs on an X display with WINEPREFIX set (scripts/wine.sh, with_wine_prefix).
set -uo pipefail
planted_dll=$1 window_exe=$2 cli_exe=$3 samples_exe=$4
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-window.sh"

scratch=$(mktemp -d /tmp/vellorin-planted.XXXXXX)
trap '"$wineserver" -k >/dev/null 2>&1; "$wineserver" -w >/dev/null 2>&1; rm -rf "$scratch"' EXIT
app="$scratch/Downloads" work="$scratch/work" marks="$scratch/marks" trace="$scratch/trace"
mkdir -p "$app" "$work" "$marks"
cp "$window_exe" "$cli_exe" "$app/"
WINEDEBUG=-all "$wine64" "$samples_exe" "$(windows_path "$scratch/samples")" >/dev/null 2>&1
cp "$scratch/samples/divx-mp3.avi" "$work/film.avi"
cp "$scratch/samples/cinepak-video-only.avi" "$work/cinepak.avi"
export VELLORIN_MARKS="$(windows_path "$marks")"
cd "$work"

failed=0
fail() { echo "FAIL $1"; failed=1; }

# Every step, with what it ended with: "STEP: ENDING" lines on standard output.
# Wine's messages, the trace among them, go to the file $1.
use_the_programs() {
  local messages=$1 step main about
  for step in "--check film.avi" "--check cinepak.avi" "--installed" "-r --summary ." "--help"; do
    # shellcheck disable=SC2086
    timeout 60 "$wine64" "$app/vellorin-cli.exe" $step >/dev/null 2>>"$messages"
    echo "vellorin-cli $step: status $?"
  done
  # The window: started with a file, then the chooser, then About.
  "$wine64" "$app/vellorin.exe" film.avi 2>>"$messages" &
  if ! main=$(wait_for_window "$(main_window_title)" 300); then
    echo "vellorin.exe start-up with a file: no window"
    return
  fi
  echo "vellorin.exe start-up with a file: shown"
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
    echo "vellorin.exe file chooser: shown"
  else
    echo "vellorin.exe file chooser: not shown"
  fi
  sleep 0.5
  # The About button, then its Close button.
  click_control "$main" src/app/form1.cpp kCommand3
  if about=$(wait_for_window "About" 100); then
    sleep 0.5
    click_control "$about" src/app/form2.cpp kCommand1
    sleep 0.5
    echo "vellorin.exe About window: shown"
  else
    echo "vellorin.exe About window: not shown"
  fi
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
}

# The clean run, traced.
WINEDEBUG=+loaddll,+pid use_the_programs "$trace" >"$scratch/clean"
names=$(python3 - "$trace" <<'PY'
import re
import sys
# "PID:TID:trace:loaddll:... Loaded L"C:\\windows\\system32\\user32.dll" at ...": a
# process's first image is its program.
programs, names = {}, set()
for line in open(sys.argv[1], errors="replace"):
    found = re.match(r'([0-9a-f]+):[0-9a-f]+:trace:loaddll:\S+ Loaded L"(.*?)"', line)
    if not found:
        continue
    process, path = found.groups()
    name = path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()
    program = programs.setdefault(process, name)
    if program.startswith("vellorin") and name != program:
        names.add(name)
names -= {"ntdll.dll", "kernel32.dll", "kernelbase.dll", "msvcrt.dll", "ucrtbase.dll"}
print(" ".join(sorted(names)))
PY
)
if [ -z "$names" ]; then
  fail "the trace names no DLL the programs load"
  exit 1
fi
echo "planted: $names"
for name in $names; do
  cp "$planted_dll" "$app/$name" && cp "$planted_dll" "$work/$name"
done

# The same steps with the DLLs planted and preferred. No crash debugger: a
# program that crashes on a planted DLL must end, not wait.
overrides=$(echo "$names" | sed 's/\.dll\b//g; s/ /,/g')
WINEDEBUG=-all WINEDLLOVERRIDES="$overrides=n,b;winedbg.exe=d" use_the_programs /dev/null >"$scratch/planted"
while IFS= read -r line; do
  step=${line%%: *}
  ending=$(grep -F -- "$step: " "$scratch/planted" | head -n 1)
  [ -n "$ending" ] || ending="$step: not reached"
  if [ "$ending" != "$line" ]; then
    fail "$step: ${ending#*: } with the DLLs planted, ${line#*: } without"
  else
    echo "ok   $step: ${line#*: }"
  fi
done <"$scratch/clean"
# Marks left by the programs; Wine's own helper processes are not ours.
for mark in "$marks"/*" in vellorin"*; do
  [ -e "$mark" ] || continue
  mark=${mark##*/}
  fail "${mark%.loaded} loaded the planted DLL"
done
[ "$failed" = 0 ] && echo "no planted DLL was loaded"
exit $failed
