# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# On the real photos (skipped without them; nothing of them is kept): the
# module gives what `redeye fix` gives with the same options, its files
# (block by block for JPEG: the same bytes) and its pixels.
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import redeye
from conftest import PHOTOS, read_pixels, write_png

pytestmark = [
    pytest.mark.skipif(not (PHOTOS / "eye_landmarks.tsv").is_file(), reason=f"no photos at {PHOTOS}"),
    pytest.mark.skipif(not redeye.face_detection, reason="built without face detection"),
]

OPTIONS = [({}, []), ({"library": True}, ["--library"])]


def photos():
    return sorted(p for p in PHOTOS.iterdir() if p.suffix.lower() in (".jpg", ".jpeg", ".png"))


def same_file(a, b):
    if a.suffix == ".png":
        return np.array_equal(read_pixels(a), read_pixels(b))  # PNG's tIME chunk says when it was written
    return a.read_bytes() == b.read_bytes()


@pytest.mark.parametrize("kwargs, options", OPTIONS)
def test_fix_file_equals_tool(tmp_path, tool, kwargs, options):
    inputs = photos()
    tool("fix", *inputs, *options, "-o", f"{tmp_path / 'tool'}/")
    (tmp_path / "module").mkdir()
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda p: redeye.fix_file(str(p), str(tmp_path / "module" / p.name), **kwargs),
                                inputs))
    assert sum(len(r["eyes"]) for r in results) > len(inputs)
    for path in inputs:
        assert same_file(tmp_path / "module" / path.name, tmp_path / "tool" / path.name), path.name


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """Each photo's pixels, and the same as a PNG file in folder."""
    folder = tmp_path_factory.mktemp("pictures")
    pixels = {path.stem + ".png": read_pixels(path) for path in photos()}
    for name, rgb in pixels.items():
        write_png(folder / name, rgb)
    return folder, pixels


@pytest.mark.parametrize("kwargs, options", OPTIONS)
def test_correct_equals_tool(tmp_path, tool, pictures, kwargs, options):
    folder, pictures = pictures
    tool("fix", *(folder / name for name in pictures), *options, "-o", f"{tmp_path / 'tool'}/")
    with ThreadPoolExecutor(4) as pool:
        fixed = dict(zip(pictures, pool.map(lambda rgb: redeye.correct(rgb, **kwargs), pictures.values())))
    for name, rgb in pictures.items():
        assert np.array_equal(fixed[name], read_pixels(tmp_path / "tool" / name)), name
    assert sum(int((fixed[name] != rgb).any()) for name, rgb in pictures.items()) > len(pictures) // 2
