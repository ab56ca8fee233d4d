#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Pictures a second through the Python module from 1 and from 8 threads.

  PYTHONPATH=build/default/python bench/python_threads.py [PHOTOS_DIR] [--threads 1,8] [--rounds 3]

Each thread calls redeye.correct (eyes found, the tool's defaults) on
pictures decoded beforehand: the photos of PHOTOS_DIR (default
../shared/photos) each four times, the largest first, or, without them,
copies of the demo portrait at 1600 x 1200. Every thread count gets a warm-up round first (the landmark model, each
thread's face finder), then --rounds rounds over all pictures; the best
round is reported. The module releases the GIL while it works, so the
threads run in parallel; the figure the README quotes is the ratio of 8
threads to 1 on an otherwise idle machine.
"""
import argparse
import os
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import redeye


def load_pictures(folder):
    from PIL import Image

    if folder and (folder / "eye_landmarks.tsv").is_file():
        paths = sorted(p for p in folder.iterdir() if p.suffix.lower() in (".jpg", ".jpeg", ".png"))
        pictures = []
        for path in paths:
            with Image.open(path) as image:
                pictures.append(np.asarray(image.convert("RGB")))
        # A batch of each photo four times, the largest first, so that the few
        # large ones (one takes a third of the time) do not leave most threads
        # idle at the end of a round.
        batch = sorted(pictures * 4, key=lambda p: p.shape[0] * p.shape[1], reverse=True)
        return batch, f"{len(pictures)} photos of {folder}, each 4 times, the largest first"
    rgb, _ = redeye.demo_portrait()
    big = np.asarray(Image.fromarray(rgb).resize((1600, 1200), Image.BILINEAR))
    return [big] * 16, "16 demo portraits at 1600 x 1200"


def rate(pictures, threads, rounds, work):
    with ThreadPoolExecutor(threads) as pool:
        list(pool.map(work, pictures))  # warm-up
        best = None
        for _ in range(rounds):
            start = time.perf_counter()
            list(pool.map(work, pictures))
            seconds = time.perf_counter() - start
            best = seconds if best is None else min(best, seconds)
    return len(pictures) / best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default = Path(__file__).resolve().parents[1] / ".." / "shared" / "photos"
    parser.add_argument("photos", nargs="?", type=Path, default=Path(os.environ.get("REDEYE_PHOTOS_DIR", default)))
    parser.add_argument("--threads", default="1,8", help="thread counts, comma-separated")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--library", action="store_true", help="the library alone (no natural pupils, no search)")
    args = parser.parse_args()

    pictures, what = load_pictures(args.photos)
    pixels = sum(p.shape[0] * p.shape[1] for p in pictures) / len(pictures)
    print(f"{what}, {pixels / 1e6:.2f} Mpixels on average; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f}")
    work = lambda rgb: redeye.correct(rgb, library=args.library)
    rates = {}
    for threads in (int(t) for t in args.threads.split(",")):
        rates[threads] = rate(pictures, threads, args.rounds, work)
        print(f"{threads} threads: {rates[threads]:.1f} pictures/s"
              + (f", {rates[threads] / rates[min(rates)]:.2f} x {min(rates)} thread" if threads != min(rates) else ""))


if __name__ == "__main__":
    main()
