// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye fix`: red-eye removal over a batch of pictures or raw NV12 frames.
#ifndef REDEYE_TOOLS_REDEYE_FIX_COMMAND_H
#define REDEYE_TOOLS_REDEYE_FIX_COMMAND_H

#include <ostream>

#include "tools/redeye/fix_options.h"

namespace redeye_tool {

// Per-image outcomes and errors go to out and err; returns kExitOk,
// kExitInputFailed (some input failed) or kExitUsage.
int RunFix(const FixOptions& options, std::ostream& out, std::ostream& err);

}  // namespace redeye_tool

#endif
