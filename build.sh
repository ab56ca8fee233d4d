#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# ./build.sh demo   installs the Debian dependencies, builds, runs `redeye demo` into build/default/demo
# ./build.sh test   installs the Debian dependencies, builds, runs the tests
# ./build.sh asan   the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# ./build.sh nodlib builds with REDEYE_WITH_DLIB=OFF (the tool without face detection), runs the tests
# ./build.sh plain  builds with REDEYE_PLAIN_KERNELS=ON (every optimised routine on its plain form), runs the tests
# ./build.sh hardened  builds with Debian's flags (dpkg-buildflags, hardening=+all: fortify, stack protector,
#                   relro, bind now; PIE is the compiler's default) and -Werror, runs the tests, checks the binaries
# ./build.sh fuzz   installs clang, builds the libFuzzer targets, fuzzes each for FUZZ_SECONDS (default 60)
# ./build.sh bench  installs Google Benchmark, builds the benchmarks (Release) and runs them, medians of
#                   BENCH_REPETITIONS (default 9) runs after a warm-up; scripts/callgrind-bench.sh counts instructions
# ./build.sh arm    installs the Debian cross compilers, qemu-user and the arm64 and armhf -dev packages,
#                   builds the arm64 and armhf presets and runs the whole suite of each under qemu
set -eu
cd "$(dirname "$0")"
mode=${1:-demo}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=N: at most N at once (a shared machine)

case "$mode" in
fuzz | bench | arm | hardened) scripts/install-deps.sh "$mode" ;;
*) scripts/install-deps.sh ;;
esac

# Configures and builds one preset.
build_preset() {
    cmake --preset "$1"
    cmake --build --preset "$1" -j "$jobs"
}

case "$mode" in
demo)
    build_preset default
    ./build/default/tools/redeye demo build/default/demo
    ;;
test)
    build_preset default
    ctest --preset default -j "$jobs"
    ;;
asan | nodlib | plain)
    build_preset "$mode"
    ctest --preset "$mode" -j "$jobs"
    ;;
hardened)
    # As dpkg-buildpackage exports them. CMake reads no CPPFLAGS (-D_FORTIFY_SOURCE=2): they join the compiler's.
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    build_preset hardened
    ctest --preset hardened -j "$jobs"
    # The library and the tool as built: PIE, read-only relocations bound at start, stack protector, fortified
    # calls. Not control-flow protection: Debian 12's dpkg-buildflags adds no -fcf-protection.
    hardening-check --quiet --nocfprotection build/hardened/libredeye_remove.so.1 build/hardened/tools/redeye
    ;;
fuzz)
    build_preset fuzz
    FUZZ_SECONDS=${FUZZ_SECONDS:-60} fuzz/run-fuzzers.sh
    ;;
arm)
    for preset in arm64 armhf; do
        build_preset "$preset"
        ctest --preset "$preset" -j "$jobs"
    done
    ;;
bench)
    build_preset bench
    ./build/bench/bench/redeye_bench --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
        --benchmark_min_warmup_time=0.2 --benchmark_report_aggregates_only=true
    ;;
*)
    echo "usage: $0 demo|test|asan|nodlib|plain|hardened|fuzz|bench|arm" >&2
    exit 2
    ;;
esac
