#!/usr/bin/env bash
# The Windows vellorin-cli checks its console writes as the other builds do:
# output to a full disk or a closed standard output is status 4 and a reason.
#   windows_output_test.sh EMULATOR VELLORIN_CLI_EXE VERSION
set -uo pipefail
emulator=$1 cli=$2 version=$3 failed=0
expect() {  # what, status wanted, text wanted on stderr, status got, stderr got
  if [ "$4" != "$2" ] || [ "$5" != "$3" ]; then
    echo "FAIL $1: status $4, stderr '$5' (wanted $2, '$3')"; failed=1
  else
    echo "ok   $1"
  fi
}
# A stock prefix names its drivers in lower case; --installed says so on
# standard error before its lists. That note is not the failure looked for.
without_note() { grep -v '^vellorin-cli: system.ini: .* left out: ' || true; }
for args in "--version" "--help" "--installed"; do
  err=$("$emulator" "$cli" $args 2>&1 >/dev/full); status=$?
  err=$(printf '%s\n' "$err" | without_note)
  expect "$args to a full disk" 4 "vellorin-cli: standard output: Disk full" "$status" "$err"
  err=$("$emulator" "$cli" $args 2>&1 >&-); status=$?
  err=$(printf '%s\n' "$err" | without_note)
  expect "$args to a closed standard output" 4 "vellorin-cli: standard output: Invalid handle" "$status" "$err"
done
out=$("$emulator" "$cli" --version); status=$?
expect "--version to a pipe" 0 "" "$status" ""
[ "$out" = "vellorin-cli $version" ] || { echo "FAIL --version printed '$out'"; failed=1; }
# A CSV table that goes to a file begins with a byte-order mark, for a
# spreadsheet opened on a double-click; to a pipe, or with --bom=no, not.
table=$(mktemp)
starts() {  # what, the first bytes wanted in hexadecimal, the bytes
  got=$(head -c 3 | od -An -tx1 | tr -d ' \n')
  [ "$got" = "$2" ] && echo "ok   $1" || { echo "FAIL $1: begins $got, not $2"; failed=1; }
}
"$emulator" "$cli" --csv "$cli" >"$table" 2>/dev/null
starts "a table to a file" efbbbf <"$table"
"$emulator" "$cli" --csv --bom=no "$cli" >"$table" 2>/dev/null
starts "a table to a file with --bom=no" 706174 <"$table"
"$emulator" "$cli" --csv "$cli" 2>/dev/null | starts "a table to a pipe" 706174
rm -f "$table"
# Compact writes a backslash as \\ on Windows too: a folder "sub" and a file
# "x7C.avi" are not read back as "sub|.avi".
folder=$(mktemp -d)
mkdir "$folder/sub" && cp "$cli" "$folder/sub/x7C.avi"
got=$(cd "$folder" && "$emulator" "$cli" --format compact --fields path sub 2>/dev/null | tr -d '\r')
[ "$got" = 'file|path=sub\\x7C.avi' ] && echo "ok   compact path with a backslash" ||
  { echo "FAIL compact path with a backslash: '$got'"; failed=1; }
rm -rf "$folder"
exit $failed
