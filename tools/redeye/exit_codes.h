// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The exit codes of every command, and the usage error every command tells alike.
#ifndef REDEYE_TOOLS_REDEYE_EXIT_CODES_H
#define REDEYE_TOOLS_REDEYE_EXIT_CODES_H

#include <ostream>
#include <string>

namespace redeye_tool {

constexpr int kExitOk = 0;           // every input done
constexpr int kExitInputFailed = 1;  // some input (or a file every input needs) failed; each has its message
constexpr int kExitUsage = 2;        // the command line cannot work; nothing was read or written

// Tells a usage error on err, as every command does; returns kExitUsage.
int UsageFailure(std::ostream& err, const std::string& message);

}  // namespace redeye_tool

#endif
