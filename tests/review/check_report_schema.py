#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
"""Real reports of `redeye fix --report` and `redeye detect --report` validate
against docs/report-schema.json: the demo portrait with its eyes given, found,
a failed input and a name that is not UTF-8, in one batch.

usage: check_report_schema.py REDEYE SCHEMA WORKDIR   (exit 77: skipped)
"""
import json
import os
import shutil
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed (scripts/install-deps.sh installs it)")
    sys.exit(77)


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, errors="replace")
    return result.returncode, result.stdout + result.stderr


def main():
    redeye, schema_path, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    schema = json.load(open(schema_path))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    code, text = run(redeye, "demo", os.path.join(work, "demo"))
    assert code == 0, text
    before = os.path.join(work, "demo", "before.png")
    odd = os.path.join(work, b"odd-\xff-name.png".decode("utf-8", "surrogateescape"))
    shutil.copy(before, odd)
    missing = os.path.join(work, "missing.png")
    reports = []

    def report(name, expected_code, *args):
        path = os.path.join(work, name)
        code, text = run(redeye, *args, "--report", path)
        assert code == expected_code, f"{args}: exit {code}\n{text}"
        reports.append(path)
        return json.load(open(path))

    given = report("given.json", 1, "fix", before, odd, missing, "--eyes", os.path.join(work, "demo", "eyes.json"),
                   "-o", os.path.join(work, "given") + "/", "--side-by-side", os.path.join(work, "sbs") + "/")
    assert [i["status"] for i in given["images"]] == ["done", "done", "failed"], given["images"]
    assert given["images"][1]["input_bytes"].endswith("2d6e616d652e706e67"), given["images"][1]
    assert given["summary"]["outcomes"] == {"corrected": 4}, given["summary"]
    report("again.json", 0, "fix", os.path.join(work, "given", "before.png"), "--eyes",
           os.path.join(work, "demo", "eyes.json"), "-o", os.path.join(work, "again") + "/")
    # Eyes found, where the tool is built with face detection (a build without it says so with exit code 2).
    if run(redeye, "detect", before, "-o", os.path.join(work, "probe.json"))[0] != 2:
        report("found.json", 0, "fix", before, "-o", os.path.join(work, "found") + "/", "--side-by-side",
               os.path.join(work, "found-sbs") + "/")
        report("detect.json", 0, "detect", before, "-o", os.path.join(work, "eyes.json"))
    failures = 0
    for path in reports:
        for error in validator.iter_errors(json.load(open(path))):
            print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
            failures += 1
    # And the schema holds the reports to it: an outcome it does not know, a box of 3 values.
    broken = json.load(open(reports[0]))
    broken["images"][0]["eyes"][0]["outcome"] = "fixed"
    broken["images"][0]["eyes"][1]["box"] = [1, 2, 3]
    found = sorted("/".join(map(str, e.absolute_path)) for e in validator.iter_errors(broken))
    if found != ["images/0/eyes/0/outcome", "images/0/eyes/1/box"]:
        print(f"a broken report gave {found}")
        failures += 1
    print(f"{len(reports)} reports checked against {schema_path}: {failures} errors")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
