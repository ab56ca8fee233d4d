// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye detect`: finds the faces and eyes of pictures and writes them as an
// eyes file ({"images": {"NAME": [EYE, ...]}}) to check and edit before
// `redeye fix --eyes`.
#ifndef REDEYE_TOOLS_REDEYE_DETECT_COMMAND_H
#define REDEYE_TOOLS_REDEYE_DETECT_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

namespace redeye_tool {

struct DetectOptions {
    std::vector<std::string> inputs;  // files, and folders of pictures
    std::string output;     // the eyes file
    std::string landmarks;  // the landmark model; empty: the installed one
    std::string nv12;       // WIDTHxHEIGHT[:PITCH] of raw inputs
    int jobs = 0;           // 0: the default (see worker_pool.h)
    std::string maxMemory;  // the memory budget, "3G"; empty: the default (see memory_budget.h)
    bool force = false;     // replace a write-protected eyes file
    std::string report;     // the JSON report to write (run_report.h); empty: none
    bool recursive = false;  // a folder input: its folders' pictures too (-r)
};

// Returns kExitOk, kExitInputFailed (some input failed; the file lists the
// others) or kExitUsage.
int RunDetect(const DetectOptions& options, std::ostream& out, std::ostream& err);

}  // namespace redeye_tool

#endif
