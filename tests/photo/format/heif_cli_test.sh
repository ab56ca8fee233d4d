#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# HEIC pictures made as a user makes them, through the built redeye:
#   heif_cli_test.sh SOURCE_DIR WORK_DIR REDEYE [EMULATOR...]
# - the demo portrait coded by Debian's heif-enc and tagged by exiftool (camera,
#   GPS, an EXIF orientation that in a HEIF file only informs) is corrected and
#   written as JPEG, PNG and HEIC, each upright once and with its tags (read
#   back with exiftool);
# - the portrait as a grid of 512 x 512 tiles (make_heif_grid.py) is read and
#   corrected;
# - the same with a real photo when REDEYE_PHOTOS_DIR (or SOURCE_DIR/../shared/photos)
#   holds one: nothing of it is kept.
# Exits 77 (skipped) without heif-enc, exiftool or Python's PIL.
set -eu
source_dir=$1
work=$2
shift 2
for tool in heif-enc exiftool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "no python3-pil: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The value of one exiftool tag of a file ("" when it has none).
tag() {
    exiftool -s3 -n "-$2" "$1"
}
check_outputs() {  # the outputs of input $1, all 640 x 480 (or $2) and tagged as it was
    size=${2:-640x480}
    for out in out.jpg out.png out.heic; do
        [ "$(exiftool -s3 -ImageSize "$out")" = "$size" ] || fail "$out is $(exiftool -s3 -ImageSize "$out"), not $size"
        [ "$(tag "$out" Make)" = "$(tag "$1" Make)" ] || fail "$out lost the camera's make"
        [ "$(tag "$out" Model)" = "$(tag "$1" Model)" ] || fail "$out lost the camera's model"
        [ "$(tag "$out" GPSLatitude)" = "$(tag "$1" GPSLatitude)" ] || fail "$out lost the GPS position"
        if [ -n "$(tag "$1" Orientation)" ]; then
            [ "$(tag "$out" Orientation)" = 1 ] || fail "$out does not say upright"
        fi
    done
}

"$@" demo demo >/dev/null
heif-enc -q 90 demo/before.png -o portrait.heic >/dev/null
exiftool -q -overwrite_original -Make=Camera -Model="Model 7" -GPSLatitude=48.85 -GPSLatitudeRef=N \
    -GPSLongitude=2.35 -GPSLongitudeRef=E -Orientation#=6 portrait.heic
for out in out.jpg out.png out.heic; do
    "$@" fix portrait.heic --eyes demo/eyes.json -o "$out" > "$out.txt"
    grep -q "eye 1 .*: corrected" "$out.txt" || fail "$out: $(cat "$out.txt")"
    grep -q "eye 2 .*: corrected" "$out.txt" || fail "$out: $(cat "$out.txt")"
done
grep -q "re-encoded as HEIC at quality 90" out.heic.txt || fail "the report does not say out.heic was re-encoded"
check_outputs portrait.heic

# A grid of tiles, as a phone stores its photos: read and corrected.
/usr/bin/python3 "$source_dir/tests/photo/format/make_heif_grid.py" demo/before.png grid.heic
exiftool -q -overwrite_original -Make=Camera -Model="Model 7" -GPSLatitude=48.85 -GPSLatitudeRef=N grid.heic
for out in out.jpg out.png out.heic; do
    "$@" fix grid.heic --eyes demo/eyes.json -o "$out" > "$out.txt"
    grep -q "eye 2 .*: corrected" "$out.txt" || fail "grid $out: $(cat "$out.txt")"
done
check_outputs grid.heic

photos=${REDEYE_PHOTOS_DIR:-$source_dir/../shared/photos}
photo=$(ls "$photos"/*.jpg 2>/dev/null | head -n 1 || true)
if [ -n "$photo" ]; then
    heif-enc -q 90 "$photo" -o photo.heic >/dev/null
    exiftool -q -overwrite_original -Make=Camera -Model="Model 7" -GPSLatitude=48.85 -GPSLatitudeRef=N photo.heic
    size=$(exiftool -s3 -ImageSize photo.heic)
    for out in out.jpg out.png out.heic; do
        "$@" fix photo.heic -o "$out" > "$out.txt" || fail "photo $out: $(cat "$out.txt")"
    done
    check_outputs photo.heic "$size"
    echo "the photo $(basename "$photo") as HEIC: $(grep -c 'corrected' out.jpg.txt) eye lines corrected"
else
    echo "no photos at $photos: that part skipped"
fi
cd /
rm -rf "$work"
