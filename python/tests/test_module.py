# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The module's calls: what they refuse, what they leave alone, and that they
# give what `redeye fix` and `redeye detect` give for the same picture.
import json
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import redeye
from conftest import eye_args, jpeg_bytes, nv12_frame, read_pixels, shifted, write_png

needs_detection = pytest.mark.skipif(not redeye.face_detection, reason="built without face detection")


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda p: p.astype(np.float32), "dtype uint8"),
        (lambda p: p.astype(np.int16), "dtype uint8"),
        (lambda p: p[..., 0], "shape"),
        (lambda p: np.dstack([p, p[..., :1]]), "shape"),
        (lambda p: p[:0], "1 to 10000"),
        (lambda p: p.tolist(), "numpy array"),
    ],
)
def test_pictures_refused(portrait, make, message):
    rgb, eyes = portrait
    with pytest.raises(ValueError, match=message):
        redeye.correct(make(rgb), eyes)
    if not isinstance(make(rgb), list) and redeye.face_detection:
        with pytest.raises(ValueError, match=message):
            redeye.detect(make(rgb))


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"eyes": [{"box": [1, 2, 3]}]}, "eyes"),
        ({"eyes": [{"box": [1, 2, 3, 4]}]}, "contour"),
        ({"eyes": "202,198,262,232"}, "list of dicts"),
        ({"channel_order": "RGBA"}, "channel_order"),
        ({"calibration": "/nonexistent/calib.xml"}, "calibration"),
        ({"out": np.zeros((10, 10, 3), np.uint8)}, "shape of rgb"),
        ({"out": np.zeros((480, 640, 3), np.float64)}, "dtype uint8"),
    ],
)
def test_options_refused(portrait, kwargs, message):
    rgb, eyes = portrait
    kwargs = {"eyes": eyes, **kwargs}
    with pytest.raises(ValueError, match=message):
        redeye.correct(rgb, **kwargs)


def test_eye_outside_the_picture_refused(portrait):
    rgb, eyes = portrait
    with pytest.raises(ValueError, match="outside"):
        redeye.correct(rgb[:200, :300], eyes)


def test_input_untouched_and_out(portrait):
    rgb, eyes = portrait
    original = rgb.copy()
    fixed = redeye.correct(rgb, eyes)
    assert np.array_equal(rgb, original)
    assert fixed.shape == rgb.shape and fixed.dtype == np.uint8
    assert (fixed != rgb).any(axis=2).sum() > 500

    target = np.zeros_like(rgb)
    assert redeye.correct(rgb, eyes, out=target) is target
    assert np.array_equal(target, fixed)

    in_place = rgb.copy()
    assert redeye.correct(in_place, eyes, out=in_place) is in_place
    assert np.array_equal(in_place, fixed)

    read_only = rgb.copy()
    read_only.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        redeye.correct(rgb, eyes, out=read_only)


def test_bgr_is_rgb_flipped_and_strides_do_not_matter(portrait):
    rgb, eyes = portrait
    fixed = redeye.correct(rgb, eyes)
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    assert np.array_equal(redeye.correct(bgr, eyes, channel_order="BGR"), fixed[..., ::-1])
    # A flipped view is a BGR picture read as RGB through negative strides.
    assert np.array_equal(redeye.correct(bgr[..., ::-1], eyes), fixed)
    # Every other row of a picture twice as high: the same picture, strided.
    tall = np.repeat(rgb, 2, axis=0)
    assert np.array_equal(redeye.correct(tall[::2], eyes), fixed)


def test_report(portrait):
    rgb, eyes = portrait
    small = {"box": [10, 10, 13, 13], "contour": [[10, 11], [11, 10], [12, 10], [13, 11], [12, 13], [11, 13]]}
    fixed, report = redeye.correct(rgb, [eyes[0], small], report=True)
    assert np.array_equal(fixed, redeye.correct(rgb, [eyes[0], small]))
    assert report["calibration"] == "photo" and report["faces"] is None
    corrected, rejected = report["eyes"]
    assert corrected["outcome"] == "corrected" and corrected["box"] == eyes[0]["box"]
    assert corrected["text"].startswith("corrected") and corrected["natural"]
    assert corrected["red_before"] > 100 and corrected["red_after"] < corrected["red_before"] // 5
    l, t, r, b = eyes[0]["box"]
    pupil = corrected["pupil"]
    assert l < pupil["x"] < r and t < pupil["y"] < b and pupil["radius"] > 3
    assert rejected["outcome"] == "rejected" and rejected["rejected_at"] and rejected["pupil"] is None
    # Each eye's own library lines.
    assert any("RedEye rect: l,t(202, 198)" in line for line in corrected["log"])
    assert any("RedEye rect: l,t(10, 10)" in line for line in rejected["log"])
    assert not any("(10, 10)" in line for line in corrected["log"])

    _, library = redeye.correct(rgb, eyes, report=True, library=True)
    assert library["calibration"] == "built-in"
    assert [e["natural"] for e in library["eyes"]] == [False, False]


@pytest.mark.parametrize(
    "kwargs, options",
    [({}, []), ({"library": True}, ["--library"]), ({"calibration": "built-in"}, ["CALIB"])],
)
def test_correct_equals_tool_on_png(tmp_path, tool, portrait, kwargs, options):
    rgb, eyes = portrait
    rgb, eyes = shifted(rgb, eyes, 3, 1)  # odd offsets: chroma pairs differ from the portrait's own
    write_png(tmp_path / "in.png", rgb)
    if options == ["CALIB"]:
        options = ["--calib", tmp_path / "builtin.xml"]
        (tmp_path / "builtin.xml").write_text(
            '<?xml version="1.0"?>\n<RedEyeRemoveConfig><RedeyeDetect/></RedEyeRemoveConfig>\n')
        kwargs = {"calibration": str(tmp_path / "builtin.xml")}
    tool("fix", tmp_path / "in.png", *eye_args(eyes), *options, "-o", tmp_path / "out.png")
    assert np.array_equal(redeye.correct(rgb, eyes, **kwargs), read_pixels(tmp_path / "out.png"))


@needs_detection
def test_found_eyes_equal_tool(tmp_path, tool, portrait):
    rgb, _ = portrait
    write_png(tmp_path / "in.png", rgb)
    tool("detect", tmp_path / "in.png", "-o", tmp_path / "eyes.json")
    assert redeye.detect(rgb) == json.loads((tmp_path / "eyes.json").read_text())["images"]["in.png"]
    assert redeye.detect(np.ascontiguousarray(rgb[..., ::-1]), channel_order="BGR") == redeye.detect(rgb)
    tool("fix", tmp_path / "in.png", "-o", tmp_path / "out.png")
    fixed, report = redeye.correct(rgb, report=True)
    assert report["faces"] == 1 and len(report["eyes"]) == 2
    assert np.array_equal(fixed, read_pixels(tmp_path / "out.png"))


@pytest.mark.parametrize("pitch, natural", [(640, None), (646, None), (640, True)])
def test_nv12_in_place_equals_tool(tmp_path, tool, portrait, pitch, natural):
    rgb, eyes = portrait
    frame = nv12_frame(rgb, pitch)
    (tmp_path / "in.nv12").write_bytes(frame.tobytes())
    options = ["--natural"] if natural else []
    tool("fix", tmp_path / "in.nv12", "--nv12", f"640x480:{pitch}", *eye_args(eyes), *options,
         "-o", tmp_path / "out.nv12")
    expected = np.frombuffer((tmp_path / "out.nv12").read_bytes(), np.uint8)
    address = frame.__array_interface__["data"][0]
    report = redeye.correct_nv12(frame, 640, 480, pitch, eyes, report=True, natural=natural)
    assert frame.__array_interface__["data"][0] == address
    assert np.array_equal(frame, expected)
    assert report["calibration"] == "built-in"
    assert [e["outcome"] for e in report["eyes"]] == ["corrected", "corrected"]
    assert [e["natural"] for e in report["eyes"]] == [bool(natural)] * 2
    # Other writable buffers take the same way.
    again = bytearray(nv12_frame(rgb, pitch).tobytes())
    assert redeye.correct_nv12(again, 640, 480, pitch, eyes, natural=natural) is None
    assert bytes(again) == expected.tobytes()


@pytest.mark.parametrize(
    "make, geometry, message",
    [
        (lambda f: f.tobytes(), (640, 480, 640), "writable"),
        (lambda f: f[:-1], (640, 480, 640), "bytes"),
        (lambda f: np.repeat(f, 2)[::2], (640, 480, 640), "contiguous"),
        (lambda f: f.view(np.uint16), (640, 480, 640), "uint8"),
        (lambda f: f, (640, 480, 639), "pitch"),
        (lambda f: f, (0, 480, 640), ""),
        (lambda f: [0] * f.size, (640, 480, 640), "buffer"),
    ],
)
def test_nv12_refused(portrait, make, geometry, message):
    rgb, eyes = portrait
    with pytest.raises(ValueError, match=message):
        redeye.correct_nv12(make(nv12_frame(rgb, 640)), *geometry, eyes)
    with pytest.raises(ValueError, match="exclude"):
        redeye.correct_nv12(nv12_frame(rgb, 640), 640, 480, 640, eyes, natural=True, library=True)


@pytest.mark.parametrize("out, options", [("out.png", []), ("out.jpg", []), ("out.jpg", ["--reencode"])])
def test_fix_file_equals_tool(tmp_path, tool, portrait, out, options):
    rgb, eyes = portrait
    write_png(tmp_path / "in.png", rgb)
    (tmp_path / "in.jpg").write_bytes(jpeg_bytes(rgb))
    source = tmp_path / ("in.jpg" if out.endswith(".jpg") else "in.png")
    tool("fix", source, *eye_args(eyes), *options, "-o", tmp_path / ("tool_" + out))
    result = redeye.fix_file(str(source), str(tmp_path / out), eyes=eyes, reencode=bool(options))
    assert result["output"] == str(tmp_path / out)
    assert [e["outcome"] for e in result["eyes"]] == ["corrected", "corrected"]
    assert "eye 1 [202, 198, 262, 232]: corrected" in result["report"]
    if out.endswith(".png"):
        assert np.array_equal(read_pixels(tmp_path / out), read_pixels(tmp_path / ("tool_" + out)))
    else:
        assert (tmp_path / out).read_bytes() == (tmp_path / ("tool_" + out)).read_bytes()


def test_fix_file_errors(tmp_path, portrait):
    _, eyes = portrait
    (tmp_path / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\nbroken")
    with pytest.raises(redeye.Error, match="broken.png"):
        redeye.fix_file(str(tmp_path / "broken.png"), str(tmp_path / "out.png"), eyes=eyes)
    assert not (tmp_path / "out.png").exists()
    with pytest.raises(redeye.Error, match="missing.png"):
        redeye.fix_file(str(tmp_path / "missing.png"), str(tmp_path / "out.png"), eyes=eyes)
    with pytest.raises(ValueError):
        redeye.fix_file(str(tmp_path / "broken.png"), str(tmp_path / "out.gif"), eyes=eyes)


def test_threads_give_the_serial_results(portrait):
    rgb, eyes = portrait
    # Pictures at other places, and calls of three calibrations and of frames
    # mixed, so that the record changes between groups while others run.
    jobs = []
    for k in range(24):
        picture, moved = shifted(rgb, eyes, 5 * k, 3 * k)
        kind = k % 4
        jobs.append((kind, picture, moved))

    def run(job):
        kind, picture, moved = job
        if kind == 3:
            frame = nv12_frame(picture, 640)
            report = redeye.correct_nv12(frame, 640, 480, 640, moved, report=True)
            return frame, report
        options = [{}, {"library": True}, {"calibration": "built-in"}][kind]
        return redeye.correct(picture, moved, report=True, **options)

    serial = [run(job) for job in jobs]
    with ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(run, jobs))
    for (a, report_a), (b, report_b) in zip(serial, parallel):
        assert np.array_equal(a, b)
        assert report_a == report_b
