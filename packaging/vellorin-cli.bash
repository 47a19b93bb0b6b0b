# bash completion for vellorin-cli: its options, and files and folders.
_vellorin_cli() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -j | --jobs | --reads)
            COMPREPLY=($(compgen -W "1 2 4 8 16 32 64" -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--json --summary --streams --check --installed -r --recursive
            --all-files -j --jobs --reads -h --help -V --version --" -- "$cur"))
        return
    fi
    # Files and folders: AVI files are what it reads, any file is allowed.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _vellorin_cli vellorin-cli
