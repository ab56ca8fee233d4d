// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// How pictures are corrected: the choices `redeye fix` takes from its command
// line beyond the batch itself, and that every other caller of photo.h gives.
#ifndef REDEYE_PHOTO_OPTIONS_H
#define REDEYE_PHOTO_OPTIONS_H

#include <string>

namespace redeye_tool {

constexpr int kDefaultJpegQuality = 95;

struct PhotoOptions {
    std::string calibFile;              // empty: the photo calibration for pictures (calibration_choice.h)
    std::string logLevel = "warn";      // the library's lines shown in reports: debug, info, warn, error, none
    int quality = kDefaultJpegQuality;  // for JPEG files encoded from pixels
    bool qualityGiven = false;          // --quality was given
    bool reencode = false;              // JPEG to JPEG: encode the whole picture anew
    bool natural = false;               // natural pupils for raw NV12 frames too (pictures get them by default)
    bool library = false;               // the library alone: built-in calibration, no natural pupils (natural.h),
                                        // no red pupil search (red_pupil_search.h)
    std::string landmarks;              // the landmark model; empty: the installed one
};

}  // namespace redeye_tool

#endif
