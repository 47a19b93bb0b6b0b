#!/usr/bin/env bash
# The bash completion of vellorin-cli, as bash runs it: each case sets the
# words on the command line and the word being completed, and compares the
# words offered.
#
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
scratch=$(mktemp -d /tmp/vellorin-completion.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir "my folder"
touch "my clip.avi" "my other clip.avi" list.txt $'new\nline.avi' .hidden.avi
failed=0

# offered WORD... -- what the last word completes to, one a line, sorted.
offered() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             _vellorin_cli; printf "%s\n" "${COMPREPLY[@]}" | sort' completion "$completion" vellorin-cli "$@"
}

# Each word offered written as bash would read it back (%q), one a line.
offered_quoted() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             _vellorin_cli; printf "%q\n" "${COMPREPLY[@]}" | sort' completion "$completion" vellorin-cli "$@"
}

expect() {  # what; the expected words, one a line; the command line
    local what=$1 expected=$2 got
    shift 2
    got=$(offered "$@")
    if [ "$got" = "$expected" ]; then
        echo "ok   $what"
    else
        echo "FAIL $what: offered [$(echo "$got" | paste -sd '|')], not [$(echo "$expected" | paste -sd '|')]"
        failed=1
    fi
}

expect "a name with blanks stays one word" $'my clip.avi\nmy folder\nmy other clip.avi' "my"
expect "options by their start" $'--summary\n--summary=format' "--su"
expect "the values of --jobs after =" $'1\n128\n16' "--jobs=1"
expect "the values of -j after it" $'2\n256' -j 2
expect "the values of --reads as bash splits at =" $'64' --reads = 6
expect "the ways of --summary" "format" "--summary=f"
expect "the formats by their start" $'compact\ncsv' --format c
expect "files for --files-from" "list.txt" --files-from li
expect "no options after --" "" -- --js
expect "names after --" $'my clip.avi\nmy folder\nmy other clip.avi' -- my
expect "only this platform's options" "" "--che"
got=$(offered_quoted "new")
if [ "$got" = "\$'new\\nline.avi'" ]; then
    echo "ok   a name with a line end stays one word"
else
    echo "FAIL a name with a line end stays one word: offered [$(echo "$got" | paste -sd '|')]"
    failed=1
fi
got=$(offered_quoted -- new)
[ "$got" = "\$'new\\nline.avi'" ] && echo "ok   and so after --" || { echo "FAIL and so after --: [$got]"; failed=1; }
expect "hidden names when asked for" ".hidden.avi" ".h"
expect "after --installed only what goes with it" $'--csv\n--json\n--quiet' --installed --
expect "after its start too" "--quiet" --inst --q
expect "and no names after it" "" --installed my
expect "--installed itself among the rest" $'--installed' --inst
# A user's failglob: a start nothing matches offers nothing, says nothing, and
# the shell's own glob options are as they were after the completion.
got=$(bash -c 'source "$1"; shopt -s failglob; COMP_WORDS=(vellorin-cli zzq); COMP_CWORD=1
               _vellorin_cli; echo "offered ${#COMPREPLY[@]}"; shopt -p failglob nullglob dotglob' \
          completion "$completion" 2>&1)
want=$'offered 0\nshopt -s failglob\nshopt -u nullglob\nshopt -u dotglob'
if [ "$got" = "$want" ]; then
    echo "ok   a shell with failglob keeps its options"
else
    echo "FAIL a shell with failglob keeps its options: [$(echo "$got" | paste -sd '|')]"
    failed=1
fi
exit $failed
