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

# Puts a table into docs/benchmarks.md as the section under HEADING, in
# place of the one there, else at the end.
#   bench_section "## HEADING" TABLE_FILE
bench_section() {
  python3 - "$1" "$2" docs/benchmarks.md <<'PY'
import sys
heading, table, page = sys.argv[1:]
text = open(page).read()
section = heading + "\n\n" + open(table).read()
if heading in text:
    start = text.index(heading)
    end = text.find("\n## ", start + len(heading))
    text = text[:start] + section + (text[end:] if end >= 0 else "")
else:
    text = text.rstrip("\n") + "\n\n" + section
open(page, "w").write(text)
PY
}
