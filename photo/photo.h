// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The photo library for its callers (the redeye command line, the Python
// module): a picture in memory corrected or searched for eyes, one file fixed
// to another as `redeye fix IN -o OUT` does, and what they need around it.
//
// Threads: each thread drives its own RedeyeRemove and FaceFinder. The
// library reads one process-wide calibration record: set it
// (SetCalibration) while no correction runs. The library's lines go to the
// LogCollector of the thread that logs them once a ToolLogSink is installed
// (library_run.h); each eye's lines are in its EyeResult.
#ifndef REDEYE_PHOTO_PHOTO_H
#define REDEYE_PHOTO_PHOTO_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "photo/base/tool_error.h"
#include "photo/correct/calibration_choice.h"
#include "photo/correct/library_run.h"
#include "photo/correct/outcome.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/eyes/find_eyes.h"
#include "photo/fix_file.h"
#include "photo/options.h"

namespace redeye_tool {

enum class ChannelOrder { Rgb, Bgr };

// An upright picture in memory: three 8-bit samples a pixel in channel order,
// width of them a row, rows stride bytes apart.
struct Pixels {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    ChannelOrder order = ChannelOrder::Rgb;
};

// The calibration record pictures are corrected with under the options: the
// file calibFile (over the built-in values), the built-in values with
// library, else the photo calibration. Throws ToolError naming a file that
// does not load; the library's lines about it go to err from the options'
// log level up.
RedeyeCalibParam PictureCalibration(const PhotoOptions& options, std::ostream& err);
// The calibration record raw NV12 frames are corrected with: the file
// calibFile, else the built-in values (the camera's).
RedeyeCalibParam FrameCalibration(const PhotoOptions& options, std::ostream& err);
// Makes it the process-wide record. No correction may run meanwhile.
void SetCalibration(const RedeyeCalibParam& calibration);

struct PictureCorrection {
    std::vector<EyeResult> eyes;      // per eye, in upright pixels, in the order given or found
    std::vector<DetectedFace> faces;  // the faces the eyes were found on (none when given)
};

// Corrects the picture into out (out.data's picture of the same size and
// order, rows outStride bytes apart; it may be the input itself), with the
// given eyes (pEyes: boxes and contour points in the picture's pixels) or,
// with pEyes null, the eyes FindEyes finds (pFinder must be set). The
// pixels are those `redeye fix` writes for the picture as an 8-bit RGB PNG
// with the same options. Throws ToolError for a picture the tool does not
// take or an eye outside it.
PictureCorrection CorrectPixels(const Pixels& in, uint8_t* pOut, size_t outStride,
                                const std::vector<EyeInput>* pEyes, const PhotoOptions& options,
                                RedeyeRemove& remover, FaceFinder* pFinder);

// Corrects a raw NV12 frame (a camera's) in place as `redeye fix FRAME.nv12
// --nv12 ...` does, with the eyes in the frame's pixels: what the library
// gives, finished and darkened only with options.natural. Throws ToolError
// for a frame the library refuses or an eye outside it.
std::vector<EyeResult> CorrectNv12(Nv12Frame& frame, const std::vector<EyeInput>& eyes, const PhotoOptions& options,
                                   RedeyeRemove& remover);

// The eyes `redeye detect` lists for the picture: the faces' eyes, and where
// no face gives one the red pupils found without a face.
FoundEyes DetectEyes(const Pixels& in, FaceFinder& finder);

// Fixes the file input into output as `redeye fix INPUT -o OUTPUT` does (the
// format from output's extension; a JPEG to JPEG block by block), with the
// given eyes (in the upright picture's pixels) or, pEyes null, the found
// ones. Never throws: a failed file has its message in errors and wrote
// nothing; report has the lines `redeye fix` prints for it.
FileResult FixOneFile(const std::string& input, const std::string& output, const std::vector<EyeInput>* pEyes,
                      const PhotoOptions& options, RedeyeRemove& remover, FaceFinder* pFinder);

}  // namespace redeye_tool

#endif
