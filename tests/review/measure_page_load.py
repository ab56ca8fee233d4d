#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Measures how long the review page of a large batch takes to load in headless
Chromium (a measurement, not a test): the images of REPORT.json repeated until
the page holds at least EYES eyes, `redeye review` over that, and the page
opened by drive_review_page.js --measure, RUNS times.

usage: measure_page_load.py REDEYE NODE_DIR REPORT.json WORKDIR [EYES [RUNS]]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    redeye, node_dir, report_path, work = sys.argv[1:5]
    wanted = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    runs = int(sys.argv[6]) if len(sys.argv) > 6 else 5
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    report = json.load(open(report_path))
    here = os.path.dirname(os.path.abspath(report_path))
    done = [i for i in report["images"] if i["status"] == "done" and i["eyes"]]
    for image in done:  # the paths as seen from the report's folder
        for key in ("input", "output"):
            if not os.path.isabs(image[key]):
                image[key] = os.path.join(here, image[key])
    images = []
    while sum(len(i["eyes"]) for i in images) < wanted:
        images += done
    report["images"] = images
    large = os.path.join(work, "large.json")
    json.dump(report, open(large, "w"))
    page = os.path.join(work, "page")
    print(subprocess.run([redeye, "review", large, "-o", page], capture_output=True, text=True).stdout.strip())
    size = os.path.getsize(os.path.join(page, "index.html"))
    env = dict(os.environ, NODE_PATH=os.path.join(node_dir, "node_modules"))
    loads = []
    for k in range(runs):
        out = subprocess.run(["node", os.path.join(HERE, "drive_review_page.js"), os.path.join(page, "index.html"),
                              os.path.join(work, "downloads"), os.path.join(work, f"shot{k}.png"), "--measure"],
                             capture_output=True, text=True, env=env, check=True).stdout
        seen = json.loads(out.strip().splitlines()[-1])
        loads.append(seen["loadMs"])
        print(f"run {k + 1}: {seen['cards']} cards, ready after {seen['loadMs']} ms "
              f"(load event at {seen['timing']['load']:.0f} ms)")
    print(f"index.html {size} bytes; median {statistics.median(loads)} ms, slowest {max(loads)} ms")


if __name__ == "__main__":
    main()
