// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The redeye command line: `redeye fix ...`, `redeye detect ...` and `redeye demo [DIR]`.
#ifndef REDEYE_TOOLS_REDEYE_CLI_H
#define REDEYE_TOOLS_REDEYE_CLI_H

#include <ostream>

#include "tools/redeye/exit_codes.h"

namespace redeye_tool {

// Parses the arguments and runs the command; returns one of the exit codes
// (exit_codes.h). No exception leaves it. progressTerminal: err is a
// terminal, so a batch may draw a progress bar on it.
int RunRedeye(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal);

}  // namespace redeye_tool

#endif
