#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages of scripts/build-debs.sh from DEBS (default
# build/debs) with their dependencies, runs the installed redeye (--version,
# demo, its man page), the installed Python module on the demo portrait,
# builds a consumer of the installed library, and removes the packages again.
# Runs as root (directly, or through sudo).
# usage: scripts/check-debs.sh [DEBS]
set -eu
cd "$(dirname "$0")/.."
debs=$(realpath "${1:-build/debs}")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dpkg -i stops at missing dependencies; apt-get -f installs them and completes it.
$SUDO dpkg -i "$debs"/*.deb || $SUDO apt-get -f install -y -qq --no-install-recommends

test "$(command -v redeye)" = /usr/bin/redeye
redeye --version
redeye --version | grep -q "^calibration: /usr/share/redeye_remove/redeye_calib_photo.xml "
redeye demo "$work/demo"
for f in before.png after.png side_by_side.png eyes.json; do
    test -s "$work/demo/$f"
done
redeye fix -q "$work/demo/before.png" --eyes "$work/demo/eyes.json" -o "$work/fixed.jpg"
test -s "$work/fixed.jpg"
man -w redeye-fix >/dev/null
bash -c '. /usr/share/bash-completion/completions/redeye && complete -p redeye' >/dev/null

# python3-redeye: Debian's Python imports the installed module (with its stub)
# and corrects the demo portrait with the photo calibration and finds faces
# with the landmark model, both as the package redeye installs them.
/usr/bin/python3 - <<'PY'
import pathlib
import numpy as np
import redeye
module = pathlib.Path(redeye.__file__)
assert module.parent == pathlib.Path("/usr/lib/python3/dist-packages"), module
assert (module.parent / "redeye.pyi").is_file()
rgb, eyes = redeye.demo_portrait()
fixed, report = redeye.correct(rgb, eyes, report=True)
assert report["calibration"] == "photo", report
corrected = [e for e in report["eyes"] if e["outcome"] == "corrected"]
assert len(corrected) == len(eyes) > 0, report
assert not np.array_equal(fixed, rgb)
redeye.detect(rgb)
print("python3-redeye:", module, len(corrected), "eyes corrected")
PY

# The -dev package: a C program through its CMake package.
cmake -S tests/install/consumer -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

# Every package installed above, debug symbols included.
packages=""
for deb in "$debs"/*.deb; do
    packages="$packages $(dpkg-deb -f "$deb" Package)"
done
# shellcheck disable=SC2086
$SUDO dpkg -r $packages
echo "the packages install, run and remove"
