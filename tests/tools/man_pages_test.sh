#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The man pages of redeye: each renders with man, and each command's page
# names every long option the binary's --help lists.
# usage: man_pages_test.sh MAN_DIR REDEYE [EMULATOR...]
set -eu
man_dir=$1
shift
for command in "" fix detect review demo; do
    page=$man_dir/redeye${command:+-$command}.1
    [ -s "$page" ] || { echo "man: no page $page" >&2; exit 1; }
    text=$(MANWIDTH=100 man -l "$page" 2>&1) || { echo "man: $page does not render: $text" >&2; exit 1; }
    for option in $("$@" $command --help | grep -E '^ +-' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        [ "$option" = --help ] && [ -n "$command" ] && continue
        printf '%s\n' "$text" | grep -q -- "$option\\b" || { echo "man: $page does not name $option" >&2; exit 1; }
    done
done
