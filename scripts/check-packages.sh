#!/usr/bin/env bash
# Checks the release packages as a user would meet them, without installing
# anything on this machine: the Debian package is unpacked into a throw-away
# root, and its vellorin-cli, manual page and bash completion are used from
# there; lintian must have nothing to say of it; the Windows zip unpacks and
# its x64 vellorin.exe starts under Wine and shows its window; its text files
# end their lines as Windows does, and both programs link to the home page the
# packages were built for. Then the packages are built again elsewhere and
# must come out byte for byte the same.
#   [VELLORIN_HOME_PAGE=https://...] check-packages.sh
# Without a home page, the packages checked link to one of the check's own:
# they are not a release.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
failed=0
fail() { echo "FAIL $*" >&2; failed=1; }

# A release names the page it is published on: without one, nothing is built.
rm -rf build/packages
if said=$(env -u VELLORIN_HOME_PAGE scripts/package.sh 2>&1); then
  fail "package.sh built the packages without a home page"
fi
grep -q 'VELLORIN_HOME_PAGE' <<<"$said" || fail "package.sh did not say it needs a home page: $said"
[ -z "$(ls -A build/packages 2>/dev/null)" ] || fail "package.sh left packages without a home page"
echo "without a home page: nothing built"
# Its own page is written with what make files and CMake lists read
# otherwise (a query, a list separator, a fragment).
export VELLORIN_HOME_PAGE="${VELLORIN_HOME_PAGE:-https://vellorin.invalid/check-packages/?from=release;v=1#download}"
scripts/package.sh >/dev/null

deb=$(ls build/packages/vellorin-cli_*.deb)
unpacked=$(mktemp -d /tmp/vellorin-deb.XXXXXX)
zipped=$(mktemp -d /tmp/vellorin-zip.XXXXXX)
# shellcheck source=scripts/wine-window.sh
source scripts/wine-window.sh
cleanup() {
  stop_wine
  rm -rf "$unpacked" "$zipped" "${WINEPREFIX:-/nonexistent}"
}
trap cleanup EXIT

echo "lintian on $(basename "$deb"):"
report=$(lintian --info --display-info --pedantic "$deb" 2>&1 |
         grep -v '^running with root privileges' || true)
if [ -n "$report" ]; then fail "lintian:"; echo "$report" >&2; else echo "  nothing to say"; fi

# libcurl is loaded by name when a run first reads a web address: no
# library links to it, so the package must name it itself.
dpkg-deb -f "$deb" Depends | grep -qE '(^|, )libcurl4 \(>= 7\.85' ||
  fail "the package does not depend on libcurl4: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$unpacked"
cli="$unpacked/usr/bin/vellorin-cli"
echo "unpacked: $("$cli" --version)"
manual="$unpacked/usr/share/man/man1/vellorin-cli.1.gz"
page=$(MANWIDTH=80 man -l "$manual" 2>/dev/null) || fail "the manual page does not render"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$page" || fail "the manual page has no $section"
done
# Every option --help shows is in the manual.
for option in $("$cli" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u); do
  grep -qe "$option" <<<"$page" || fail "the manual page lacks $option"
done
[ "$(awk 'length > 80' <<<"$page" | wc -l)" -eq 0 ] || fail "the manual page is wider than 80 columns"
[ "$("$cli" --help | awk 'length > 80' | wc -l)" -eq 0 ] || fail "--help is wider than 80 columns"
echo "  manual page: every option of --help, within 80 columns"
# The completion, as installed, as bash runs it.
tests/completion_test.sh "$unpacked/usr/share/bash-completion/completions/vellorin-cli" >/dev/null ||
  fail "the bash completion of the package"
echo "  bash completion: options, their values and names"

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  build/packages/vellorin-*-windows.zip "$zipped"
for file in x86/vellorin.exe x64/vellorin.exe vellorin-cli.exe README.txt LICENSE.txt THIRD-PARTY.txt; do
  [ -f "$zipped/$file" ] || fail "the zip lacks $file"
done
# Notepad before Windows 10 1809 shows a file of bare LF line ends as one line.
for file in README.txt LICENSE.txt THIRD-PARTY.txt; do
  python3 - "$zipped/$file" <<'PY' || fail "the zip's $file has lines that do not end in CR LF"
import sys
text = open(sys.argv[1], "rb").read()
sys.exit(0 if text.endswith(b"\r\n") and text.count(b"\n") == text.count(b"\r\n") == text.count(b"\r") else 1)
PY
done
echo "  README.txt, LICENSE.txt, THIRD-PARTY.txt: lines end in CR LF"
# The About window's link, in both programs, and the package's home page.
for program in x86/vellorin.exe x64/vellorin.exe; do
  python3 - "$zipped/$program" "$VELLORIN_HOME_PAGE" <<'PY' || fail "$program does not link to $VELLORIN_HOME_PAGE alone"
import sys
image = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode("utf-16-le") in image and "vellorin.example".encode("utf-16-le") not in image else 1)
PY
done
[ "$(dpkg-deb -f "$deb" Homepage)" = "$VELLORIN_HOME_PAGE" ] || fail "the package's home page is not $VELLORIN_HOME_PAGE"
echo "  the home page of both programs and the package: $VELLORIN_HOME_PAGE"
# The notices against what the programs carry.
python3 tests/notices_check.py windows "$zipped/THIRD-PARTY.txt" "$zipped"/x86/vellorin.exe "$zipped"/x64/vellorin.exe \
  "$zipped/vellorin-cli.exe" || fail "the zip's notices"
python3 tests/notices_check.py debian "$unpacked/usr/share/doc/vellorin-cli/copyright" "$cli" ||
  fail "the package's copyright"
start_virtual_display
prepare_headless_prefix "$(mktemp -d /tmp/vellorin-zip-wine.XXXXXX)"
"$wine64" "$zipped/x64/vellorin.exe" &
if wait_for_window "$(main_window_title)" >/dev/null; then
  echo "the zip's x64 vellorin.exe shows its window"
else
  fail "the zip's x64 vellorin.exe showed no window"
fi
stop_wine

(cd build/packages && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the packages"
scripts/check-reproducible.sh || fail "a second build gave other bytes"
exit $failed
