# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# examples/dask_batch.py on a LocalCluster of two worker processes over a
# small folder drawn here: every picture is written as fix_file writes it, a
# broken one fails alone, and the summary counts them.
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

import redeye
from conftest import jpeg_bytes, read_pixels, shifted, write_png

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_batch.py"


def test_folder_on_two_worker_processes(tmp_path, portrait):
    rgb, eyes = portrait
    folder = tmp_path / "in"
    folder.mkdir()
    moved, moved_eyes = shifted(rgb, eyes, 9, 4)
    write_png(folder / "a.png", rgb)
    (folder / "b.jpg").write_bytes(jpeg_bytes(moved))
    write_png(folder / "c.png", moved)
    (folder / "d.png").write_bytes(b"\x89PNG\r\n\x1a\nbroken")
    (folder / "notes.txt").write_text("not a picture")
    eyes_file = {"images": {"a.png": eyes, "b.jpg": moved_eyes, "c.png": moved_eyes, "d.png": eyes}}
    (tmp_path / "eyes.json").write_text(json.dumps(eyes_file))

    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(folder), str(tmp_path / "out"), "--workers", "2",
         "--eyes", str(tmp_path / "eyes.json")],
        capture_output=True, text=True, env=dict(os.environ), timeout=300)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "summary: 4 pictures (1 failed) on 2 workers, 6 eyes, 6 corrected" in done.stdout, done.stdout
    assert "failed: " in done.stdout and "d.png" in done.stdout
    assert done.stderr.count("eyes corrected") == 3 and "[4/4]" in done.stderr

    for name in ("a.png", "b.jpg", "c.png"):
        expected = tmp_path / ("expected_" + name)
        redeye.fix_file(str(folder / name), str(expected), eyes=eyes_file["images"][name])
        if name.endswith(".jpg"):
            assert (tmp_path / "out" / name).read_bytes() == expected.read_bytes()
        else:
            assert np.array_equal(read_pixels(tmp_path / "out" / name), read_pixels(expected))
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["a.png", "b.jpg", "c.png"]
