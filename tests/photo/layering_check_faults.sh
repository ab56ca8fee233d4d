#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# layering_check.sh on small trees: a clean one passes; an include that points
# up, one into the command line, and two units that include each other fail.
# Usage: layering_check_faults.sh LAYERING_CHECK
set -eu
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

tree() {
    rm -rf "$root/t" && mkdir -p "$root/t/photo/base" "$root/t/photo/format" "$root/t/photo/view" "$root/t/tools/redeye"
    printf '#include "remove/redeye_remove.h"\n' > "$root/t/photo/base/a.h"
    printf '#include "photo/base/a.h"\n' > "$root/t/photo/format/b.h"
    printf '#include "photo/format/b.h"\n' > "$root/t/photo/format/b.cpp"
    printf '#include "photo/format/b.h"\n' > "$root/t/photo/view/v.h"
    printf '#include "photo/view/v.h"\n' > "$root/t/photo/photo.h"
    printf '#include "photo/photo.h"\n' > "$root/t/tools/redeye/cli.cpp"
}

expect() {  # expect pass|fail NAME
    if sh "$check" "$root/t" 2> "$root/err"; then result=pass; else result=fail; fi
    if [ "$result" != "$1" ]; then
        echo "$2: the check should $1, it did not:" >&2
        cat "$root/err" >&2
        exit 1
    fi
}

tree
expect pass "a clean tree"
tree
printf '#include "photo/view/v.h"\n' >> "$root/t/photo/format/b.h"
expect fail "a format header including the view"
tree
printf '#include "tools/redeye/cli.h"\n' >> "$root/t/photo/base/a.h"
expect fail "a base header including the command line"
tree
printf '#include "photo/format/c.h"\n' >> "$root/t/photo/format/b.cpp"
printf '#include "photo/format/b.h"\n' > "$root/t/photo/format/c.h"
expect fail "two units including each other"
