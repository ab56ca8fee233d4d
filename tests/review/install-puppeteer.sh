#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Installs puppeteer-core (pinned) from the npm registry into a cache folder for
# the review page's browser test, without the browser it would download:
# the test drives Debian's chromium. Prints the folder holding node_modules.
# usage: tests/review/install-puppeteer.sh [DIR]   (default: build/review-node)
set -eu
PUPPETEER_VERSION=24.43.1
dir=${1:-"$(dirname "$0")/../../build/review-node"}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ ! -f "$dir/node_modules/puppeteer-core/package.json" ] ||
    ! grep -q "\"version\": \"$PUPPETEER_VERSION\"" "$dir/node_modules/puppeteer-core/package.json"; then
    (cd "$dir" && [ -f package.json ] || echo '{"private": true}' > package.json)
    PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$dir" --no-audit --no-fund --silent \
        "puppeteer-core@$PUPPETEER_VERSION" >&2
fi
echo "$dir"
