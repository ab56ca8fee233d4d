#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Makes group photos to measure face finding on: the faces of a folder of
photos with reference eyes (eye_landmarks.tsv) cut out, scaled to a face
width between 80 and 200 pixels, and pasted onto large canvases (12 to 16
megapixels) of a smooth background with noise; writes the canvases as JPEG
and their own eye_landmarks.tsv (the pasted eyes' boxes) into OUT_DIR, for
bench/eye_recall.py. The pictures derive from the photos: keep them out of
the repository.

    bench/group_photos.py PHOTOS_DIR OUT_DIR [--seed N]

Debian's python3-opencv (scripts/install-deps.sh bench). Not part of the
test suite.
"""
import argparse
import csv
import math
import os
import random
import sys

import cv2
import numpy as np

CANVASES = [(4000, 3000), (4608, 3072), (4896, 3264), (5312, 2988)]
FACES_PER_CANVAS = 14
FACE_WIDTHS = (80, 200)
# A face is cut as a square this many interocular distances wide, centred
# a little below the eyes.
FACE_PER_EYES = 2.4


def faces_of(table, photos):
    """(picture, [(eye box x0, y0, x1, y1), ...]) for each face with both eyes listed."""
    eyes = {}
    with open(table, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            path = os.path.join(photos, row["file"])
            if not os.path.isfile(path) or not row["file"].lower().endswith((".jpg", ".png")):
                continue
            x, y, w, h = (int(row[k]) for k in ("box_x", "box_y", "box_w", "box_h"))
            eyes.setdefault((path, row["face"]), []).append((x, y, x + w - 1, y + h - 1))
    return [(path, boxes) for (path, _), boxes in sorted(eyes.items()) if len(boxes) == 2]


def cut(picture, boxes):
    """The face square around two eyes, and the eyes in its coordinates."""
    (a, b) = [((x0 + x1) / 2, (y0 + y1) / 2) for x0, y0, x1, y1 in boxes]
    distance = math.dist(a, b)
    side = int(round(distance * FACE_PER_EYES))
    cx, cy = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + 0.35 * distance
    x0, y0 = int(round(cx - side / 2)), int(round(cy - side / 2))
    h, w = picture.shape[:2]
    if x0 < 0 or y0 < 0 or x0 + side > w or y0 + side > h:
        return None
    return picture[y0:y0 + side, x0:x0 + side], [(bx0 - x0, by0 - y0, bx1 - x0, by1 - y0) for bx0, by0, bx1, by1 in boxes]


def background(width, height, rng):
    small = rng.integers(60, 200, size=(6, 8, 3), dtype=np.uint8)
    canvas = cv2.resize(small, (width, height), interpolation=cv2.INTER_CUBIC)
    noise = rng.normal(0, 6, size=canvas.shape)
    return np.clip(canvas + noise, 0, 255).astype(np.uint8)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photos")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    pick = random.Random(args.seed)
    faces = []
    for path, boxes in faces_of(os.path.join(args.photos, "eye_landmarks.tsv"), args.photos):
        face = cut(cv2.imread(path, cv2.IMREAD_COLOR), boxes)
        if face is not None:
            faces.append(face)
    if not faces:
        sys.exit("group_photos: no face to cut from " + args.photos)
    os.makedirs(args.out, exist_ok=True)
    rows = []
    for n, (width, height) in enumerate(CANVASES):
        canvas = background(width, height, rng)
        cell = (width // 5, height // 3)  # one face a cell, at a random place inside it
        cells = pick.sample(range(15), FACES_PER_CANVAS)
        name = f"group_{n + 1}_{width}x{height}.jpg"
        for c in cells:
            image, eyes = faces[pick.randrange(len(faces))]
            side = pick.randint(*FACE_WIDTHS)
            scale = side / image.shape[1]
            scaled = cv2.resize(image, (side, side), interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_CUBIC)
            x0 = (c % 5) * cell[0] + pick.randrange(cell[0] - side)
            y0 = (c // 5) * cell[1] + pick.randrange(cell[1] - side)
            canvas[y0:y0 + side, x0:x0 + side] = scaled
            for ex0, ey0, ex1, ey1 in eyes:
                bx0, by0 = x0 + int(round(ex0 * scale)), y0 + int(round(ey0 * scale))
                bx1, by1 = x0 + int(round(ex1 * scale)), y0 + int(round(ey1 * scale))
                rows.append([name, str(c), "-", str(bx0), str(by0), str(bx1 - bx0 + 1), str(by1 - by0 + 1), str(side)])
        cv2.imwrite(os.path.join(args.out, name), canvas, [cv2.IMWRITE_JPEG_QUALITY, 92])
    with open(os.path.join(args.out, "eye_landmarks.tsv"), "w") as f:
        f.write("file\tface\teye\tbox_x\tbox_y\tbox_w\tbox_h\tface_width\n")
        for row in rows:
            f.write("\t".join(row) + "\n")
    print(f"{len(CANVASES)} group photos, {len(rows) // 2} faces of {FACE_WIDTHS[0]}-{FACE_WIDTHS[1]} pixels, "
          f"cut from {len(faces)} faces, in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
