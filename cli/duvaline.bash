# bash completion for duvaline                              -*- shell-script -*-

_duvaline() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --name=VALUE at the =: complete VALUE as after --name.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    case $prev in
        -o | --output)
            # A file to write, or - for standard output.
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
            return
            ;;
        --from | -f | --to | -t)
            COMPREPLY=($(compgen -W "gb2312 gbk gb18030 big5 big5-hkscs utf-8 utf-16 utf-16le utf-16be" -- "$cur"))
            return
            ;;
        --missing)
            COMPREPLY=($(compgen -W "spaces mark keep" -- "$cur"))
            return
            ;;
        --vocabulary)
            # The regions the command takes: big2gb the mainland's, gb2big the others.
            local regions="tw hk"
            [[ " ${COMP_WORDS[*]} " == *" big2gb "* ]] && regions=cn
            COMPREPLY=($(compgen -W "$regions" -- "$cur"))
            return
            ;;
        --help | -h | --version | --list | -l)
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
            -o | --output | -j | --jobs | --from | -f | --to | -t | --missing | --vocabulary)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
                ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local options
        local conversion="-o --output -f --from -t --to --utf8 --by-character --missing --vocabulary --strict --force"
        conversion+=" -j --jobs --"
        case $command in
            check) options="-j --jobs --" ;;
            detect) options="--" ;;
            gb2big | big2gb) options=$conversion ;;
            *) options="$conversion -l --list -h --help --version" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "gb2big big2gb check detect" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
} && complete -o filenames -F _duvaline duvaline
