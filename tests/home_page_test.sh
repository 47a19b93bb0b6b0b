#!/usr/bin/env bash
# The home page a release names goes unchanged into the programs' About
# window and the package's control file, or the release is not built: an
# address that the compiler, the control file or the desktop would read
# otherwise is refused by scripts/package.sh before anything is built, and by
# a build configured with it.
#   home_page_test.sh SOURCE_DIR
set -uo pipefail
root=$1 failed=0
fail() { echo "FAIL $*"; failed=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A copy of the scripts the refusal needs, so that a package.sh that goes on
# builds nothing in the source tree.
mkdir -p "$scratch/src/scripts" "$scratch/src/cmake"
cp "$root/scripts/package.sh" "$scratch/src/scripts/"
cp "$root/cmake/HomePage.cmake" "$scratch/src/cmake/" 2>/dev/null
printf '#!/bin/sh\necho BUILDING\nexit 0\n' >"$scratch/src/scripts/setup.sh"
chmod +x "$scratch/src/scripts/"*.sh
refused=(
  ""                                        # none
  "javascript:alert(1)"                     # not the web
  "file:///etc/passwd"
  "https://"                                # no host
  "https:///path"
  'https://vellorin.example/"'              # ends the C string
  'https://vellorin.example/" L"https://elsewhere.example/'
  'https://vellorin.example/\x41'           # an escape the compiler reads
  "https://vellorin.example/path\\"
  "https://vellorin.example/a b"            # a blank
  $'https://vellorin.example/\nDepends: x'  # a second line of the control file
  $'https://vellorin.example/\t'
  "https://vellörin.example/"               # an IRI, not written as an address
  "https://vellorin.example/<x>"
)
for address in "${refused[@]}"; do
  said=$(cd "$scratch/src" && VELLORIN_HOME_PAGE="$address" scripts/package.sh 2>&1); status=$?
  shown=$(printf '%q' "$address")
  if [ $status -ne 2 ] || grep -q BUILDING <<<"$said" || ! grep -q VELLORIN_HOME_PAGE <<<"$said"; then
    fail "package.sh with $shown: status $status, said: $said"
  else
    echo "ok   package.sh refuses $shown"
  fi
done
# A build configured with such an address is refused as well.
address='https://vellorin.example/" L"https://elsewhere.example/'
if said=$(cmake -S "$root" -B "$scratch/build" -DVELLORIN_TESTS=OFF -DVELLORIN_HOME_PAGE="$address" 2>&1); then
  fail "a build configured with $address"
elif ! grep -q 'VELLORIN_HOME_PAGE' <<<"$said"; then
  fail "a build configured with $address failed without saying why: $said"
else
  echo "ok   the build refuses $address"
fi
# Addresses as they are written are taken, whatever of RFC 3986 they use.
for address in "https://www.vellorin.example/" "http://vellorin.example:8080/a/b?release=1;x=%C3%A9&y=(2)#download" \
  "https://[2001:db8::1]/~vellorin/it's+more*!\$,=@"; do
  said=$(VELLORIN_HOME_PAGE="$address" cmake -P "$root/cmake/HomePage.cmake" 2>&1) || fail "$address refused: $said"
done
[ $failed -eq 0 ] && echo "ok   addresses written as RFC 3986 writes them are taken"
exit $failed
