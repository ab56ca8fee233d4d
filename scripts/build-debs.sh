#!/bin/sh
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages (libredeye-remove1, libredeye-remove-dev, redeye,
# python3-redeye) with dpkg-buildpackage -us -uc -b into OUT (default
# build/debs), the test suite run in the build, and checks them with lintian
# (errors fail).
# usage: scripts/build-debs.sh [OUT]     JOBS=N: parallel jobs (default: the cores)
set -eu
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/debs}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
scripts/install-deps.sh debs

# The sources as git has them (committed and new files, not the build trees
# nor anything .gitignore leaves out), in a tree of their own: dpkg-buildpackage
# writes its packages beside the source folder.
rm -rf "$out"
src=$out/src/redeye
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -C "$src" -xf -
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b)
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
rm -rf "$out/src"
lintian --fail-on error --info "$out"/*.changes
ls "$out"
