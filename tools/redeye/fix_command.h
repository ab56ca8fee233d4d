// `redeye fix`: red-eye removal over a batch of pictures or raw NV12 frames.
#ifndef REDEYE_TOOLS_REDEYE_FIX_COMMAND_H
#define REDEYE_TOOLS_REDEYE_FIX_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

namespace redeye_tool {

constexpr int kDefaultJpegQuality = 95;

struct FixOptions {
    std::vector<std::string> inputs;
    std::string output;                 // a file (one input) or a directory; empty: INPUT_fixed.EXT
    std::string eyesFile;               // JSON eyes file
    std::vector<std::string> eyeOptions;  // --eye values
    std::string calibFile;              // empty: the photo calibration for pictures (calibration_choice.h)
    bool debugOverlay = false;
    std::string logLevel = "warn";
    std::string sideBySide;  // a .png (one input) or a directory
    int quality = kDefaultJpegQuality;  // for JPEG files encoded from pixels
    bool qualityGiven = false;          // --quality was given
    bool reencode = false;              // JPEG to JPEG: encode the whole picture anew
    bool natural = false;               // natural pupils for raw NV12 frames too (pictures get them by default)
    bool library = false;               // the library alone: built-in calibration, no natural pupils (natural.h),
                                        // no red pupil search (red_pupil_search.h)
    bool detect = false;                // find the eyes of images without given eyes (implied without eyes)
    std::string landmarks;              // the landmark model; empty: the installed one
    std::string nv12;       // WIDTHxHEIGHT[:PITCH] of raw inputs
    int jobs = 0;           // 0: the default (see worker_pool.h)
    std::string maxMemory;  // the memory budget, "3G"; empty: the default (see memory_budget.h)
    bool progress = false;  // draw a progress bar on err (a terminal)
    bool force = false;     // replace write-protected outputs
};

// Per-image outcomes and errors go to out and err; returns kExitOk,
// kExitInputFailed (some input failed) or kExitUsage.
int RunFix(const FixOptions& options, std::ostream& out, std::ostream& err);

}  // namespace redeye_tool

#endif
