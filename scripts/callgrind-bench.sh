#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Instruction counts of the benchmark scenes under callgrind: deterministic,
# unlike the timings of bench/redeye_bench, so that two builds can be compared
# exactly. For every scene: instructions per eye and per patch pixel of one
# ProcessRedeyeRemove call (only the call is counted: --toggle-collect); for
# the 96 x 48 and 256 x 256 red eyes also per piece of one eye (the inclusive
# cost of each stage's function).
#
#   scripts/callgrind-bench.sh [build-dir [runs]]
#
# build-dir defaults to build/bench (cmake --preset bench; built here when the
# driver is missing); runs (default 10) is how often each scene is processed.
# Needs valgrind (callgrind_annotate for the per-piece counts).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-10}
driver=$build/bench/redeye_callgrind_driver

if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind is not installed (apt-get install valgrind)" >&2
    exit 1
fi
if [ ! -x "$driver" ]; then
    if [ "$build" = build/bench ]; then
        cmake --preset bench >/dev/null
        cmake --build --preset bench --target redeye_callgrind_driver -j "$(nproc 2>/dev/null || echo 2)"
    else
        echo "no driver at $driver (configure with -DREDEYE_BUILD_BENCH=ON)" >&2
        exit 1
    fi
fi

# Setup (drawing the frames) runs without instrumentation when the driver
# was built with valgrind's client requests.
instr=""
if [ "$("$driver" --client-requests)" = 1 ]; then
    instr="--instr-atstart=no"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# callgrind FILE MODE SCENE TOGGLE: runs the driver; prints "total eyes patch_px".
callgrind() {
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$1" $instr --collect-atstart=no \
        --toggle-collect="$4" "$driver" "$2" "$3" "$runs" >"$1.stdout" 2>"$1.stderr" || {
        cat "$1.stderr" >&2
        exit 1
    }
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$1" | tail -n 1)
    eyes=$(sed -n 's/^eyes \([0-9]*\) patch_px \([0-9]*\).*/\1/p' "$1.stdout")
    pixels=$(sed -n 's/^eyes \([0-9]*\) patch_px \([0-9]*\).*/\2/p' "$1.stdout")
    echo "$total $eyes $pixels"
}

printf '%-24s %6s %10s %16s %12s\n' scene eyes patch_px instr/eye instr/px
for scene in $("$driver" --scenes); do
    file="$out/$(echo "$scene" | tr / _)"
    result=$(callgrind "$file" process "$scene" ProcessRedeyeRemove)
    # shellcheck disable=SC2086
    set -- $result
    awk -v s="$scene" -v t="$1" -v e="$2" -v p="$3" -v r="$runs" \
        'BEGIN { printf "%-24s %6d %10d %16.0f %12.1f\n", s, e, p / e, t / r / e, t / r / p }'
done

if command -v callgrind_annotate >/dev/null 2>&1; then
    for scene in 96x48/red 256x256/red; do
        file="$out/stages_$(echo "$scene" | tr / _)"
        result=$(callgrind "$file" stages "$scene" "RunEyePieces*")
        # shellcheck disable=SC2086
        set -- $result
        echo
        echo "$scene, one eye piece by piece (instructions per eye):"
        callgrind_annotate --inclusive=yes --threshold=100 "$file" 2>/dev/null | awk -v r="$runs" -v p="$3" '
            BEGIN {
                n = split("memory (Init)|memory (release)|crop|stage 1 eye mask|stage 2 red region|" \
                          "stage 3 flash spot|stage 4 pupil ball|stage 5 correction|write-back", names, "|")
                split("RedeyeDetect::Init()|RedeyeDetect::~RedeyeDetect()|RedeyeRemove::CropImage(|" \
                      "RedeyeDetect::InitMask()|RedeyeDetect::CheckRedEye()|RedeyeDetect::DetectFlashSpot()|" \
                      "RedeyeDetect::DetectPupilBall(int)|RedeyeDetect::CorrectRedEye()|RedeyeRemove::FixImage(", \
                      patterns, "|")
            }
            {
                for (i = 1; i <= n; ++i) {
                    if (!(i in count) && index($0, patterns[i]) > 0) {
                        c = $1
                        gsub(",", "", c)
                        count[i] = c
                    }
                }
            }
            END {
                for (i = 1; i <= n; ++i) {
                    printf "  %-20s %12.0f %10.1f /px\n", names[i], count[i] / r, count[i] / r / p
                }
            }'
    done
fi
