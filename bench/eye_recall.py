#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Scores found eyes against reference eyes: an eyes file in the `images` form
(from `redeye detect`, or bench/haar_pipeline.py's eyes.json; only each eye's
box is read) against a table of reference eye boxes, eye_landmarks.tsv's
columns file, box_x, box_y, box_w, box_h.

A found eye matches a reference eye when each box's centre lies inside the
other box; each reference eye is matched at most once. A picture takes the
reference eyes listed under its own name, else those listed under a name of
the same stem (the table may list a picture under another format's name). Prints the reference
eyes found, the found eyes that match none (false detections), and with -v
every miss and every false detection. Only the pictures named in PICTURES
(default: every picture of the table whose file is beside it) are counted.

    bench/eye_recall.py [-v] EYES.json eye_landmarks.tsv [PICTURE...]

Not part of the test suite.
"""
import argparse
import csv
import json
import os
import sys


def centre(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def inside(point, box):
    return box[0] <= point[0] <= box[2] and box[1] <= point[1] <= box[3]


def matches(a, b):
    return inside(centre(a), b) and inside(centre(b), a)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-v", action="store_true", help="list the misses and the false detections")
    parser.add_argument("eyes")
    parser.add_argument("table")
    parser.add_argument("pictures", nargs="*")
    args = parser.parse_args()
    reference = {}
    with open(args.table, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            x, y, w, h = (int(row[k]) for k in ("box_x", "box_y", "box_w", "box_h"))
            reference.setdefault(row["file"], []).append([x, y, x + w - 1, y + h - 1])
    folder = os.path.dirname(os.path.abspath(args.table))
    names = ([os.path.basename(p) for p in args.pictures] if args.pictures else
             [n for n in reference if os.path.isfile(os.path.join(folder, n))])
    by_stem = {os.path.splitext(n)[0]: boxes for n, boxes in reference.items()}
    with open(args.eyes) as f:
        found_by_image = json.load(f).get("images", {})
    total = found = false = 0
    for name in sorted(names):
        refs = reference.get(name, by_stem.get(os.path.splitext(name)[0], []))
        taken = [False] * len(refs)
        for eye in found_by_image.get(name, []):
            box = eye["box"]
            hit = next((i for i, r in enumerate(refs) if not taken[i] and matches(box, r)), None)
            if hit is None:
                false += 1
                if args.v:
                    print(f"false: {name} {box}")
            else:
                taken[hit] = True
        total += len(refs)
        found += sum(taken)
        if args.v:
            for r, t in zip(refs, taken):
                if not t:
                    print(f"missed: {name} {r}")
    print(f"{found} of {total} reference eyes found, {false} false detections, in {len(names)} pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
