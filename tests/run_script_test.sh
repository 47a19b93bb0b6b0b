#!/usr/bin/env bash
# The main job without a display: scripts/run.sh pictures the main window
# once it is shown, a message of the analysis that comes first as well, and
# never leaves a picture of an earlier run in place.
#   run_script_test.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shot="$root/build/vellorin-window.png" message="$root/build/vellorin-message.png"
failed=0
fail() { echo "FAIL $*"; failed=1; }
for case in "a file that is missing:$root/build/no-such-file.avi:message" "no file::"; do
  IFS=: read -r what file expected_message <<<"$case"
  # A picture from before, which the run must not leave in place.
  mkdir -p "$root/build" && echo stale >"$shot" && echo stale >"$message"
  args=()
  [ -n "$file" ] && args=("$file")
  out=$(env -u DISPLAY -u WINEPREFIX "$root/scripts/run.sh" "${args[@]}" 2>&1) || fail "$what: run.sh: $out"
  file -b "$shot" | grep -q '^PNG image' || fail "$what: no picture of the main window"
  if [ -n "$expected_message" ]; then
    file -b "$message" | grep -q '^PNG image' || fail "$what: no picture of the message"
  elif [ -e "$message" ]; then
    fail "$what: a picture of a message that was not shown"
  fi
  [ $failed -eq 0 ] && echo "ok   $what"
done
# A prefix left from before whose user registry was lost (Wine makes a new
# one): the window is pictured as in a prefix set up for the run, with the
# frame and caption Wine draws.
size() { identify -format '%wx%h' "$shot" 2>/dev/null; }
framed=$(size)
rm -f "$root/build/wine-run/user.reg"
out=$(env -u DISPLAY -u WINEPREFIX "$root/scripts/run.sh" 2>&1) || fail "a prefix that lost its settings: run.sh: $out"
if [ -z "$framed" ] || [ "$(size)" != "$framed" ]; then
  fail "a prefix that lost its settings: a picture of $(size), not $framed as in a prefix set up for it"
else
  echo "ok   a prefix that lost its settings"
fi
# Two runs at once, as two terminals start them: both picture the window,
# neither stops the other's program, and neither waits for good.
out1=$(mktemp) out2=$(mktemp)
env -u DISPLAY -u WINEPREFIX timeout 280 "$root/scripts/run.sh" "$root/build/no-such-file.avi" >"$out1" 2>&1 &
first=$!
env -u DISPLAY -u WINEPREFIX timeout 280 "$root/scripts/run.sh" >"$out2" 2>&1
second=$?
wait "$first"
first=$?
for run in "first:$first:$out1" "second:$second:$out2"; do
  IFS=: read -r which status out <<<"$run"
  if [ "$status" -ne 0 ] || ! grep -q "Its window:" "$out"; then
    fail "two runs at once: the $which ended $status: $(tr '\n' '|' <"$out")"
  fi
done
rm -f "$out1" "$out2"
[ $failed -eq 0 ] && echo "ok   two runs at once"
exit $failed
