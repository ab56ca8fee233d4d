#!/bin/sh
# Checks that each source of the tool, the photo library, the tests, the
# fuzzers, the benchmarks, the examples and the scripts names its licence
# (SPDX-License-Identifier: Apache-2.0) in its first lines; with --add, adds
# the two lines to those without. The library's folders are left alone: their
# log lines hold source line numbers, so REUSE.toml covers them instead.
# usage: scripts/spdx-check.sh [--add] [SOURCE_DIR]
set -eu
add=0
if [ "${1:-}" = --add ]; then
    add=1
    shift
fi
root=${1:-$(dirname "$0")/..}
cd "$root"
copyright="SPDX-FileCopyrightText: 2026-2027 The redeye project authors"
licence="SPDX-License-Identifier: Apache-2.0"

# Every file of the tree: git's list in a checkout (new files too), else all
# files but the build trees (a Debian build's obj-*/ inside the tree).
files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard | sed 's|^|./|'
    else
        find . \( -path ./build -o -path ./out -o -path './obj-*' -o -path ./.git \) -prune -o -type f -print
    fi
}

# The sources and scripts among them, outside the library's folders and the data.
sources() {
    files | while read -r f; do
        case $f in
        ./interface/* | ./remove/* | ./detect/* | ./region/* | ./calibration/* | ./log/* | ./platform/* | \
            ./base/* | ./reference/* | ./debian/* | ./tests/data/* | ./tests/regress/* | ./fuzz/corpus/*) ;;
        *.cpp | *.h | *.c | *.py | *.sh | *.bash | *.cmake | */CMakeLists.txt | ./CMakeLists.txt | */_redeye | \
            ./.ci/run)
            [ -f "$f" ] && echo "$f" ;;
        esac
    done | sort
}

# The two lines as the file's language comments them, after a first line
# that must stay first (#!, #compdef).
add_lines() {
    case $1 in
    *.cpp | *.h) open="// " close="" ;;
    *.c) open="/* " close=" */" ;;
    *) open="# " close="" ;;
    esac
    tmp=$1.spdx-tmp
    case $(head -n 1 "$1") in
    '#!'* | '#compdef'*)
        { head -n 1 "$1"; printf '%s%s%s\n%s%s%s\n' "$open" "$copyright" "$close" "$open" "$licence" "$close";
          tail -n +2 "$1"; } >"$tmp" ;;
    *)
        { printf '%s%s%s\n%s%s%s\n' "$open" "$copyright" "$close" "$open" "$licence" "$close"; cat "$1"; } >"$tmp" ;;
    esac
    chmod --reference="$1" "$tmp"
    mv "$tmp" "$1"
}

missing=0
for f in $(sources); do
    head -n 4 "$f" | grep -q "$licence" && continue
    if [ "$add" = 1 ]; then
        add_lines "$f"
        echo "added: $f"
    else
        echo "no '$licence' in the first lines of $f" >&2
        missing=$((missing + 1))
    fi
done
if [ "$missing" -gt 0 ]; then
    echo "$missing files without the licence line: scripts/spdx-check.sh --add adds it" >&2
    exit 1
fi
