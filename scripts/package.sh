#!/usr/bin/env bash
# Makes the release packages in build/packages/:
#   vellorin-VERSION-windows.zip   x86/vellorin.exe, x64/vellorin.exe, vellorin-cli.exe
#                                  (Windows, x64), README.md and LICENSE
#   vellorin-cli_VERSION_ARCH.deb  vellorin-cli with its man page, README and licence
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target vellorin vellorin-cli -j "$jobs" >/dev/null
done
cmake --preset native >/dev/null
cmake --build --preset native --target vellorin-cli manpage -j "$jobs" >/dev/null

version=$(sed -n 's/^project(vellorin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p build/packages
rm -f build/packages/*.zip build/packages/*.deb
(cd build/native && cpack -G DEB >/dev/null)

zip="build/packages/vellorin-$version-windows.zip"
python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.write("build/win32/vellorin.exe", "x86/vellorin.exe")
    z.write("build/win64/vellorin.exe", "x64/vellorin.exe")
    z.write("build/win64/vellorin-cli.exe", "vellorin-cli.exe")
    z.write("README.md", "README.md")
    z.write("LICENSE", "LICENSE")
PY
ls -1 build/packages/*.zip build/packages/*.deb
