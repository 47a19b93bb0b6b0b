#!/usr/bin/env bash
# vellorin-cli.exe keeps the Windows console's conventions: /? asks for help,
# a path may begin with /, wildcards are the program's to expand, and the
# console is left in the code page and mode the user had.
#   windows_console_test.sh EMULATOR VELLORIN_CLI_EXE CONSOLE_PROBE_EXE
set -uo pipefail
emulator=$1 cli=$2 probe=$3 failed=0
fail() { echo "FAIL $*"; failed=1; }
check() {  # what, wanted, got
  if [ "$2" != "$3" ]; then fail "$1: got '$3', wanted '$2'"; else echo "ok   $1"; fi
}
scratch=$(mktemp -d) && trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir clips
for name in B.avi a.avi c.avi notes.txt clips/x.avi clips/y.AVI; do echo "not a film" >"$name"; done
run() { "$emulator" "$cli" "$@" 2>"$scratch/err"; }
names() { grep -v '^ ' || true; }  # the report's lines that name a file

out=$(run /?); status=$?
check "/? shows the help" "0 Usage: vellorin-cli [OPTION...] PATH..." "$status $(head -n 1 <<<"$out")"
help=$(run --help)
grep -q 'README.txt' <<<"$help" && ! grep -q 'vellorin-cli(1)\|\\\\\\\\' <<<"$help" \
  || fail "--help sends the user to the manual or shows a backslash doubled"

# The shell here passes the patterns on as they are, as a Windows console does.
check "*.avi expands in name order, case ignored" "a.avi B.avi c.avi" "$(run '*.avi' | names | xargs)"
check "a folder's pattern keeps the folder" "clips/x.avi clips/y.AVI" "$(run 'clips/*.avi' | names | xargs)"
check "? matches one character" "a.avi B.avi c.avi" "$(run '?.avi' | names | xargs)"
out=$(run '*.mkv' B.avi); status=$?
check "a pattern that matches nothing" "1 '' vellorin-cli: *.mkv: cannot find a file that matches" \
  "$status '$out' $(cat "$scratch/err")"
# A folder part that is a file: the system's reason, not "cannot find".
out=$(run 'B.avi/*.avi'); status=$?
why=$(cat "$scratch/err")
case "$why" in
  "vellorin-cli: B.avi/*.avi: cannot find"* | "") fail "a pattern below a file: got '$why'" ;;
  "vellorin-cli: B.avi/*.avi: "?*) check "a pattern below a file gives the system's reason" "1 ''" "$status '$out'" ;;
  *) fail "a pattern below a file: got '$why'" ;;
esac
# A web or bucket address is no pattern, whatever "?" or "*" it holds: each
# is said to be read by the Linux build, never searched for, no password shown.
out=$(run 'http://u:s3cr3t@h.example/a.avi?X-Amz-Signature=s3cr3t' 'HTTPS://h.example/*.avi' 's3://films/?.avi')
status=$?
check "addresses with ? and * are no patterns" \
  "1 http://h.example/a.avi?X-Amz-Signature= HTTPS://h.example/*.avi s3://films/?.avi 3" \
  "$status $(names <<<"$out" | xargs) $(grep -c 'read by the Linux vellorin-cli only' "$scratch/err")"
if grep -q 's3cr3t' <<<"$out$(cat "$scratch/err")"; then fail "an address's password is shown"; fi
check "a pattern after -- is expanded too" "a.avi B.avi c.avi" "$(run -- '*.avi' | names | xargs)"
check "a path that begins with / is a path" "$scratch/a.avi" "$(run "$scratch/a.avi" | names)"

# The console: a pseudo-terminal gives the programs one under Wine.
probe_run() {  # what, arguments of vellorin-cli
  local what=$1 result
  shift
  result=$(winepath_of "$scratch/probe.txt")
  rm -f "$scratch/probe.txt"
  script -qec "$(printf '%q ' "$emulator" "$probe" "$result" "$(winepath_of "$cli") $*")" /dev/null >/dev/null
  if [ ! -s "$scratch/probe.txt" ]; then fail "$what: the probe wrote nothing"; return; fi
  local before after
  before=$(sed -n 's/^before: //p' "$scratch/probe.txt") after=$(sed -n 's/^after: //p' "$scratch/probe.txt")
  check "$what: the console as it was ($(sed -n 's/^status/status/p' "$scratch/probe.txt"))" "$before" "$after"
}
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
probe_run "--version" --version
probe_run "a usage error" --jsn
probe_run "a pattern that matches nothing" "$(winepath_of "$scratch")\\*.mkv"
probe_run "a scan" -r "$(winepath_of "$scratch")"
exit $failed
