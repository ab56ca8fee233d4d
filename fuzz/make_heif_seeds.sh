#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Writes the picture fuzzer's HEIC and AVIF seeds into a folder at build time
# (none is kept in the tree): small pictures drawn by Python's PIL, coded by
# heif-enc, one tagged by exiftool, and a grid of two tiles.
#   make_heif_seeds.sh SOURCE_DIR OUT_DIR
set -eu
source_dir=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 - "$scratch" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
noise = Image.effect_noise((32, 24), 64).convert("RGB")
noise.save(d + "/noise.png")
ramp = Image.linear_gradient("L").resize((17, 9)).convert("RGBA")
ramp.putalpha(Image.linear_gradient("L").resize((17, 9)))
ramp.save(d + "/alpha.png")
Image.linear_gradient("L").resize((120, 24)).convert("RGB").save(d + "/wide.png")
PY
heif-enc -q 60 "$scratch/noise.png" -o "$out/noise.heic" >/dev/null
exiftool -q -overwrite_original -Make=Camera -Orientation#=6 -XMP-dc:Title=seed "$out/noise.heic"
heif-enc -q 60 "$scratch/alpha.png" -o "$out/alpha.heic" >/dev/null
heif-enc -A -q 60 "$scratch/noise.png" -o "$out/noise.avif" >/dev/null
# Tiles of 64 x 64: a phone's 512 x 512 would take the fuzzer's whole second.
HEIF_GRID_TILE=64 /usr/bin/python3 "$source_dir/tests/photo/format/make_heif_grid.py" "$scratch/wide.png" \
    "$out/grid.heic" 30
