#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix under the build tree, then builds the
# consumer against it twice, through find_package and through pkg-config, and
# runs both.
# usage: run_install_test.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE_DIR LIBDIR CMAKE C_COMPILER [C_FLAGS]
# REDEYE_TEST_EMULATOR: the words that run a program built by C_COMPILER (qemu
# when cross-compiling), empty to run it directly.
set -eu
build=$1 work=$2 consumer=$3 libdir=$4 cmake=$5 cc=$6 cflags=${7:-}
emulator=${REDEYE_TEST_EMULATOR:-}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

rm -rf "$work"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

tool=""
[ "${REDEYE_EXPECT_TOOL:-0}" = 1 ] && tool="bin/redeye share/redeye_remove/redeye_calib_photo.xml
    share/man/man1/redeye.1 share/man/man1/redeye-fix.1 share/man/man1/redeye-detect.1 share/man/man1/redeye-review.1
    share/man/man1/redeye-demo.1
    share/bash-completion/completions/redeye share/zsh/vendor-completions/_redeye"
# A build that converted dlib's landmark model installs it beside the photo calibration.
trees=""
[ -f "$build/photo/face_landmarks_68.trees" ] && trees=share/redeye_remove/face_landmarks_68.trees
tool="$tool $trees"
# A build with the Python module installs it under the prefix too, never into
# the system's Python.
if [ -f "$build/python/redeye.pyi" ]; then
    ls "$prefix"/lib/python3*/*-packages/redeye.pyi >/dev/null 2>&1 ||
        { echo "not installed under $prefix: the Python module" >&2; exit 1; }
fi
for f in "include/redeye_remove.h" "share/redeye_remove/redeye_calib_default.xml" $tool \
         "$libdir/cmake/RedeyeRemove/RedeyeRemoveConfig.cmake" "$libdir/pkgconfig/redeye_remove.pc"; do
    test -f "$prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done
for f in libredeye_remove.so libredeye_remove.so.1; do
    test -L "$prefix/$libdir/$f" || { echo "not a symbolic link: $libdir/$f" >&2; exit 1; }
done

"$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_C_FLAGS="$cflags" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
# shellcheck disable=SC2086
$emulator "$work/cmake/consumer"

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
calibration=$(pkg-config --variable=calibration redeye_remove)
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags redeye_remove) \
      -DREDEYE_CALIBRATION="\"$calibration\"" "$consumer/consumer.c" -o "$work/pkgconfig_consumer" \
      $(pkg-config --libs redeye_remove) -Wl,-rpath,"$prefix/$libdir"
# shellcheck disable=SC2086
$emulator "$work/pkgconfig_consumer"

# The installed tool finds its photo calibration beside the library's and
# corrects the demo portrait with it (its pupils finished and darkened).
if [ "${REDEYE_EXPECT_TOOL:-0}" = 1 ]; then
    # shellcheck disable=SC2086
    $emulator "$prefix/bin/redeye" demo "$work/demo" >/dev/null
    # shellcheck disable=SC2086
    report=$($emulator "$prefix/bin/redeye" fix "$work/demo/before.png" --eyes "$work/demo/eyes.json" \
        -o "$work/fixed.png")
    case "$report" in
    *"darkened"*) ;;
    *) echo "the installed redeye did not darken the demo's pupils: $report" >&2; exit 1 ;;
    esac
    # ... and finds the portrait's face and eyes with the installed landmark model.
    if [ -n "$trees" ]; then
        # shellcheck disable=SC2086
        report=$($emulator "$prefix/bin/redeye" detect "$work/demo/before.png" -o "$work/eyes.json")
        case "$report" in
        *"1 face, 2 eyes"*) ;;
        *) echo "the installed redeye did not find the demo's face: $report" >&2; exit 1 ;;
        esac
    fi

    # --version names the installed photo calibration.
    # shellcheck disable=SC2086
    version=$($emulator "$prefix/bin/redeye" --version)
    case "$version" in
    "redeye "[0-9]*"$prefix/share/redeye_remove/redeye_calib_photo.xml for pictures"*) ;;
    *) echo "the installed redeye --version says: $version" >&2; exit 1 ;;
    esac
    # The installed man pages render, and name every option.
    # shellcheck disable=SC2086
    sh "$here/../tools/man_pages_test.sh" "$prefix/share/man/man1" $emulator "$prefix/bin/redeye"
    # The installed completions, sourced as the shells do.
    # shellcheck disable=SC2086
    sh "$here/../tools/completion_test.sh" "$prefix/share/bash-completion/completions/redeye" \
        "$prefix/share/zsh/vendor-completions/_redeye" $emulator "$prefix/bin/redeye"
    # A folder as the input, quietly: a dry run writes nothing; a real run keeps the input's times.
    mkdir "$work/shots"
    cp "$work/demo/before.png" "$work/shots/portrait.png"
    touch -d "2020-02-02 02:02:02" "$work/shots/portrait.png"
    # shellcheck disable=SC2086
    quiet=$($emulator "$prefix/bin/redeye" fix -q --dry-run "$work/shots" --eyes "$work/demo/eyes.json" \
        -o "$work/fixed/" 2>&1)
    [ -z "$quiet" ] && [ ! -e "$work/fixed" ] || { echo "redeye fix -q --dry-run: '$quiet'" >&2; exit 1; }
    # shellcheck disable=SC2086
    $emulator "$prefix/bin/redeye" fix -q --keep-time "$work/shots" --eyes "$work/demo/eyes.json" -o "$work/fixed/"
    [ "$(stat -c %Y "$work/fixed/portrait.png")" = "$(stat -c %Y "$work/shots/portrait.png")" ] ||
        { echo "redeye fix --keep-time: the output's time is not the input's" >&2; exit 1; }
fi
