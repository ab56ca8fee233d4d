// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The usage error every command tells alike (exit_codes.h).
#include "tools/redeye/exit_codes.h"

namespace redeye_tool {

int UsageFailure(std::ostream& err, const std::string& message)
{
    err << "error: " << message << "\nRun with --help for more information.\n";
    return kExitUsage;
}

}  // namespace redeye_tool
