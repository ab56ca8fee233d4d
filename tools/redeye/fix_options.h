// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What `redeye fix` is asked to do: its inputs and outputs, how their pictures
// are corrected (PhotoOptions, photo/options.h) and how the batch runs.
#ifndef REDEYE_TOOLS_REDEYE_FIX_OPTIONS_H
#define REDEYE_TOOLS_REDEYE_FIX_OPTIONS_H

#include <string>
#include <vector>

#include "photo/options.h"

namespace redeye_tool {

struct FixOptions : PhotoOptions {
    std::vector<std::string> inputs;    // files, and folders of pictures
    std::string output;                 // a file (one input) or a directory; empty: INPUT_fixed.EXT
    std::string eyesFile;               // JSON eyes file
    std::vector<std::string> eyeOptions;  // --eye values
    bool debugOverlay = false;
    std::string sideBySide;  // a .png (one input) or a directory
    bool detect = false;     // find the eyes of images without given eyes (implied without eyes)
    std::string nv12;        // WIDTHxHEIGHT[:PITCH] of raw inputs
    int jobs = 0;            // 0: the default (see worker_pool.h)
    std::string maxMemory;   // the memory budget, "3G"; empty: the default (see memory_budget.h)
    bool progress = false;   // draw a progress bar on err (a terminal)
    bool force = false;      // replace write-protected outputs
    std::string report;      // the JSON report to write (run_report.h); empty: none
    bool recursive = false;  // a folder input: its folders' pictures too (-r)
    bool dryRun = false;     // everything but writing: say what would be written
    bool keepTime = false;   // outputs keep their input's access and modification times
};

}  // namespace redeye_tool

#endif
