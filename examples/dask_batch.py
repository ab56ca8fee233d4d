#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Corrects the red eyes of a folder of pictures on a Dask cluster.

Each picture is one task: redeye.fix_file(input, output) on a worker, with
the tool's file fidelity (a JPEG rewritten block by block, a PNG with its
chunks, EXIF kept). By default the cluster is a LocalCluster of worker
processes on this machine; --scheduler ADDRESS sends the tasks to a running
cluster instead, whose workers must be able to import redeye and to read the
input and write the output folder (a shared file system).

  examples/dask_batch.py photos/ fixed/ --workers 8
  examples/dask_batch.py /shared/in /shared/out --scheduler tcp://10.0.0.5:8786

Progress goes to standard error, one line a picture as it is done, and the
summary to standard output. Exit status 1 when a picture failed.
"""
import argparse
import json
import os
import sys
import time
from pathlib import Path

PICTURES = (".jpg", ".jpeg", ".png")


def fix_one(source, target, eyes, options):
    """On a worker: one picture. Returns what the summary counts."""
    import redeye  # the worker's own module

    start = time.perf_counter()
    try:
        result = redeye.fix_file(source, target, eyes=eyes, **options)
    except (redeye.Error, ValueError) as e:
        return {"input": source, "error": str(e).strip(), "seconds": time.perf_counter() - start}
    outcomes = [eye["outcome"] for eye in result["eyes"]]
    return {
        "input": source,
        "eyes": len(outcomes),
        "corrected": outcomes.count("corrected"),
        "faces": result["faces"],
        "seconds": time.perf_counter() - start,
    }


def eyes_for(eyes_file, name):
    """The eyes an eyes file gives the picture (the tool's two forms), or None: found."""
    if eyes_file is None:
        return None
    if "images" in eyes_file:
        return eyes_file["images"].get(name)
    return eyes_file["eyes"]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", help="folder of PNG and JPEG pictures")
    parser.add_argument("output", help="folder for the corrected pictures (same names)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    parser.add_argument("--threads-per-worker", type=int, default=1, help="LocalCluster threads a worker")
    parser.add_argument("--eyes", help="JSON eyes file as `redeye fix --eyes` takes it (default: eyes are found)")
    parser.add_argument("--library", action="store_true", help="the library alone, as `redeye fix --library`")
    parser.add_argument("--quiet", action="store_true", help="no progress lines")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster, as_completed

    inputs = sorted(p for p in Path(args.input).iterdir() if p.suffix.lower() in PICTURES)
    if not inputs:
        print(f"no PNG or JPEG pictures in {args.input}", file=sys.stderr)
        return 2
    out_dir = Path(args.output)
    out_dir.mkdir(parents=True, exist_ok=True)
    eyes_file = json.loads(Path(args.eyes).read_text()) if args.eyes else None
    options = {"library": True} if args.library else {}

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads_per_worker,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        futures = [
            client.submit(fix_one, str(p.resolve()), str((out_dir / p.name).resolve()), eyes_for(eyes_file, p.name),
                          options, pure=False)
            for p in inputs
        ]
        results = []
        for done, future in enumerate(as_completed(futures), 1):
            r = future.result()
            results.append(r)
            if not args.quiet:
                what = f"error: {r['error']}" if "error" in r else f"{r['corrected']} of {r['eyes']} eyes corrected"
                print(f"[{done}/{len(futures)}] {Path(r['input']).name}: {what}", file=sys.stderr, flush=True)
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = [r for r in results if "error" in r]
    eyes = sum(r.get("eyes", 0) for r in results)
    corrected = sum(r.get("corrected", 0) for r in results)
    print(f"summary: {len(results)} pictures ({len(failed)} failed) on {workers} workers, {eyes} eyes, "
          f"{corrected} corrected; {seconds:.2f} s, {len(results) / seconds:.1f} pictures/s")
    for r in failed:
        print(f"failed: {r['input']}: {r['error']}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
