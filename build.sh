#!/bin/sh
# ./build.sh demo   installs the Debian dependencies, builds, runs `redeye demo` into build/default/demo
# ./build.sh test   installs the Debian dependencies, builds, runs the tests
# ./build.sh asan   the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
set -eu
cd "$(dirname "$0")"
mode=${1:-demo}
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh

case "$mode" in
demo)
    cmake --preset default
    cmake --build --preset default -j "$jobs"
    ./build/default/tools/redeye demo build/default/demo
    ;;
test)
    cmake --preset default
    cmake --build --preset default -j "$jobs"
    ctest --preset default -j "$jobs"
    ;;
asan)
    cmake --preset asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
    ;;
*)
    echo "usage: $0 demo|test|asan" >&2
    exit 2
    ;;
esac
