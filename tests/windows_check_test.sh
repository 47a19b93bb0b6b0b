#!/usr/bin/env bash
# vellorin-cli.exe --check as a user meets it under Wine: a codec counts as
# installed only when its driver opens, whatever the registry says of it, and
# codec managers that cannot be loaded are a failure with its reason, not a
# codec missing.
#   windows_check_test.sh EMULATOR VELLORIN_CLI_EXE
# Runs with WINEPREFIX set; the entry it adds to the prefix's registry is
# removed again.
set -uo pipefail
emulator=$1 cli=$2 failed=0
fail() { echo "FAIL $*"; failed=1; }
check() {  # what, wanted, got
  if [ "$2" != "$3" ]; then fail "$1: got '$3', wanted '$2'"; else echo "ok   $1"; fi
}
drivers='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
scratch=$(mktemp -d)
trap '"$emulator" reg delete "$drivers" /v vidc.XVID /f >/dev/null 2>&1; rm -rf "$scratch"' EXIT
cd "$scratch"
# A peer's XviD file, video only.
ffmpeg -v error -f lavfi -i color=size=32x32:rate=1 -frames:v 1 -c:v mpeg4 -vtag XVID xvid.avi ||
  fail "ffmpeg could not make the test file"
# The line of the report that names the video codec, and the status.
video() {
  local out status
  out=$("$emulator" "$cli" --check xvid.avi 2>"$scratch/err"); status=$?
  printf '%s %s' "$status" "$(grep -o 'Video Codec : .*' <<<"$out")"
}
register() { "$emulator" reg add "$drivers" /v vidc.XVID /d "$1" /f >/dev/null; }

check "no driver for XviD" "3 Video Codec : Unknown FourCC : XVID  [missing]" "$(video)"
# An uninstalled codec pack leaves its entry behind, its file gone.
register xvidplant.dll
check "an entry whose driver file is gone" "3 Video Codec : Unknown FourCC : XVID  [missing]" "$(video)"
# An entry whose driver opens counts, whatever frames it takes.
register iccvid.dll
check "an entry whose driver opens" "0 Video Codec : Unknown FourCC : XVID  [installed]" "$(video)"
"$emulator" reg delete "$drivers" /v vidc.XVID /f >/dev/null

# The codec managers cannot be loaded: nothing is said of the codecs, the
# reason is, and the status is that of a failure. (Wine's video manager needs
# the audio one: without msacm32, msvfw32 is the one that does not load.)
for manager in msvfw32 msacm32; do
  out=$(WINEDLLOVERRIDES="$manager=d" "$emulator" "$cli" --check xvid.avi 2>"$scratch/err"); status=$?
  why=$(cat "$scratch/err")
  check "$manager cannot be loaded: status and output" "1 ''" "$status '$out'"
  case "$why" in
    "vellorin-cli: --check: cannot load msvfw32.dll: "?* | "vellorin-cli: --check: cannot load msacm32.dll: "?*) echo "ok   $manager cannot be loaded: '$why'" ;;
    *) fail "$manager cannot be loaded: said '$why'" ;;
  esac
done
exit $failed
