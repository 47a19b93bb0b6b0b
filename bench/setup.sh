# What every benchmark needs before it runs; sourced by the bench scripts.
#   bench_setup "PACKAGE..." TARGET...
# Installs the project's own packages and the given Debian packages where
# they are missing, and builds the given targets in the native preset.
bench_setup() {
  local packages=$1 missing=() package sudo=""
  shift
  scripts/setup.sh
  for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  cmake --preset native >/dev/null
  cmake --build --preset native --target "$@" -j "$(nproc)" >/dev/null
}
