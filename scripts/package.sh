#!/usr/bin/env bash
# Makes the release packages in build/packages/, the same bytes from the same
# commit wherever and whenever they are built:
#   vellorin-VERSION-windows.zip   x86/vellorin.exe, x64/vellorin.exe, vellorin-cli.exe
#                                  (Windows, x64), README.txt, LICENSE.txt and
#                                  THIRD-PARTY.txt (what the programs carry of others'),
#                                  their lines ended in CR LF
#   vellorin-cli_VERSION_ARCH.deb  vellorin-cli, its manual page, bash completion,
#                                  changelog and copyright
#   SHA256SUMS                     the checksums of the two
# Every date is the commit's (SOURCE_DATE_EPOCH, unless set); build paths are
# mapped out of the binaries; archive entries have a fixed order, time, owner
# and mode.
#   VELLORIN_HOME_PAGE=https://... scripts/package.sh
# The home page is where the release is published: the About window links to
# it and the Debian package names it. Without one, nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
home_page="${VELLORIN_HOME_PAGE:-}"
# The address goes unchanged into the programs and the control file, or
# nothing is built (cmake/HomePage.cmake says what it takes).
if ! why=$(VELLORIN_HOME_PAGE="$home_page" cmake -P cmake/HomePage.cmake 2>&1); then
  echo "package.sh: a release needs the address of the page it is published on:" >&2
  echo "  VELLORIN_HOME_PAGE=https://... scripts/package.sh" >&2
  printf '%s\n' "${why%%$'\n'*}" >&2
  exit 2
fi
scripts/setup.sh
jobs=$(nproc)
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
export TZ=UTC LC_ALL=C.UTF-8
umask 022
version=$(sed -n 's/^project(vellorin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)

for preset in win32 win64; do
  cmake --preset "$preset" -DVELLORIN_HOME_PAGE="$home_page" >/dev/null
  cmake --build --preset "$preset" --target vellorin vellorin-cli -j "$jobs" >/dev/null
done

# vellorin-cli for Debian, with Debian's hardening flags (fortify, stack
# protector, relro and bindnow; PIE is the compiler's default there).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=None -DVELLORIN_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build/package --target vellorin-cli -j "$jobs" >/dev/null

mkdir -p build/packages
rm -f build/packages/*.zip build/packages/*.deb build/packages/SHA256SUMS

# The Debian package, staged as it will be installed.
# Debian's tools work in a source tree's layout: the stage is debian/PACKAGE.
tree=build/package/tree
stage=$tree/debian/vellorin-cli
rm -rf "$tree" && mkdir -p "$tree/debian"
cp packaging/control packaging/changelog "$tree/debian/"
doc=$stage/usr/share/doc/vellorin-cli
install -D -m 755 build/package/vellorin-cli "$stage/usr/bin/vellorin-cli"
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/vellorin-cli"
install -d "$stage/usr/share/man/man1" "$doc" "$stage/usr/share/bash-completion/completions"
gzip -9n <build/package/vellorin-cli.1 >"$stage/usr/share/man/man1/vellorin-cli.1.gz"
gzip -9n <packaging/changelog >"$doc/changelog.gz"
install -m 644 packaging/copyright "$doc/copyright"
install -m 644 packaging/vellorin-cli.bash "$stage/usr/share/bash-completion/completions/vellorin-cli"
install -d "$stage/DEBIAN"
# Debian's tools write the control file: dpkg-shlibdeps finds what the
# binary's libraries need of their packages, dpkg-gencontrol takes the
# package's stanza of packaging/control, the version from the changelog and
# the installed size from the stage.
(
  cd "$tree"
  dpkg-shlibdeps -Tdebian/substvars debian/vellorin-cli/usr/bin/vellorin-cli
  dpkg-gencontrol -pvellorin-cli -Tdebian/substvars -Pdebian/vellorin-cli -DHomepage="$home_page"
)
(cd "$stage" && find usr -type f | sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb="build/packages/vellorin-cli_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

# The Windows zip: its README is plain text, with nothing it links to missing;
# the text files are named and ended as Windows programs expect (Notepad
# before Windows 10 shows bare LF line ends as one line).
zip="build/packages/vellorin-$version-windows.zip"
python3 - "$zip" "$SOURCE_DATE_EPOCH" <<'PY'
import sys, time, zipfile
path, epoch = sys.argv[1], int(sys.argv[2])
when = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
entries = [
    ("x86/vellorin.exe", "build/win32/vellorin.exe", 0o755),
    ("x64/vellorin.exe", "build/win64/vellorin.exe", 0o755),
    ("vellorin-cli.exe", "build/win64/vellorin-cli.exe", 0o755),
    ("README.txt", "packaging/README.txt", 0o644),
    ("LICENSE.txt", "LICENSE", 0o644),
    ("THIRD-PARTY.txt", "packaging/THIRD-PARTY.txt", 0o644),
]
with zipfile.ZipFile(path, "w") as z:
    for name, source, mode in entries:
        info = zipfile.ZipInfo(name, when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the mode below is read
        info.external_attr = (0o100000 | mode) << 16
        with open(source, "rb") as f:
            data = f.read()
        if name.endswith(".txt"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        z.writestr(info, data, compresslevel=9)
PY

(cd build/packages && sha256sum -- *.zip *.deb >SHA256SUMS)
ls -1 build/packages/*.zip build/packages/*.deb build/packages/SHA256SUMS
