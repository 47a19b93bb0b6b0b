# bash completion for vellorin-cli: its options and their values, then files
# and folders. A name with blanks in it stays one word.
_vellorin_cli() {
    local cur prev word i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    # After "--" every word is a name.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
        fi
    done

    # The value of an option, given after it or after "=".
    local option=$prev value=$cur
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $option in
        -j | --jobs | --reads)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16 32 64 128 256" -- "$value")
            return
            ;;
        --summary)
            if [[ $cur == --summary=* || $prev == = ]]; then
                mapfile -t COMPREPLY < <(compgen -W "code format" -- "$value")
                return
            fi
            ;;
        --files-from | --catalog)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$value")
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--json --csv --streams --summary --summary=format --installed
            -r --recursive --all-files --files-from -0 --null --catalog -q --quiet -j --jobs --reads -h --help
            -V --version --" -- "$cur")
        return
    fi
    # Files and folders: AVI files are what it reads, any file is allowed.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _vellorin_cli vellorin-cli
