# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Bash completion for redeye: its commands, each command's options, the values
# of the options that take a fixed set, and files or folders elsewhere.
# Installed as share/bash-completion/completions/redeye.

_redeye()
{
    local cur prev words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD

    local global="-h --help --version -q --quiet -v --verbose"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        fix | detect | review | demo)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    --log-level)
        mapfile -t COMPREPLY < <(compgen -W "debug info warn error none" -- "$cur")
        return
        ;;
    --quality | -j | --jobs | --max-memory | --nv12 | --eye)
        return # a value of the user's own
        ;;
    --eyes | --calib | --landmarks | --report)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    -o | --output | --side-by-side)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    esac

    local options
    case $command in
    "")
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$global" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "fix detect review demo" -- "$cur")
        fi
        return
        ;;
    fix)
        options="-o --output -r --recursive -n --dry-run --keep-time --eyes --eye --detect --landmarks --calib
                 --debug-overlay --log-level --side-by-side --quality --reencode --library --natural --nv12
                 -j --jobs --max-memory --force --report"
        ;;
    detect)
        options="-o --output -r --recursive --landmarks --nv12 -j --jobs --max-memory --force --report"
        ;;
    review)
        options="-o --output -j --jobs --force"
        ;;
    demo)
        options="--log-level"
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options $global" -- "$cur")
    elif [[ $command == demo ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _redeye redeye
