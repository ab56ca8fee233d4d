#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The shell completions of redeye: bash's, sourced and driven through
# COMP_WORDS as bash does on Tab, and zsh's, found by compinit; both offer
# every long option the binary's --help lists.
# usage: completion_test.sh BASH_COMPLETION ZSH_COMPLETION REDEYE [EMULATOR...]
set -eu
bash_completion=$1 zsh_completion=$2
shift 2
# The remaining words run the binary ("$@": the emulator, if any, and the binary).

fail() {
    echo "completion: $*" >&2
    exit 1
}

# The long options of a command's --help ("" for redeye's own), one a line.
long_options() {
    "$@" --help | grep -E '^ +-' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

# What bash offers for the words given, the last one being completed.
offered() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _redeye
             printf "%s\n" "${COMPREPLY[@]}"' sh "$bash_completion" "$@" 2>/dev/null | sort
}

bash -c '. "$1"; complete -p redeye' sh "$bash_completion" | grep -q -- '-F _redeye redeye$' ||
    fail "bash: complete -p redeye does not name _redeye"

# name | words | what must be offered (one a line, exactly)
check() {
    expected=$(printf '%s\n' "$2" | tr ' ' '\n' | sort)
    shift 2
    got=$(offered "$@")
    [ "$got" = "$expected" ] || fail "bash: redeye ${*#redeye}: offered '$(echo $got)', not '$(echo $expected)'"
}
check commands "demo detect fix review" redeye ""
check "fix's --d options" "--debug-overlay --detect --dry-run" redeye fix --d
check "a global option before the command" "--keep-time" redeye -q fix --k
check "log levels" "debug error info none warn" redeye fix --log-level ""
check "demo's options" "--help --log-level --quiet --verbose --version" redeye demo --
check "no values for a quality" "" redeye fix --quality ""

# Every long option of each command is offered, and named in the zsh file.
for command in "" fix detect review demo; do
    got=$(offered redeye $command --)
    for option in $(long_options "$@" $command); do
        printf '%s\n' "$got" | grep -qx -- "$option" || fail "bash: redeye $command: $option is not offered"
        grep -q -- "$option\\b" "$zsh_completion" || fail "zsh: redeye $command: $option is not in $zsh_completion"
    done
done

# zsh: compinit takes the file for redeye, and it loads.
if command -v zsh >/dev/null 2>&1; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    cp "$zsh_completion" "$dir/_redeye"
    zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -d "$1/.zcompdump";
               [[ $_comps[redeye] == _redeye ]] && autoload +X _redeye' zsh "$dir" ||
        fail "zsh: compinit does not take _redeye for redeye"
fi
