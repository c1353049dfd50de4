# bash completion for duvaline                              -*- shell-script -*-

_duvaline() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
        -o)
            # A file to write, or - for standard output.
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
            return
            ;;
        --help | -h | --version)
            COMPREPLY=()
            return
            ;;
    esac

    # The command word: the first argument that is not an option or an
    # option's value.
    local command="" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -o | -j | --jobs) ((i++)) ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local options
        case $command in
            check) options="-j --jobs --" ;;
            gb2big | big2gb) options="-o --utf8 -j --jobs --" ;;
            *) options="-o --utf8 -j --jobs -h --help --version --" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "gb2big big2gb check" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
} && complete -o filenames -F _duvaline duvaline
