#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The package installed offline as the README says: a venv with Debian's
# packages, pip without an index or build isolation, the module built in an
# existing build tree (usage: PYTHON BUILD_DIR WORK_DIR). The installed module
# must be the venv's, find its own photo calibration and correct the portrait.
set -eu
python=$1
build=$2
work=$3
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
REDEYE_BUILD_DIR="$build" "$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir \
    --disable-pip-version-check -q "$source"
cd "$work"
"$work/venv/bin/python" - "$work/venv" <<'PY'
import os, sys
import redeye
venv = os.path.realpath(sys.argv[1])
here = os.path.dirname(os.path.realpath(redeye.__file__))
assert here.startswith(venv), redeye.__file__
assert os.path.isfile(os.path.join(here, "redeye.pyi"))
assert os.path.isfile(os.path.join(here, "redeye_data", "redeye_calib_photo.xml"))
rgb, eyes = redeye.demo_portrait()
fixed, report = redeye.correct(rgb, eyes, report=True)
assert report["calibration"] == "photo"
assert [e["outcome"] for e in report["eyes"]] == ["corrected", "corrected"], report
assert (fixed != rgb).any()
print("installed", redeye.__file__)
PY
rm -rf "$work"
