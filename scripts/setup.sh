#!/usr/bin/env bash
# Installs what building and testing Vellorin needs, from Debian's packages.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev python3  # native build and tests
  ffmpeg                               # a peer that makes AVI files and judges what is said of them
  nlohmann-json3-dev                   # vellorin-cli's tests
  libsqlite3-dev sqlite3               # the catalog of vellorin-cli, and its shell for the manual's queries
  clang-14 libclang-rt-14-dev libfuzzer-14-dev   # sanitizers and fuzzing
  g++-mingw-w64-x86-64 g++-mingw-w64-i686        # Windows builds
  wine64 fonts-wine xvfb xauth imagemagick x11-utils xdotool   # running them, with screenshots
  man-db lintian                       # the release packages
  jq parallel curl                     # the examples of the manual and the README, run as written
  libreoffice-calc-nogui               # a spreadsheet reads the CSV back (80 MB to fetch, 265 MB installed)
  libcurl4-openssl-dev libexpat1-dev   # heads read from web servers and object stores, their listings
  nginx-light openssl                  # a real web server for those tests, with a certificate of the test's own
  python3-botocore                     # a peer that signs as S3 does: the S3 test server's signature check
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# The S3-compatible server the tests start (npm's s3rver, at the version its
# lock names), into a folder git ignores; again only when the lock changed.
s3rver="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/web/s3rver"
if ! cmp -s "$s3rver/package-lock.json" "$s3rver/node_modules/.installed-lock.json"; then
  echo "setup: installing s3rver for the tests (npm ci)" >&2
  (cd "$s3rver" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$s3rver/package-lock.json" "$s3rver/node_modules/.installed-lock.json"
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
