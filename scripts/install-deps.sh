#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, if any is missing.
# Runs apt-get as root (directly, or through sudo when available).
set -eu

PACKAGES="cmake g++ make pkg-config libtinyxml2-dev libsafec-dev libgtest-dev libgmock-dev binutils
          libpng-dev zlib1g-dev libjpeg-dev nlohmann-json3-dev libcli11-dev valgrind
          libdlib-dev libdlib-data"
# The report's schema test (tests/review/check_report_schema.py): Python's JSON Schema validator.
REPORT_PACKAGES="python3 python3-jsonschema"
PACKAGES="$PACKAGES $REPORT_PACKAGES"
# The Python module (python/), its tests (pytest, Pillow) and the Dask example
# (examples/dask_batch.py), and the offline install test (venv, pip, setuptools).
PYTHON_PACKAGES="python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-pil
                 python3-distributed python3-venv python3-pip python3-setuptools python3-wheel"
PACKAGES="$PACKAGES $PYTHON_PACKAGES"
# HEIC and AVIF pictures (libheif with its HEVC and AV1 codecs), and the tests' heif-enc, exiftool
# and Python's PIL (the grid picture's tiles).
HEIF_PACKAGES="libheif-dev libheif-examples libimage-exiftool-perl python3-pil"
PACKAGES="$PACKAGES $HEIF_PACKAGES"
# The man pages (scdoc makes them, man renders them in the tests) and the
# shells whose completions the tests source.
DOCS_PACKAGES="scdoc man-db zsh"
PACKAGES="$PACKAGES $DOCS_PACKAGES"
# Only for `./build.sh fuzz` (scripts/install-deps.sh fuzz): libFuzzer and its runtime.
FUZZ_PACKAGES="clang libclang-rt-14-dev"
# Only for `./build.sh bench` (scripts/install-deps.sh bench): Google Benchmark, and
# Debian's OpenCV with its Haar cascades for bench/haar_pipeline.py.
BENCH_PACKAGES="libbenchmark-dev python3-opencv opencv-data"
# Only for the review page's browser test (scripts/install-deps.sh review,
# tests/review/run-browser-test.sh): Debian's chromium, node and npm (which
# installs the pinned puppeteer-core), and Python's imaging to compare pixels.
# A node or npm of another source (NodeSource's nodejs carries its own npm) is used as it is.
REVIEW_PACKAGES="chromium python3-pil python3-numpy"
command -v node >/dev/null 2>&1 || REVIEW_PACKAGES="$REVIEW_PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || REVIEW_PACKAGES="$REVIEW_PACKAGES npm"
# Only for `./build.sh arm` (scripts/install-deps.sh arm): the Debian cross
# compilers, qemu user-mode emulation, and the target's -dev packages of the
# library, the tests and the tool (without dlib) for each ARM architecture
# (the header-only nlohmann-json and CLI11 are shared by every architecture),
# and Google Benchmark for the bench presets of scripts/qemu-insn-bench.sh.
ARM_ARCHITECTURES="arm64 armhf"
ARM_PACKAGES="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user"
ARM_TARGET_PACKAGES="libtinyxml2-dev libsafec-dev libgtest-dev libgmock-dev libpng-dev zlib1g-dev libjpeg-dev
                     libbenchmark-dev"
# Only for `./build.sh hardened` (scripts/install-deps.sh hardened): dpkg-buildflags,
# and hardening-check for the binaries.
HARDENED_PACKAGES="dpkg-dev devscripts"
# Only for scripts/build-debs.sh (scripts/install-deps.sh debs): dpkg-buildpackage,
# debhelper, and lintian to check the packages.
DEBS_PACKAGES="dpkg-dev debhelper fakeroot lintian"
# And for its python3-redeye package: dh-python and every supported Python's headers.
PYDEB_PACKAGES="dh-python python3-all-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-pil"
DEBS_PACKAGES="$DEBS_PACKAGES $PYDEB_PACKAGES"
case "${1:-}" in
debs) PACKAGES="$PACKAGES $DEBS_PACKAGES" ;;
hardened) PACKAGES="$PACKAGES $HARDENED_PACKAGES" ;;
fuzz) PACKAGES="$PACKAGES $FUZZ_PACKAGES" ;;
bench) PACKAGES="$PACKAGES $BENCH_PACKAGES" ;;
review) PACKAGES="$PACKAGES $REVIEW_PACKAGES" ;;
arm)
    PACKAGES="$PACKAGES $ARM_PACKAGES"
    for arch in $ARM_ARCHITECTURES; do
        for p in $ARM_TARGET_PACKAGES; do
            PACKAGES="$PACKAGES $p:$arch"
        done
    done
    ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "missing packages:$missing (run this script as root)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = arm ]; then
    # The target's packages come from the same archive as foreign architectures.
    for arch in $ARM_ARCHITECTURES; do
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            $SUDO dpkg --add-architecture "$arch"
        fi
    done
fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
