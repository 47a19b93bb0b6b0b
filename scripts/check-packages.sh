#!/usr/bin/env bash
# Checks the release packages as a user would meet them: the Debian package
# installs, and its vellorin-cli answers --version and has its man page; the
# Windows zip unpacks and its x64 vellorin.exe starts under Wine and shows
# its window. The package is removed again afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/package.sh >/dev/null
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

deb=$(ls build/packages/vellorin-cli_*.deb)
$sudo dpkg -i "$deb" >/dev/null
trap '$sudo dpkg -r vellorin-cli >/dev/null 2>&1 || true' EXIT
echo "installed: $(/usr/bin/vellorin-cli --version)"
echo "man page: $(man -w vellorin-cli)"
man -P cat vellorin-cli 2>/dev/null | grep -q -- '--jobs' || { echo "the man page lacks the options" >&2; exit 1; }

unpacked=$(mktemp -d /tmp/vellorin-zip.XXXXXX)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  build/packages/vellorin-*-windows.zip "$unpacked"
for file in x86/vellorin.exe x64/vellorin.exe vellorin-cli.exe README.md LICENSE; do
  [ -f "$unpacked/$file" ] || { echo "the zip lacks $file" >&2; exit 1; }
done
# shellcheck source=scripts/wine-window.sh
source scripts/wine-window.sh
cleanup() {
  stop_wine
  rm -rf "$unpacked" "$WINEPREFIX"
  $sudo dpkg -r vellorin-cli >/dev/null 2>&1 || true
}
trap cleanup EXIT
start_virtual_display
prepare_headless_prefix "$(mktemp -d /tmp/vellorin-zip-wine.XXXXXX)"
"$wine64" "$unpacked/x64/vellorin.exe" &
if ! wait_for_window "Vellorin v1.5  -- by Tarnwick" >/dev/null; then
  echo "the zip's x64 vellorin.exe showed no window" >&2
  exit 1
fi
echo "the zip's x64 vellorin.exe shows its window"
