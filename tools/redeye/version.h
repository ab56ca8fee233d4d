// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What `redeye --version` says: the tool's version, the library's ABI (its
// soname and the version node of its exports) and the calibrations in use.
#ifndef REDEYE_TOOLS_REDEYE_VERSION_H
#define REDEYE_TOOLS_REDEYE_VERSION_H

#include <string>

namespace redeye_tool {

// "redeye 1.0.0" and the lines below it, each ending in a line feed.
std::string VersionText();

}  // namespace redeye_tool

#endif
