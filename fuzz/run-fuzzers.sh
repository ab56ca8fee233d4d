#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Runs every fuzz target of the fuzz preset (build/fuzz, or $FUZZ_BUILD_DIR)
# for FUZZ_SECONDS seconds each (default 60), starting from a copy of its seed
# corpus fuzz/corpus/<target>/ and its regression inputs tests/regress/<target>/.
# FUZZ_WORKERS=N (default 1) fuzzes each target in N processes at once.
# Any crash, sanitizer report, leak, input slower than a second (-timeout=1:
# so slow inputs are found, as well as crashes) or input above 2 GiB of memory
# fails the run; picture_fuzzer takes inputs of up to 256 kB; libFuzzer writes the input that showed it into
# the working directory (crash-*, leak-*, timeout-*, oom-*).
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-1}
targets="api_fuzzer calib_fuzzer eyes_fuzzer picture_fuzzer"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks inside linked libraries (x265), not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in $targets; do
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$binary is missing: build the fuzz preset first (./build.sh fuzz)" >&2
        exit 1
    fi
    corpus="$work/$target"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    if [ -d tests/regress/"$target" ]; then
        cp tests/regress/"$target"/* "$corpus"/
    fi
    if [ "$target" = picture_fuzzer ] && [ -d "$build/fuzz/heif_seeds" ]; then
        cp "$build/fuzz/heif_seeds"/* "$corpus"/  # made at build time (make_heif_seeds.sh)
    fi
    set -- -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1
    if [ "$target" = picture_fuzzer ]; then
        # Files of many scans, or large pictures in few bytes, take more than
        # libFuzzer's default 4 kB: 256 kB holds thousands of scans.
        set -- "$@" -max_len=262144
    fi
    if [ -f fuzz/"$target".dict ]; then
        set -- "$@" -dict=fuzz/"$target".dict
    fi
    if [ "$workers" -gt 1 ]; then
        set -- "$@" -fork="$workers"
    fi
    echo "== $target: $seconds s, $workers worker(s)"
    if ! "$binary" "$@" "$corpus" > "$work/$target.log" 2>&1; then
        status=1
        echo "$target FAILED:" >&2
        tail -n 60 "$work/$target.log" >&2
        continue
    fi
    stats='^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::slowest_unit_time_sec|stat::peak_rss_mb)'
    grep -E "$stats|^#[0-9]+.*(DONE|cov:)" "$work/$target.log" | tail -n 5
done
exit $status
