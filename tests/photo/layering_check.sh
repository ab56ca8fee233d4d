#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The photo library's layers: base < format < picture < eyes < correct < view
# < the top-level files (photo.h) < the command line (tools/redeye/). A file
# includes only files of its own layer or lower ones, and no units (a header
# with its .cpp) include each other in a circle. The library (interface/,
# remove/, ...) lies below them all. Usage: layering_check.sh SOURCE_DIR;
# says every include that points up and any circle, and fails on them.
set -eu
cd "$1"

level() {
    case "$1" in
        photo/base/*) echo 0 ;;
        photo/format/*) echo 1 ;;
        photo/picture/*) echo 2 ;;
        photo/eyes/*) echo 3 ;;
        photo/correct/*) echo 4 ;;
        photo/view/*) echo 5 ;;
        photo/*) echo 6 ;;
        tools/*) echo 7 ;;
        *) echo -1 ;;
    esac
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
status=0
for file in $(find photo tools/redeye -name '*.h' -o -name '*.cpp' 2>/dev/null | sort); do
    from=$(level "$file")
    unit=${file%.*}
    for target in $(sed -n 's/^#include "\(\(photo\|tools\)\/[^"]*\)".*/\1/p' "$file"); do
        to=$(level "$target")
        if [ "$to" -gt "$from" ]; then
            echo "$file includes $target, a higher layer" >&2
            status=1
        fi
        if [ "${target%.*}" != "$unit" ]; then
            echo "$unit ${target%.*}" >> "$edges"
        fi
    done
done
if ! tsort "$edges" > /dev/null 2> "$edges.loop"; then
    echo "units include each other in a circle:" >&2
    grep -v 'input contains a loop' "$edges.loop" | sed 's/^tsort: /  /' >&2
    status=1
fi
rm -f "$edges.loop"
exit $status
