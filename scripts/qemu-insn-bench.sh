#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Instruction counts of the benchmark scenes on x86-64, arm64 and armhf, all
# under qemu user-mode emulation (valgrind cannot run foreign code here): the
# guest instructions that one ProcessRedeyeRemove call executes, per eye and
# per patch pixel, so that the architectures' builds can be compared exactly.
#
#   scripts/qemu-insn-bench.sh [runs]
#
# runs (default 10) is how often each scene is processed. Each architecture's
# bench build (presets bench, bench-arm64, bench-armhf; and armhf without NEON,
# -mfpu left at Debian's VFPv3-D16 baseline, in build/bench-armhf-vfp) runs
# bench/callgrind_driver under qemu with the counting plugin
# bench/qemu_insn_plugin.c, once in "process" mode and once in "restore" mode
# (the same program without the ProcessRedeyeRemove calls); the difference is
# what the calls executed, the library's own code and the C library functions
# it calls, as callgrind's inclusive count in scripts/callgrind-bench.sh.
# Installs what it needs (scripts/install-deps.sh arm and bench).
set -eu
cd "$(dirname "$0")/.."
runs=${1:-10}
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh arm
scripts/install-deps.sh bench

plugin=$PWD/build/qemu-insn/libredeye_insn_count.so
mkdir -p build/qemu-insn
cc -shared -fPIC -O2 -Wall -Wextra -Werror -fvisibility=hidden -o "$plugin" bench/qemu_insn_plugin.c

names="x86-64 arm64 armhf armhf-vfp"

# settings NAME: the configure preset, build folder, emulator and extra
# configure arguments of one architecture.
settings() {
    extra=""
    case "$1" in
    x86-64) preset=bench dir=build/bench emulator="qemu-x86_64" ;;
    arm64) preset=bench-arm64 dir=build/bench-arm64 emulator="qemu-aarch64 -L /" ;;
    armhf) preset=bench-armhf dir=build/bench-armhf emulator="qemu-arm -L /" ;;
    armhf-vfp)
        preset=bench-armhf dir=build/bench-armhf-vfp emulator="qemu-arm -L /"
        extra="-DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS="
        ;;
    esac
}

for name in $names; do
    settings "$name"
    # shellcheck disable=SC2086
    cmake --preset "$preset" -B "$dir" --no-warn-unused-cli $extra >/dev/null
    cmake --build "$dir" --target redeye_callgrind_driver -j "$jobs" >/dev/null
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# count NAME MODE SCENE: the instructions of one driver run under qemu.
count() {
    settings "$1"
    # shellcheck disable=SC2086
    $emulator -plugin "$plugin,out=$out/count" "$dir/bench/redeye_callgrind_driver" "$2" "$3" "$runs" \
        >"$out/stdout" 2>"$out/stderr" || {
        cat "$out/stderr" >&2
        exit 1
    }
    sed -n 's/^instructions //p' "$out/count"
}

printf '%-24s %5s %9s' scene eyes patch_px
for name in $names; do
    printf ' %14s' "$name"
done
printf '   instructions per eye (per patch pixel)\n'
for scene in $(build/bench/bench/redeye_callgrind_driver --scenes); do
    printf '%-24s' "$scene"
    first=1
    for name in $names; do
        process=$(count "$name" process "$scene")
        eyes=$(sed -n 's/^eyes \([0-9]*\) patch_px.*/\1/p' "$out/stdout")
        pixels=$(sed -n 's/^eyes [0-9]* patch_px \([0-9]*\).*/\1/p' "$out/stdout")
        restore=$(count "$name" restore "$scene")
        if [ "$first" = 1 ]; then
            printf ' %5d %9d' "$eyes" $((pixels / eyes))
            first=0
        fi
        awk -v p="$process" -v r="$restore" -v n="$runs" -v e="$eyes" -v px="$pixels" \
            'BEGIN { printf " %8.0f (%3.0f)", (p - r) / n / e, (p - r) / n / px }'
        echo "$name $process $restore" >>"$out/totals"
    done
    printf '\n'
done
# Every scene's instructions together, relative to x86-64.
awk -v first="${names%% *}" '
    { sum[$1] += $2 - $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    END {
        printf "%-40s", "all scenes, relative to " first
        for (i = 1; i <= n; ++i) printf " %14.2f", sum[order[i]] / sum[first]
        printf "\n"
    }' "$out/totals"
