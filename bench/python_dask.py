#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Pictures a second through examples/dask_batch.py's task on LocalClusters
of 1, 2, 4 and 8 worker processes.

  PYTHONPATH=build/default/python bench/python_dask.py [PHOTOS_DIR] [--workers 1,2,4,8] [--rounds 2]

Each task is redeye.fix_file of one photo of PHOTOS_DIR (default
../shared/photos; without them, demo portraits written as JPEG at 1600 x 1200)
into a temporary folder, eyes found, one thread a worker. A cluster gets a
warm-up batch (each worker loads the module and the landmark model), then
--rounds batches of every photo four times, the largest files first; the best
batch is reported.
"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from dask_batch import fix_one  # noqa: E402  the example's task


def inputs_in(folder, scratch):
    if folder and (folder / "eye_landmarks.tsv").is_file():
        paths = sorted(p for p in folder.iterdir() if p.suffix.lower() in (".jpg", ".jpeg", ".png"))
        return paths, f"{len(paths)} photos of {folder}"
    import numpy as np
    from PIL import Image

    import redeye

    rgb, _ = redeye.demo_portrait()
    big = Image.fromarray(rgb).resize((1600, 1200), Image.BILINEAR)
    paths = []
    for k in range(16):
        paths.append(scratch / f"portrait_{k}.jpg")
        Image.fromarray(np.roll(np.asarray(big), 7 * k, axis=1)).save(paths[-1], quality=90)
    return paths, "16 demo portraits at 1600 x 1200 (JPEG)"


def batch(client, paths, out, tag):
    # The largest first, so that the few large ones do not leave most workers idle at the end.
    paths = sorted(paths, key=lambda p: p.stat().st_size, reverse=True)
    futures = [client.submit(fix_one, str(p), str(out / f"{tag}_{k}_{p.name}"), None, {}, pure=False)
               for p in paths for k in range(4)]
    start = time.perf_counter()
    results = client.gather(futures)
    seconds = time.perf_counter() - start
    failed = [r for r in results if "error" in r]
    if failed:
        raise SystemExit(f"failed: {failed[0]}")
    return len(results) / seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default = Path(__file__).resolve().parents[1] / ".." / "shared" / "photos"
    parser.add_argument("photos", nargs="?", type=Path, default=Path(os.environ.get("REDEYE_PHOTOS_DIR", default)))
    parser.add_argument("--workers", default="1,2,4,8", help="worker process counts, comma-separated")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()

    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        paths, what = inputs_in(args.photos, scratch)
        print(f"{what}, each 4 times a batch; {os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f}")
        rates = {}
        for workers in (int(w) for w in args.workers.split(",")):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                batch(client, paths, scratch, "warm")
                rates[workers] = max(batch(client, paths, scratch, f"r{r}") for r in range(args.rounds))
            one = min(rates)
            print(f"{workers} workers: {rates[workers]:.1f} pictures/s"
                  + (f", {rates[workers] / rates[one]:.2f} x {one} worker" if workers != one else ""), flush=True)


if __name__ == "__main__":
    main()
