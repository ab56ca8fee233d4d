// Planning the outputs of `redeye fix`: each input's output file and
// side-by-side picture, settled and checked before any work starts.
#ifndef REDEYE_TOOLS_REDEYE_FIX_PLAN_H
#define REDEYE_TOOLS_REDEYE_FIX_PLAN_H

#include <optional>
#include <string>
#include <vector>

#include "tools/redeye/fix_command.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

struct Job {
    std::string input;
    std::string output;
    std::optional<ImageFormat> outputFormat;  // none: the format the input turns out to have
    std::string sideBySide;                   // empty: none
    bool force = false;                       // replace write-protected outputs (--force)
};

// One job per input, in input order. Throws UsageError for an output that
// cannot be written as asked: an unknown format, a name claimed twice, ...
std::vector<Job> PlanJobs(const FixOptions& options);

}  // namespace redeye_tool

#endif
