// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Writing the outputs of one input file: the corrected picture in its format
// (a JPEG to JPEG block-exact, see jpeg_blocks.h) and the side-by-side
// picture (render.h).
#ifndef REDEYE_PHOTO_FILE_OUTPUTS_H
#define REDEYE_PHOTO_FILE_OUTPUTS_H

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "photo/base/file_io.h"
#include "photo/correct/removal.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/format/image_io.h"
#include "photo/format/nv12.h"
#include "photo/picture/picture_load.h"

namespace redeye_tool {

// One input file and the files made from it.
struct Job {
    std::string input;
    std::string output;
    std::optional<ImageFormat> outputFormat;  // none: the format the input turns out to have
    std::string sideBySide;                   // empty: none
    bool force = false;                       // replace write-protected outputs (--force)
    bool dryRun = false;                      // write nothing, say what would be written (--dry-run)
    bool keepTime = false;                    // the output keeps the input's times (--keep-time)
    std::optional<FileTimes> inputTimes;      // with keepTime: the input's, as found (none: unreadable)
};

// loaded.frame is the corrected frame, before the one the library was given.
// All outputs are written, or none: each goes to a temporary file, and they are
// renamed onto their names only when all were made. Throws ToolError naming
// the file that cannot be written; report gets the lines about how the output
// was made.
// quality: of a JPEG encoded from pixels (and of a HEIC or AVIF when qualityGiven); requantising: of the blocks a JPEG
// written block by block re-encodes (jpeg_blocks.h). inputTimes: the corrected
// output gets them (--keep-time), else null. A dry run (job.dryRun) makes every
// output in memory and checks that it could be written, but writes nothing;
// report says what would be written.
// Returns how the output was made: "block rewrite", "copy" (no pixel changed,
// or a greyscale JPEG), "PNG rewrite", "re-encode" (a JPEG encoded from the
// pixels), "PNG encode" (a PNG from another format) or "raw frame".
const char* WriteOutputs(const Job& job, int quality, bool qualityGiven, Requantising requantising,
                         const LoadedPicture& loaded,
                  const Nv12Frame& before, const FileTimes* inputTimes,
                  const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces,
                  std::ostringstream& report);

}  // namespace redeye_tool

#endif
