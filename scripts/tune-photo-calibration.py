#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Tunes a calibration for photos on a set of photos with reference eye contours.

    scripts/tune-photo-calibration.py [PHOTOS_DIR] [--score pixels|eyes] [--weight W] [--tolerance T]
                                      [-j N] [--write FILE.xml]

Runs redeye_calib_tune (tools/calib_tune.cpp; build it first) over the photos'
reference eyes (PHOTOS_DIR/eye_landmarks.tsv; default ../shared/photos) for
candidate calibrations: the library run as `redeye fix --detect` runs it (with
the record search), each eye's record made from its six reference points, and
measured inside and around the reference contours (red: R > 90 and
R - max(G, B) > 50).

Score of a candidate on a set of photos: the red pixels it removes inside the
contours (--score eyes: per red eye 100 x the share of its red removed, so that
every eye counts alike) minus W (--weight, default 10) times the collateral,
the pixels that were not red before and changed by more than 10 levels outside
every contour anywhere in the photo. So a visibly changed pixel of skin or lid
costs as much as ten red pixels left.

Search, from the built-in values: every combination of the GRID fields (the
chroma vectors, which decide together which colours are red); from the best of
them, coordinate descent over the fields in COORDINATES, each over its list of
values (one field at a time, every value tried with the other fields as they
stand, the best score kept, a tie keeping the value held), in rounds until one
changes nothing (at most --rounds); then each field, in COORDINATES order, goes
back to its built-in value where that loses at most T score points (--tolerance,
default 20): a field leaves its built-in value only for a real gain.

Leave-one-photo-out cross-validation: for each photo the whole search runs on
the other photos, and its choice is measured on the held-out one; the held-out
figures summed over the photos are the cross-validated figures. The final
choice is the search on all photos. Every candidate is measured once on all
photos (cached), so the searches share most of the work (about 1200 candidates,
3.5 minutes with -j 6).

Prints the built-in values' figures, each fold's choice and held-out figures,
the final choice with its figures per photo, and the totals; --write writes the
final choice as a calibration file with every field and a comment saying how
it was made. The candidate files stay in a temporary folder. Commit nothing
made from the photos but the chosen values.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import textwrap
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_XML = os.path.join(ROOT, "calibration", "redeye_calib_default.xml")

VECTORS = ["ChromaVector1", "ChromaVector2", "ChromaVector3"]
SCALARS = ["PupilBallThrd", "MaxINF", "MaxSUP", "SaturationINF", "HueINF", "HueSUP", "MeanGapINF",
           "SizeRatio", "MinArea", "MarginMinRatio", "MarginMaxRatio", "OpenSelThrd", "CloseSelThrd"]

# The fields searched and the values tried, in descent order. The chroma
# vectors are (Cb, Cr) directions: a pixel is red inside the sector from
# ChromaVector3 counter-clockwise to ChromaVector1, so ChromaVector1 = (-a, 5)
# admits Cr > (5 / a) |Cb| on the orange side (Cb < 0) and ChromaVector3 =
# (4, b) Cr > (b / 4) Cb on the magenta side; ChromaVector2 = (a2, 25) is the
# redness measure (25 Cr - a2 Cb) / (25 - a2). YcScale multiplies the gain by
# luma, ChromaYcTable, throughout; YcBright multiplies it by 1 + t y / 255,
# raising the gain of bright pixels.
COORDINATES = [
    ("ChromaVector1", [(-2, 5), (-3, 5), (-4, 5), (-9, 10), (-5, 5), (-11, 10), (-6, 5), (-8, 5), (-10, 5),
                       (-15, 5), (-5, 0)]),
    ("ChromaVector3", [(4, 3), (4, 4), (4, 5), (4, 6), (4, 8), (4, 10), (4, 12), (4, 16), (4, 20)]),
    ("ChromaVector2", [(-12, 25), (-8, 25), (-4, 25), (0, 25), (4, 25), (8, 25)]),
    ("HueSUP", [10, 20, 30, 40, 50, 60]),
    ("HueINF", [270, 285, 300, 315, 330]),
    ("SaturationINF", [0, 5, 10, 15, 20, 30]),
    ("MaxINF", [0, 8, 16, 32, 48]),
    ("MaxSUP", [40, 60, 80, 120, 160]),
    ("MeanGapINF", [0, 5, 10, 15, 20, 30]),
    ("PupilBallThrd", [250, 300, 400, 500, 600, 700]),
    ("MinArea", [5, 10, 15, 20, 30]),
    ("SizeRatio", [20, 25, 32, 40, 50]),
    ("YcScale", [0.5, 0.75, 1.0, 1.25, 1.5, 2.0]),
    ("YcBright", [0.0, 0.5, 1.0, 2.0, 3.0]),
]
DERIVED = {"YcScale": 1.0, "YcBright": 0.0}  # the table's built-in form
# The fields first searched together, every combination of their values.
GRID = ["ChromaVector1", "ChromaVector3", "ChromaVector2"]


def read_defaults(path):
    """The calibration file's fields: vectors as tuples, the table as a list, scalars as ints."""
    detect = ET.parse(path).getroot().find("RedeyeDetect")
    values = {}
    for name in VECTORS:
        values[name] = tuple(int(v) for v in detect.find(name).text.split(","))
    values["ChromaYcTable"] = [int(v) for v in detect.find("ChromaYcTable").text.replace(",", " ").split()]
    for name in SCALARS:
        values[name] = int(detect.find(name).text)
    return values


def yc_table(base, scale, bright):
    return [int(round(g * scale * (1.0 + bright * y / 255.0))) for y, g in enumerate(base)]


def calibration_xml(defaults, candidate, comment):
    """The whole calibration file of a candidate (a dict of the searched fields that differ from the defaults)."""
    v = dict(defaults)
    v.update({k: c for k, c in candidate.items() if k not in DERIVED})
    table = yc_table(defaults["ChromaYcTable"], candidate.get("YcScale", 1.0), candidate.get("YcBright", 0.0))
    rows = [", ".join(str(g) for g in table[i:i + 16]) for i in range(0, len(table), 16)]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    if comment:
        lines.append("<!--")
        lines += ["  " + line if line else "" for line in comment.split("\n")]
        lines.append("-->")
    lines += ["<RedEyeRemoveConfig>", "  <RedeyeDetect>"]
    for name in VECTORS:
        lines.append("    <%s>%d,%d</%s>" % (name, v[name][0], v[name][1], name))
    lines.append("    <ChromaYcTable>")
    lines.append(",\n".join("      " + row for row in rows))
    lines.append("    </ChromaYcTable>")
    for name in SCALARS:
        lines.append("    <%s>%d</%s>" % (name, v[name], name))
    lines += ["  </RedeyeDetect>", "</RedEyeRemoveConfig>", ""]
    return "\n".join(lines)


def key_of(candidate):
    return tuple(sorted(candidate.items()))


class Harness:
    """redeye_calib_tune kept running: candidates in, per-photo figures out, each candidate measured once."""

    FIELDS = ["red", "removed", "red_eyes", "well", "in_hue", "near", "whole", "outside8", "shares"]

    def __init__(self, binary, photos, jobs, workdir, defaults):
        self.defaults = defaults
        self.workdir = workdir
        self.cache = {}
        self.proc = subprocess.Popen([binary, os.path.join(photos, "eye_landmarks.tsv"), photos, "-j", str(jobs)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.photos = None

    def measure(self, candidates):
        """Measures the candidates not yet measured; returns their per-photo figures in order."""
        todo = []
        for c in candidates:
            k = key_of(c)
            if k not in self.cache and k not in [key_of(t) for t in todo]:
                todo.append(c)
        paths = {}
        for c in todo:
            name = hashlib.sha1(repr(key_of(c)).encode()).hexdigest()[:16] + ".xml"
            path = os.path.join(self.workdir, name)
            with open(path, "w") as f:
                f.write(calibration_xml(self.defaults, c, ""))
            paths[path] = c
            self.proc.stdin.write(path + "\n")
        self.proc.stdin.flush()
        for _ in todo:
            per_photo = {}
            while True:
                fields = self.proc.stdout.readline().rstrip("\n").split("\t")
                if fields[0] == "photo":
                    per_photo[fields[2]] = dict(zip(self.FIELDS, (float(x) for x in fields[3:])))
                elif fields[0] == "done":
                    if fields[2] != "0":
                        sys.exit("redeye_calib_tune: %s: %s warnings" % (fields[1], fields[2]))
                    break
                else:
                    sys.exit("redeye_calib_tune ended: %r" % (fields,))
            self.cache[key_of(paths[fields[1]])] = per_photo
            if self.photos is None:
                self.photos = list(per_photo)
        return [self.cache[key_of(c)] for c in candidates]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def totals(per_photo, photos):
    t = dict.fromkeys(Harness.FIELDS, 0)
    for p in photos:
        for k in t:
            t[k] += per_photo[p][k]
    return t


def score(per_photo, photos, how, weight):
    t = totals(per_photo, photos)
    gain = t["removed"] if how == "pixels" else 100.0 * t["shares"]
    return gain - weight * t["whole"]


def with_value(candidate, field, value, defaults_of_field):
    c = dict(candidate)
    if value == defaults_of_field[field]:
        c.pop(field, None)
    else:
        c[field] = value
    return c


def best_of(harness, candidates, train, how, weight, held):
    """The candidate of best score on the training photos; held wins a tie, then the first."""
    best, best_score = held, score(harness.cache[key_of(held)], train, how, weight)
    for c in candidates:
        s = score(harness.cache[key_of(c)], train, how, weight)
        if s > best_score:
            best, best_score = c, s
    return best


def grid(defaults_of_field):
    """Every combination of the values of the GRID fields, the others as built in."""
    combos = [dict()]
    for field in GRID:
        values = dict(COORDINATES)[field]
        combos = [with_value(c, field, v, defaults_of_field) for c in combos for v in values]
    return combos


def descend(harness, folds, defaults_of_field, how, weight, rounds):
    """For each training set of folds: the best of the grid, then coordinate descent from it, all folds in
    lockstep; the candidate each reached."""
    start = grid(defaults_of_field)
    harness.measure(start)
    current = [best_of(harness, start, train, how, weight, dict()) for train in folds]
    active = [True] * len(folds)
    for _ in range(rounds):
        changed = [False] * len(folds)
        for field, values in COORDINATES:
            trials = [[with_value(current[i], field, v, defaults_of_field) for v in values] if active[i] else []
                      for i in range(len(folds))]
            harness.measure([c for row in trials for c in row])
            for i, train in enumerate(folds):
                if active[i]:
                    best = best_of(harness, trials[i], train, how, weight, current[i])
                    changed[i] = changed[i] or best is not current[i]
                    current[i] = best
        active = [a and c for a, c in zip(active, changed)]
        if not any(active):
            break
    return current


def prune(harness, folds, chosen, how, weight, tolerance):
    """Each field back at its built-in value, in COORDINATES order, where that loses at most tolerance score
    points on the training photos: a field leaves the built-in value only for a real gain."""
    chosen = [dict(c) for c in chosen]
    for field, _ in COORDINATES:
        trials = [{k: v for k, v in c.items() if k != field} for c in chosen]
        harness.measure([t for c, t in zip(chosen, trials) if field in c])
        for i, train in enumerate(folds):
            if field in chosen[i]:
                loss = (score(harness.cache[key_of(chosen[i])], train, how, weight)
                        - score(harness.cache[key_of(trials[i])], train, how, weight))
                if loss <= tolerance:
                    chosen[i] = trials[i]
    return chosen


def describe(candidate):
    if not candidate:
        return "the built-in values"
    parts = []
    for field, _ in COORDINATES:
        if field in candidate:
            v = candidate[field]
            parts.append("%s %s" % (field, "%d,%d" % v if isinstance(v, tuple) else v))
    return ", ".join(parts)


def figures(t):
    return ("red removed %5.1f %% (%d of %d), red eyes with >= 80 %% removed %d of %d, "
            "collateral %d in the widened boxes, %d in the whole photos"
            % (100.0 * t["removed"] / max(t["red"], 1), t["removed"], t["red"], t["well"], t["red_eyes"],
               t["near"], t["whole"]))


def photo_line(name, t, b):
    return ("  %-34s removed %5d (built-in %5d) of %5d, well %d (%d) of %d, collateral %3d (%3d)"
            % (name, t["removed"], b["removed"], t["red"], t["well"], b["well"], t["red_eyes"], t["whole"],
               b["whole"]))


def score_text(how, weight):
    gain = "red pixels removed" if how == "pixels" else "100 x the share of its red removed, summed over the red eyes"
    return "%s - %g x collateral pixels (whole photos)" % (gain, weight)


def comment_text(args, photos, builtin, cv, full, final):
    b = totals(builtin, photos)

    def line(t):
        return "red removed %.1f %%, red eyes with >= 80 %% removed %d of %d, collateral %d pixels" % (
            100.0 * t["removed"] / t["red"], t["well"], t["red_eyes"], t["whole"])

    made = " ".join([
        "Made by scripts/tune-photo-calibration.py --score %s --weight %g --tolerance %g"
        % (args.score, args.weight, args.tolerance),
        "from the built-in values: the library run as `redeye fix --detect` runs it (with the record search)",
        "on the reference eyes of %d flash photos (%d red eyes), each eye's record made from its six"
        % (len(photos), b["red_eyes"]),
        "reference contour points. Score: %s; red is R > 90 and R - max(G, B) > 50 inside the reference"
        % score_text(args.score, args.weight),
        "contours, collateral the pixels not red before that changed by more than 10 levels outside every",
        "contour. Search: every combination of %s; then coordinate descent over %s"
        % (", ".join(GRID), ", ".join(f for f, _ in COORDINATES)),
        "(YcScale multiplies ChromaYcTable, YcBright multiplies it by 1 + t x luma / 255); then each field",
        "back at its built-in value where that loses at most %g score points." % args.tolerance,
        "Chosen: %s; every other field as built in." % describe(final),
    ])
    return "\n".join(["Red-eye removal calibration for photos (PNG and JPEG pictures)."]
                     + textwrap.wrap(made, 100, break_on_hyphens=False)
                     + ["Leave-one-photo-out, each photo measured with the choice made on the other photos:",
                        "  " + line(cv) + ";",
                        "built-in values: " + line(b) + ";",
                        "this choice on all photos: " + line(full) + "."])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("photos", nargs="?", default=os.path.join(ROOT, "..", "shared", "photos"))
    parser.add_argument("--score", choices=["pixels", "eyes"], default="pixels",
                        help="what the score counts as gained: red pixels removed, or per red eye 100 x the share "
                             "of its red removed")
    parser.add_argument("--weight", type=float, default=10.0, help="the cost of a collateral pixel")
    parser.add_argument("--tolerance", type=float, default=20.0,
                        help="score points a field's value must gain over its built-in value to be kept")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("-j", "--jobs", type=int, default=6)
    parser.add_argument("--build", default=os.environ.get("REDEYE_BUILD", os.path.join(ROOT, "build", "default")))
    parser.add_argument("--write", help="write the final choice as a calibration file")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.photos, "eye_landmarks.tsv")):
        print("tune-photo-calibration: no %s/eye_landmarks.tsv, nothing to tune on" % args.photos)
        return 0
    defaults = read_defaults(DEFAULT_XML)
    defaults_of_field = dict(DERIVED)
    defaults_of_field.update(defaults)
    with tempfile.TemporaryDirectory(prefix="redeye-tune-") as workdir:
        harness = Harness(os.path.join(args.build, "tools", "redeye_calib_tune"), args.photos, args.jobs, workdir,
                          defaults)
        builtin = harness.measure([{}])[0]
        photos = harness.photos
        print("score: %s; tolerance %g" % (score_text(args.score, args.weight), args.tolerance))
        print("built-in values: " + figures(totals(builtin, photos)))
        folds = [[p for p in photos if p != held] for held in photos] + [photos]
        reached = descend(harness, folds, defaults_of_field, args.score, args.weight, args.rounds)
        chosen = prune(harness, folds, reached, args.score, args.weight, args.tolerance)
        cv = dict.fromkeys(Harness.FIELDS, 0)
        print("\nleave-one-photo-out: the choice on the other photos, measured on the held-out one")
        for held, c in zip(photos, chosen[:-1]):
            t = totals(harness.cache[key_of(c)], [held])
            for k in cv:
                cv[k] += t[k]
            print(photo_line(held, t, totals(builtin, [held])) + ": " + describe(c))
        final = chosen[-1]
        full = totals(harness.cache[key_of(final)], photos)
        print("\nfinal choice on all photos: " + describe(final))
        for p in photos:
            print(photo_line(p, totals(harness.cache[key_of(final)], [p]), totals(builtin, [p])))
        print("\nbuilt-in values:            " + figures(totals(builtin, photos)))
        print("cross-validated:            " + figures(cv))
        print("final choice, all photos:   " + figures(full))
        print("candidates measured: %d" % len(harness.cache))
        harness.close()
    if args.write:
        with open(args.write, "w") as f:
            f.write(calibration_xml(defaults, final, comment_text(args, photos, builtin, cv, full, final)))
        print("wrote " + args.write)
    return 0


if __name__ == "__main__":
    sys.exit(main())
