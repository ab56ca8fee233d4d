#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Runs `redeye fix` as a user would (no options: the eyes found, the photo
# calibration, natural pupils) over a folder of photos with reference eye
# contours (eye_landmarks.tsv) and measures the result with
# redeye_photo_eval: the red removed inside the contours, the red eyes with
# 80 % of their red removed, the pixels not red before that changed outside
# the contours (near the eyes and in the whole photos), and the luma of the
# formerly red pixels against the ring around them. Not part of the test
# suite; does nothing when the photos are absent. `-- --library` measures the
# library alone.
#
#   scripts/photo-eval.sh [PHOTOS_DIR] [OUT_DIR] [-- EXTRA FIX OPTIONS...]
#
# The outputs (and --side-by-side pictures) stay in OUT_DIR (default
# /tmp/redeye-photo-eval); never commit them.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
photos=${1:-$here/../shared/photos}
out=${2:-/tmp/redeye-photo-eval}
[ $# -ge 1 ] && shift
[ $# -ge 1 ] && shift
[ "${1:-}" = "--" ] && shift
bin=${REDEYE_BUILD:-$here/build/default}/tools
if [ ! -f "$photos/eye_landmarks.tsv" ]; then
    echo "photo-eval: no $photos/eye_landmarks.tsv, nothing to measure"
    exit 0
fi
rm -rf "$out"
mkdir -p "$out/fixed" "$out/side"
set +e
"$bin/redeye" fix "$photos"/*.jpg "$photos"/*.png -o "$out/fixed" --side-by-side "$out/side" "$@" \
    >"$out/report.txt" 2>"$out/errors.txt"
set -e
tail -n 1 "$out/report.txt"
"$bin/redeye_photo_eval" "$photos/eye_landmarks.tsv" "$photos" "$out/fixed" ${EVAL_VERBOSE:+-v}
