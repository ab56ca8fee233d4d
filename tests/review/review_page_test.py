#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""The review page in a real browser: pages made from real runs of `redeye fix
--report` (the demo portrait, and a small batch: the portrait as PNG and as
JPEG) are opened in headless Chromium; an eye is toggled to before and back, one
is undone, the filters are tried and the kept eyes saved. The saved eyes file,
given to `redeye fix --eyes` over the originals, must leave the undone eye as
it was (its pixels equal to the input's) and correct the kept ones. A
screenshot of each page stays in WORKDIR.

usage: review_page_test.py REDEYE NODE_DIR WORKDIR
(NODE_DIR holds node_modules/puppeteer-core: tests/review/install-puppeteer.sh)
"""
import json
import os
import shutil
import subprocess
import sys

import numpy
from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))


def run(*args):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))}: exit {result.returncode}\n{result.stdout}{result.stderr}")
    return result.stdout


def pixels(path):
    with Image.open(path) as picture:
        return numpy.asarray(ImageOps.exif_transpose(picture).convert("RGB")).astype(int)


def region(picture, box):
    left, top, right, bottom = box
    return picture[top:bottom + 1, left:right + 1]


def drive(node_dir, page, work, name, toggle, undo):
    downloads = os.path.join(work, name + "-downloads")
    shutil.rmtree(downloads, ignore_errors=True)
    screenshot = os.path.join(work, name + "-review.png")
    args = ["node", os.path.join(HERE, "drive_review_page.js"), page, downloads, screenshot]
    for which in toggle:
        args += ["--toggle", which]
    for which in undo:
        args += ["--undo", which]
    env = dict(os.environ, NODE_PATH=os.path.join(node_dir, "node_modules"))
    result = subprocess.run(args, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise AssertionError(f"the browser run failed:\n{result.stdout}{result.stderr}")
    seen = json.loads(result.stdout.strip().splitlines()[-1])
    print(f"{name}: {seen['cards']} cards, loaded in {seen['loadMs']} ms, screenshot {screenshot}")
    assert not seen["failures"], seen["failures"]
    assert seen["broken"] == 0, f"{seen['broken']} pictures did not load"
    assert os.path.getsize(screenshot) > 0
    for t in seen["toggled"]:
        assert t["after"].endswith("a.jpg") and t["before"].endswith("b.jpg") and t["back"] == t["after"], t
        assert t["shown"].startswith("before"), t
    assert all(u["undone"] for u in seen["undone"]), seen["undone"]
    assert seen["filters"]["all"] == seen["cards"], seen["filters"]
    return seen, os.path.join(downloads, "kept-eyes.json")


def check(redeye, node_dir, work, name, inputs, fix_args, toggle, undo):
    """One real run, its page driven, and the saved eyes applied to the originals."""
    report = os.path.join(work, name + ".json")
    run(redeye, "fix", *inputs, "-o", os.path.join(work, name + "-out") + "/", "--report", report, *fix_args)
    review = os.path.join(work, name + "-page")
    run(redeye, "review", report, "-o", review)
    first = json.load(open(report))
    eyes = sum(len(i["eyes"]) for i in first["images"])
    seen, kept = drive(node_dir, os.path.join(review, "index.html"), work, name, toggle, undo)
    assert seen["cards"] == eyes, (seen["cards"], eyes)
    assert "redeye fix --eyes kept-eyes.json -o " in seen["command"], seen["command"]
    saved = json.load(open(kept))
    applied = os.path.join(work, name + "-applied")
    run(redeye, "fix", *inputs, "--eyes", kept, "-o", applied + "/", "--report", os.path.join(work, name + "-applied.json"))
    undone = {tuple(u.rsplit(":", 1)) for u in undo}
    for image in first["images"]:
        base = os.path.basename(image["input"])
        before = pixels(image["input"])
        after = pixels(os.path.join(applied, os.path.basename(image["output"])))
        assert len(saved["images"][base]) == len(image["eyes"]) - sum(1 for n, _ in undone if n == base), saved
        for number, eye in enumerate(image["eyes"], 1):
            same = numpy.array_equal(region(before, eye["box"]), region(after, eye["box"]))
            if (base, str(number)) in undone:
                assert same, f"{base} eye {number} was undone, yet changed"
            elif eye["outcome"] == "corrected":
                assert not same, f"{base} eye {number} was kept, yet not corrected"
    print(f"{name}: the saved eyes leave the undone {len(undone)} as they were and correct the kept ones")


def main():
    redeye, node_dir, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    demo = os.path.join(work, "demo")
    run(redeye, "demo", demo)
    eyes = os.path.join(demo, "eyes.json")
    # The batch: the portrait as PNG, and as a JPEG made by the tool (no eyes given: nothing corrected).
    batch = os.path.join(work, "batch")
    os.makedirs(batch)
    shutil.copy(os.path.join(demo, "before.png"), os.path.join(batch, "portrait.png"))
    none = os.path.join(work, "none.json")
    open(none, "w").write('{"eyes": []}')
    run(redeye, "fix", os.path.join(demo, "before.png"), "--eyes", none, "-o", os.path.join(batch, "portrait.jpg"))
    check(redeye, node_dir, work, "demo", [os.path.join(demo, "before.png")], ["--eyes", eyes],
          ["before.png:1"], ["before.png:2"])
    inputs = [os.path.join(batch, "portrait.png"), os.path.join(batch, "portrait.jpg")]
    # The batch's eyes found as `redeye fix` finds them by default, where the tool can.
    found = subprocess.run([redeye, "detect", inputs[0], "-o", os.path.join(work, "probe.json")],
                           capture_output=True).returncode != 2
    check(redeye, node_dir, work, "batch", inputs, [] if found else ["--eyes", eyes],
          ["portrait.jpg:2"], ["portrait.png:1", "portrait.jpg:2"])
    print("the review page passes in headless Chromium")


if __name__ == "__main__":
    main()
