#!/usr/bin/env bash
# The Windows vellorin-cli lists a folder the same way whatever the length
# of its path: a file whose name the system's path calls refuse (a control
# character, written by a POSIX program) is a file that cannot be opened, a
# failure, in a short folder as in one past MAX_PATH.
#   windows_names_test.sh EMULATOR VELLORIN_CLI_EXE
set -uo pipefail
emulator=$1 cli=$2 failed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
long=$scratch/long/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..100})
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
for folder in "$scratch/short" "$long"; do
  mkdir -p "$folder"
  printf 'RIFF\4\0\0\0AVI ' >"$folder/ok.avi"
  printf 'RIFF\4\0\0\0AVI ' >"$folder/$(printf 'line\nbreak.avi')"
  printf 'RIFF\4\0\0\0AVI ' >"$folder/$(printf 'esc\033.avi')"
done
for folder in "$scratch/short" "$long"; do
  named=$(winepath_of "$folder")
  out=$(WINEDEBUG=-all "$emulator" "$cli" "$named" 2>"$scratch/err" | tr -d '\r'); status=$?
  err=$(tr -d '\r' <"$scratch/err")
  wanted_out="$named\\esc\\x1B.avi
  Can't open file...
$named\\line\\x0Abreak.avi
  Can't open file...
$named\\ok.avi
  Audio Codec : <none>
  Video Codec : <none>"
  if [ "$status" != 1 ] || [ "$out" != "$wanted_out" ] || [ "$(printf '%s\n' "$err" | grep -c ': Invalid name$')" != 2 ]; then
    echo "FAIL ${#named} characters: status $status (wanted 1)"
    printf 'stdout:\n%s\nwanted:\n%s\nstderr:\n%s\n' "$out" "$wanted_out" "$err"
    failed=1
  else
    echo "ok   ${#named} characters"
  fi
done
exit $failed
