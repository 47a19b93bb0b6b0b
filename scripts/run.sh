#!/usr/bin/env bash
# The main job: builds what is missing and analyses AVI files with
# vellorin-cli; without an argument it analyses a sample AVI it makes itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  scripts/setup.sh
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$(nproc)" >/dev/null
)
if [ $# -eq 0 ]; then
  "$root/build/native/vellorin-samples" "$root/build/samples"
  set -- "$root/build/samples/divx-mp3.avi"
fi
exec "$root/build/native/vellorin-cli" "$@"
