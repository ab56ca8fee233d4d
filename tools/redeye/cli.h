// The redeye command line: `redeye fix ...`, `redeye detect ...` and `redeye demo [DIR]`.
#ifndef REDEYE_TOOLS_REDEYE_CLI_H
#define REDEYE_TOOLS_REDEYE_CLI_H

#include <ostream>
#include <string>

namespace redeye_tool {

// The exit codes of every command.
constexpr int kExitOk = 0;           // every input done
constexpr int kExitInputFailed = 1;  // some input (or a file every input needs) failed; each has its message
constexpr int kExitUsage = 2;        // the command line cannot work; nothing was read or written

// Tells a usage error on err, as every command does; returns kExitUsage.
int UsageFailure(std::ostream& err, const std::string& message);

// Parses the arguments and runs the command; returns one of the exit codes
// above. No exception leaves it. progressTerminal: err is a
// terminal, so a batch may draw a progress bar on it.
int RunRedeye(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal);

}  // namespace redeye_tool

#endif
