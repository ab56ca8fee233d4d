#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""A red-eye pipeline on OpenCV's Haar cascades, to time `redeye fix --detect`
against: faces found by the frontal-face cascade, eyes by the eye cascade in
the upper part of each face, a found eye called red when it holds at least 5
strongly red pixels (R > 90 and R - max(G, B) > 50, the test of the tool's
honest outcomes), and those pixels recoloured to the mean of G and B. Each
picture is written to OUT_DIR under its own name (JPEG at quality 95, PNG at
zlib's default level, as the tool writes a picture it encodes anew); the red
eyes go to OUT_DIR/eyes.json in the `images` form of the tool's eyes files,
boxes only, for bench/eye_recall.py.

    bench/haar_pipeline.py [-j N] -o OUT_DIR PICTURE...

Debian's python3-opencv and opencv-data (scripts/install-deps.sh bench).
Not part of the test suite.
"""
import argparse
import json
import multiprocessing
import os
import sys

import cv2
import numpy as np

CASCADES = "/usr/share/opencv4/haarcascades"
# Faces are searched with the longer side at most this long (a 16-megapixel
# frame at full size takes the cascade seconds), down to faces of MIN_FACE
# pixels there.
FACE_SEARCH_SIDE = 1600
MIN_FACE = 40
# Eyes are searched in the upper part of each face, the face brought to this width.
EYE_SEARCH_FACE = 240
RED_PIXELS = 5

_faces = None
_eyes = None


def load_cascades():
    global _faces, _eyes
    cv2.setNumThreads(1)
    _faces = cv2.CascadeClassifier(os.path.join(CASCADES, "haarcascade_frontalface_default.xml"))
    _eyes = cv2.CascadeClassifier(os.path.join(CASCADES, "haarcascade_eye.xml"))
    if _faces.empty() or _eyes.empty():
        sys.exit("haar_pipeline: the cascades of opencv-data are missing (scripts/install-deps.sh bench)")


def red_mask(bgr):
    b, g, r = (bgr[..., i].astype(np.int16) for i in range(3))
    return (r > 90) & (r - np.maximum(g, b) > 50)


def find_faces(grey):
    scale = min(1.0, FACE_SEARCH_SIDE / max(grey.shape))
    small = cv2.resize(grey, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA) if scale < 1 else grey
    found = _faces.detectMultiScale(small, scaleFactor=1.1, minNeighbors=5, minSize=(MIN_FACE, MIN_FACE))
    return [tuple(int(round(v / scale)) for v in f) for f in found]


def find_eyes(grey, face):
    x, y, w, h = face
    top = grey[y:y + h * 6 // 10, x:x + w]
    scale = EYE_SEARCH_FACE / max(1, w)
    top = cv2.resize(top, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_LINEAR)
    found = _eyes.detectMultiScale(top, scaleFactor=1.1, minNeighbors=3)
    return [(x + int(round(ex / scale)), y + int(round(ey / scale)), int(round(ew / scale)), int(round(eh / scale)))
            for ex, ey, ew, eh in found]


def fix(task):
    path, out_dir = task
    bgr = cv2.imread(path, cv2.IMREAD_COLOR)
    if bgr is None:
        return os.path.basename(path), None
    grey = cv2.equalizeHist(cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY))
    red_eyes = []
    for face in find_faces(grey):
        for x, y, w, h in find_eyes(grey, face):
            patch = bgr[y:y + h, x:x + w]
            mask = red_mask(patch)
            if int(mask.sum()) < RED_PIXELS:
                continue
            grey_level = ((patch[..., 0].astype(np.uint16) + patch[..., 1]) // 2).astype(np.uint8)
            patch[..., 2][mask] = grey_level[mask]
            red_eyes.append({"box": [x, y, x + w - 1, y + h - 1]})
    name = os.path.basename(path)
    target = os.path.join(out_dir, name)
    if name.lower().endswith(".png"):
        cv2.imwrite(target, bgr, [cv2.IMWRITE_PNG_COMPRESSION, 6])
    else:
        cv2.imwrite(target, bgr, [cv2.IMWRITE_JPEG_QUALITY, 95])
    return name, red_eyes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-j", type=int, default=os.cpu_count(), help="worker processes (default: one a core)")
    parser.add_argument("-o", required=True, help="output folder")
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.o, exist_ok=True)
    tasks = [(p, args.o) for p in args.pictures]
    if args.j <= 1:
        load_cascades()
        results = [fix(t) for t in tasks]
    else:
        with multiprocessing.get_context("fork").Pool(min(args.j, len(tasks)), load_cascades) as pool:
            results = pool.map(fix, tasks, chunksize=1)
    images = {name: eyes for name, eyes in results if eyes is not None}
    failed = [name for name, eyes in results if eyes is None]
    with open(os.path.join(args.o, "eyes.json"), "w") as f:
        json.dump({"images": images}, f, indent=1)
    print(f"{len(images)} pictures, {sum(len(e) for e in images.values())} red eyes"
          + (f", {len(failed)} not read: {' '.join(failed)}" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
