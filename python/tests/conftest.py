# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Shared pieces of the module's tests: the module, the redeye binary the
# results are compared with, and pictures drawn here (PNG, JPEG, NV12).
import io
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import redeye

# The real photos, for local checks only (as the C++ tests find them).
PHOTOS = Path(os.environ.get("REDEYE_PHOTOS_DIR") or Path(__file__).resolve().parents[2] / ".." / "shared" / "photos")


@pytest.fixture(scope="session")
def tool():
    """Runs the redeye binary (REDEYE_BINARY) and returns its completed process."""
    binary = os.environ.get("REDEYE_BINARY")
    if not binary:
        pytest.skip("REDEYE_BINARY is not set (ctest sets it)")

    def run(*args, check=True):
        done = subprocess.run([binary, *map(str, args)], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"redeye {' '.join(map(str, args))}: {done.returncode}\n{done.stdout}{done.stderr}")
        return done

    return run


@pytest.fixture(scope="session")
def portrait():
    """The tool's demo portrait and its two eyes."""
    return redeye.demo_portrait()


def eye_option(eye):
    """An eye dict as the tool's --eye value."""
    return ",".join(map(str, eye["box"])) + ":" + ",".join(f"{x},{y}" for x, y in eye["contour"])


def eye_args(eyes):
    args = []
    for eye in eyes:
        args += ["--eye", eye_option(eye)]
    return args


def write_png(path, rgb):
    Image.fromarray(rgb, "RGB").save(path, format="PNG", compress_level=1)


def read_pixels(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


def jpeg_bytes(rgb, quality=90):
    out = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(out, format="JPEG", quality=quality)
    return out.getvalue()


def nv12_frame(rgb, pitch):
    """The picture as an NV12 frame laid out as the library addresses it: luma
    at y * pitch + x, the Cb/Cr pairs from width * height on, rows pitch apart."""
    h, w, _ = rgb.shape
    f = rgb.astype(np.float64)
    y = np.clip(np.rint(0.299 * f[..., 0] + 0.587 * f[..., 1] + 0.114 * f[..., 2]), 0, 255).astype(np.uint8)
    cb = 128 - 0.168736 * f[..., 0] - 0.331264 * f[..., 1] + 0.5 * f[..., 2]
    cr = 128 + 0.5 * f[..., 0] - 0.418688 * f[..., 1] - 0.081312 * f[..., 2]
    frame = np.zeros(w * h + (h + 1) // 2 * pitch, np.uint8)
    for row in range(h):
        frame[row * pitch:row * pitch + w] = y[row]
    for row in range(0, h, 2):
        pairs = np.empty(w, np.float64)
        pairs[0::2] = cb[row:row + 2, 0::2].mean(axis=0)
        pairs[1::2] = cr[row:row + 2, 0::2].mean(axis=0)
        base = w * h + row // 2 * pitch
        frame[base:base + w] = np.clip(np.rint(pairs), 0, 255).astype(np.uint8)
    return frame


def shifted(rgb, eyes, dx, dy):
    """The picture moved by (dx, dy) (wrapping round) and its eyes with it."""
    moved = np.roll(rgb, (dy, dx), axis=(0, 1))
    out = []
    for eye in eyes:
        l, t, r, b = eye["box"]
        out.append({"box": [l + dx, t + dy, r + dx, b + dy], "contour": [[x + dx, y + dy] for x, y in eye["contour"]]})
    return moved, out
