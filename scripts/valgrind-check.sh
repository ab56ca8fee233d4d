#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Runs the end-to-end tests and the C link test under valgrind's memcheck, from
# the default build (build/default, or the build directory given as $1). Any
# memory error, and any definite or indirect leak, fails the run.
# Needs valgrind (scripts/install-deps.sh installs it) and a built default preset.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}

if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind is not installed: run scripts/install-deps.sh" >&2
    exit 1
fi
for program in "$build/tests/redeye_tests" "$build/tests/c_link"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: build the default preset first (./build.sh test)" >&2
        exit 1
    fi
done

# GoogleTest names the cases of parameterised suites by printing the bytes of
# parameter records that have no printer, padding included; that happens at
# start-up, for every suite, whatever the filter. Only that printing is
# suppressed.
suppressions=$(mktemp)
trap 'rm -f "$suppressions"' EXIT
cat > "$suppressions" <<'SUPP'
{
   gtest-prints-parameter-padding-value
   Memcheck:Value8
   ...
   fun:*PrintBytesInObjectTo*
}
{
   gtest-prints-parameter-padding-cond
   Memcheck:Cond
   ...
   fun:*PrintBytesInObjectTo*
}
SUPP

memcheck() {
    valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --suppressions="$suppressions" "$@"
}

memcheck "$build/tests/redeye_tests" --gtest_filter='EndToEnd*'
memcheck "$build/tests/c_link" calibration/redeye_calib_default.xml
echo "valgrind: end-to-end tests and C link test clean"
