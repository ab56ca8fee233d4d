// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The one error type of the command-line tool: a message that already names
// the file and the position it is about, ready for the terminal.
#ifndef REDEYE_PHOTO_BASE_TOOL_ERROR_H
#define REDEYE_PHOTO_BASE_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace redeye_tool {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// A command line that cannot work (exit code 2), as opposed to an input that failed.
class UsageError : public ToolError {
public:
    explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace redeye_tool

#endif
