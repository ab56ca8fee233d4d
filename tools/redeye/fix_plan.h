// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Planning the outputs of `redeye fix`: each input's output file and
// side-by-side picture, settled and checked before any work starts.
#ifndef REDEYE_TOOLS_REDEYE_FIX_PLAN_H
#define REDEYE_TOOLS_REDEYE_FIX_PLAN_H

#include <vector>

#include "photo/file_outputs.h"
#include "tools/redeye/fix_options.h"
#include "tools/redeye/input_folders.h"

namespace redeye_tool {

// One job per input of inputs (options.inputs with its folders opened), in
// input order, with the times inputs found (--keep-time); an input found below
// a given folder goes to the same folder below the output folders. Throws
// UsageError for an output that cannot be written as asked: an unknown format,
// a name claimed twice, ...
std::vector<Job> PlanJobs(const FixOptions& options, const InputFiles& inputs);

}  // namespace redeye_tool

#endif
