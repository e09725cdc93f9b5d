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
    # One name a line, so that names with spaces stay whole.
    local IFS=$'\n'

    # bash splits --output-dir=DIR at the '=': the option is then two words back, and
    # the '=' itself is the word before the folder (or the word being completed).
    local option=$prev
    if [[ $cur == = ]]; then
        option=$prev cur=""
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $option in
        -o|--output-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0 ;;
        --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        -j|--jobs)
            COMPREPLY=($(compgen -W "0 $(nproc 2>/dev/null || echo 1)" -- "$cur"))
            return 0 ;;
    esac

    # -q, -v, --jobs and --progress may stand before or after the command's name.
    local common=$'-q\n--quiet\n-v\n--verbose\n-j\n--jobs\n--progress\n--no-progress\n-h\n--help' options
    local select=$'--only\n--exclude\n--any-namespace'
    case $command in
        "") options=$common$'\n--version' ;;
        embed) options=$common$'\n'$select$'\n-n\n--dry-run\n--output' ;;
        extract) options=$common$'\n'$select$'\n--keep-existing\n-o\n--output-dir\n-p\n--parents\n-n\n--dry-run' ;;
        list) options=$common$'\n'$select$'\n--json' ;;
        help) COMPREPLY=($(compgen -W $'embed\nextract\nlist' -- "$cur")); return 0 ;;
    esac
    if [[ -z $command && $cur != -* ]]; then
        COMPREPLY=($(compgen -W $'embed\nextract\nlist\nhelp' -- "$cur"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        # Documents: XML files first, with the folders on the way to them; where no XML
        # file fits what is typed, a document of any other name.
        local xml
        xml=$(compgen -f -X '!*.[xX][mM][lL]' -- "$cur")
        if [[ -n $xml ]]; then
            COMPREPLY=($xml $(compgen -d -- "$cur"))
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
    fi
    return 0
}
complete -o filenames -F _tessera_cli tessera-cli
