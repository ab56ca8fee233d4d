#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Measures what a second `redeye fix` over the first one's outputs changes.

usage: scripts/rerun-measure.py RUN1.json RUN2.json

RUN1.json is the report of `redeye fix PHOTOS -o OUT/ --report RUN1.json`,
RUN2.json that of `redeye fix OUT/* -o OUT2/ --report RUN2.json`. For every eye
of the first run, the pixels inside its box that differ between OUT and OUT2
(pictures shown upright) are counted, and the totals printed by first-run
outcome; with the second run's outcome of the eyes it found there.
"""
import collections
import os
import sys

import numpy
from PIL import Image, ImageOps


def load(path):
    with Image.open(path) as picture:
        return numpy.asarray(ImageOps.exif_transpose(picture).convert("RGB")).astype(int)


def main():
    first = __import__("json").load(open(sys.argv[1]))
    second = __import__("json").load(open(sys.argv[2]))
    by_input = {os.path.basename(i["input"]): i for i in second["images"] if i["status"] == "done"}
    changed = collections.Counter()
    eyes = collections.Counter()
    photos = collections.Counter()
    for image in first["images"]:
        if image["status"] != "done":
            continue
        again = by_input.get(os.path.basename(image["output"]))
        if again is None:
            continue
        a, b = load(image["output"]), load(again["output"])
        differs = (numpy.abs(a - b).max(axis=2) > 0) if a.shape == b.shape else numpy.ones(a.shape[:2], bool)
        for eye in image["eyes"]:
            left, top, right, bottom = eye["box"]
            n = int(differs[top:bottom + 1, left:right + 1].sum())
            eyes[eye["outcome"]] += 1
            changed[eye["outcome"]] += n
            photos[eye["outcome"]] += 1 if n > 0 else 0
        print(f"{os.path.basename(image['output'])}: {int(differs.sum())} pixels changed; "
              + ", ".join(f"{e['outcome']} {int(differs[e['box'][1]:e['box'][3] + 1, e['box'][0]:e['box'][2] + 1].sum())}"
                          for e in image["eyes"]))
    for outcome in sorted(eyes):
        print(f"first run {outcome}: {eyes[outcome]} eyes, {photos[outcome]} of them changed, "
              f"{changed[outcome]} pixels changed inside their boxes")
    print("second run:", second["summary"]["outcomes"])


if __name__ == "__main__":
    main()
