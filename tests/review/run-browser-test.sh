#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The review page's browser test (tests/review/review_page_test.py) with
# Debian's chromium and puppeteer-core from the npm registry; skipped, with a
# line saying why, where node, npm, chromium or the package cannot be had.
# usage: tests/review/run-browser-test.sh [BUILD_DIR]   (default: build/default)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build/default}
skip() {
    echo "SKIP: the review page's browser test: $1"
    exit 0
}
command -v node >/dev/null 2>&1 || skip "node is not installed (scripts/install-deps.sh review)"
command -v npm >/dev/null 2>&1 || skip "npm is not installed (scripts/install-deps.sh review)"
chromium=${CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || skip "$chromium is not installed (scripts/install-deps.sh review)"
/usr/bin/python3 -c "import numpy, PIL" 2>/dev/null || skip "python3-pil or python3-numpy is missing"
node_dir=$(tests/review/install-puppeteer.sh "$build/review-node") || skip "puppeteer-core could not be installed from the npm registry"
CHROMIUM=$chromium /usr/bin/python3 tests/review/review_page_test.py "$build/tools/redeye" "$node_dir" "$build/review-browser-test"
