# bash completion for tessera-cli: sub-commands, their options, and XML documents.
_tessera_cli() {
    local cur prev command="" word i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            embed|extract|list|help) command=$word; break ;;
        esac
    done

    case $prev in
        -o|--output-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0 ;;
        -j|--jobs)
            COMPREPLY=($(compgen -W "0 $(nproc 2>/dev/null || echo 1)" -- "$cur"))
            return 0 ;;
    esac

    # -q, -v and --jobs may stand before or after the command's name.
    local common="-q --quiet -v --verbose -j --jobs -h --help" options
    local select="--only --exclude --any-namespace"
    case $command in
        "") options="$common --version" ;;
        embed) options="$common $select -n --dry-run" ;;
        extract) options="$common $select --keep-existing -o --output-dir -p --parents -n --dry-run" ;;
        list) options="$common $select --json" ;;
        help) COMPREPLY=($(compgen -W "embed extract list" -- "$cur")); return 0 ;;
    esac
    if [[ -z $command && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "embed extract list help" -- "$cur"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        # Documents: XML files, and folders on the way to them; one name a line, so
        # that names with spaces stay whole.
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -X '!*.[xX][mM][lL]' -- "$cur") $(compgen -d -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _tessera_cli tessera-cli
