#!/usr/bin/env bash
# Pictures of both windows for the README, taken on a virtual display:
# docs/images/main-window.png (a sample AVI analysed) and about-window.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  scripts/setup.sh
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target vellorin -j "$(nproc)" >/dev/null
  cmake --preset native >/dev/null
  cmake --build --preset native --target vellorin-samples -j "$(nproc)" >/dev/null
  build/native/vellorin-samples build/samples >/dev/null
)
# shellcheck source=scripts/wine-window.sh
source "$root/scripts/wine-window.sh"
trap stop_wine EXIT
start_virtual_display
prepare_headless_prefix "$root/build/wine-headless"
mkdir -p "$root/docs/images"

# A few codec drivers registered, as on a machine with codecs installed, and
# a film in a neutral folder.
drivers='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
descriptions='HKLM\Software\Microsoft\Windows NT\CurrentVersion\drivers.desc'
register() { "$wine64" reg add "$1" /v "$2" /d "$3" /f >/dev/null 2>&1; }
register "$drivers" msacm.imaadpcm imaadp32.acm
register "$drivers" msacm.l3acm l3codeca.acm
register "$drivers" msacm.msadpcm msadp32.acm
register "$drivers" vidc.cvid iccvid.dll
register "$drivers" vidc.mrle msrle32.dll
register "$drivers" vidc.msvc msvidc32.dll
register "$descriptions" imaadp32.acm "IMA ADPCM Audio Codec"
register "$descriptions" l3codeca.acm "MPEG Layer-3 Codec"
register "$descriptions" msadp32.acm "Microsoft ADPCM Audio Codec"
register "$descriptions" iccvid.dll "Cinepak Codec by Radius"
register "$descriptions" msrle32.dll "Microsoft RLE"
register "$descriptions" msvidc32.dll "Microsoft Video 1"
ini="$WINEPREFIX/drive_c/windows/system.ini"
if ! grep -q '^VIDC.XVID=' "$ini"; then
  sed -i 's/^\[drivers32\]\r\?$/&\nVIDC.XVID=xvidvfw.dll\nMSACM.AC3=ac3acm.acm/' "$ini"
fi
mkdir -p "$WINEPREFIX/drive_c/Videos"
cp "$root/build/samples/divx-mp3.avi" "$WINEPREFIX/drive_c/Videos/holiday.avi"

"$wine64" "$root/build/win64/vellorin.exe" 'C:\Videos\holiday.avi' &
main="$(wait_for_window "$(main_window_title)")"
photograph "$main" "$root/docs/images/main-window.png"

click_control "$main" src/app/form1.cpp kCommand3  # About
about="$(wait_for_window "About")"
photograph "$about" "$root/docs/images/about-window.png"
echo "Saved docs/images/main-window.png and docs/images/about-window.png"
