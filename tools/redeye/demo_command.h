// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye demo`: the library on a synthetic portrait, with the built-in calibration.
#ifndef REDEYE_TOOLS_REDEYE_DEMO_COMMAND_H
#define REDEYE_TOOLS_REDEYE_DEMO_COMMAND_H

#include <ostream>
#include <string>

namespace redeye_tool {

struct DemoOptions {
    std::string dir = ".";
    std::string logLevel = "warn";
};

// Writes before.png, after.png, side_by_side.png and eyes.json (the portrait's
// eyes, for trying `redeye fix before.png --eyes eyes.json`) into dir and
// prints the per-eye outcome. kExitOk, or kExitInputFailed when a file cannot be written.
int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err);

}  // namespace redeye_tool

#endif
