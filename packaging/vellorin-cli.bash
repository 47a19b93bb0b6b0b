# bash completion for vellorin-cli: its options and their values, then files
# and folders. A name with blanks or line ends in it stays one word.

# The names that begin with $1, hidden ones too, each one word whatever it
# holds (compgen gives them a line each). A start with ~ is left to compgen.
_vellorin_cli_names() {
    compopt -o filenames 2>/dev/null
    if [[ $1 == \~* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$1")
        return
    fi
    # The user's glob options are put back after; failglob would end the
    # function at a start nothing matches, before they were.
    local options
    options=$(shopt -p nullglob dotglob failglob)
    shopt -s nullglob dotglob
    shopt -u failglob
    COMPREPLY=("$1"*)
    eval "$options"
}

_vellorin_cli() {
    local cur prev word i installed=
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    # After "--" every word is a name.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- ]]; then
            _vellorin_cli_names "$cur"
            return
        fi
        # --installed, or a start of it, asks for the lists alone.
        [[ ${#word} -ge 3 && --installed == "$word"* ]] && installed=1
    done
    if [[ $installed ]]; then
        [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--json --csv -q --quiet" -- "$cur")
        return
    fi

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
        --format)
            mapfile -t COMPREPLY < <(compgen -W "text json csv compact flat" -- "$value")
            return
            ;;
        --bom)
            if [[ $cur == --bom=* || $prev == = ]]; then
                mapfile -t COMPREPLY < <(compgen -W "yes no" -- "$value")
                return
            fi
            ;;
        --fields | --ext)
            return
            ;;
        --connect-timeout | --max-time)
            return
            ;;
        --files-from | --catalog | --cacert)
            _vellorin_cli_names "$value"
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--format --json --csv --fields --bom --bom=no --streams --summary --summary=format
            --installed -r --recursive --all-files --ext --files-from -0 --null --catalog -q --quiet -j --jobs --reads -h --help
            --connect-timeout --max-time --cacert -V --version --" -- "$cur")
        return
    fi
    # Files and folders: AVI files are what it reads, any file is allowed.
    _vellorin_cli_names "$cur"
}
complete -F _vellorin_cli vellorin-cli
