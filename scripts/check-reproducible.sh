#!/usr/bin/env bash
# Builds the release packages a second time, from a copy of this tree in
# another folder and at another time, and compares them byte for byte with
# those in build/packages/ (scripts/package.sh makes them first when they are
# missing). The copy is the tree as git sees it: the committed files and the
# working changes, new files included. The home page is the caller's:
#   VELLORIN_HOME_PAGE=https://... scripts/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -f build/packages/SHA256SUMS ] || scripts/package.sh >/dev/null

again=$(mktemp -d /tmp/vellorin-again.XXXXXX)
trap 'rm -rf "$again"' EXIT
copy="$again/elsewhere/vellorin"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$copy"
cp -r .git "$copy/.git"   # the commit's date is what the packages carry
sleep 1                   # and another time of day
(cd "$copy" && scripts/package.sh >/dev/null)

status=0
for package in build/packages/*.zip build/packages/*.deb; do
  name=$(basename "$package")
  if cmp -s "$package" "$copy/build/packages/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT: $name (built in $root and in $copy)" >&2
    status=1
  fi
done
cmp -s build/packages/SHA256SUMS "$copy/build/packages/SHA256SUMS" || status=1
exit $status
