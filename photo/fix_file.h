// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// One input file of `redeye fix`, from its file to its outputs: load it, take
// its eyes (given or detected), correct it (correction.h), write the outputs
// (file_outputs.h) and the report.
#ifndef REDEYE_PHOTO_FIX_FILE_H
#define REDEYE_PHOTO_FIX_FILE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "photo/correct/removal.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/file_outputs.h"
#include "photo/format/nv12.h"
#include "photo/options.h"
#include "photo/picture/memory_budget.h"

namespace redeye_tool {

// What every image of the batch shares, settled before the workers start and
// only read afterwards.
struct FixContext {
    const EyeSet* pEyes = nullptr;
    std::string eyesSource;  // empty: no eyes given
    std::optional<Nv12Geometry> geometry;
    int quality = kDefaultJpegQuality;
    bool qualityGiven = false;  // --quality was on the command line
    bool reencode = false;
    bool natural = false;        // finish and darken the corrected pupils of pictures (natural.h); not with --library
    bool naturalFrames = false;  // and of raw NV12 frames (--natural)
    std::shared_ptr<const LandmarkModel> landmarks;  // set: find the eyes of images without given eyes (the
                                                     // batch makes each worker a FaceFinder of it)
    bool redPupilSearch = false;  // and red pupils outside the faces' eyes (red_pupil_search.h); not with --library
    int logThreshold = 0;
    MemoryBudget* pBudget = nullptr;  // what the workers' pictures may take together
};

// The context's correction choices from the options (its eyes, geometry,
// landmarks and budget are the caller's).
FixContext FixContextFor(const PhotoOptions& options);

// What one image came to, as the summary counts it.
struct ImageOutcome {
    bool failed = false;
    int faces = 0;  // detected
    std::vector<EyeResult> eyes;
};

// Where an eye came from.
struct EyeSource {
    enum class Kind { Given, Face, WithoutFace } kind = Kind::Given;
    int face = 0;  // Face: the face's number, from 1
    int side = 0;  // Face: 0 the right eye, 1 the left
};

// What an image of the run is, beside its eyes' outcomes.
struct ImageFacts {
    std::string input;
    std::string output;      // fix: the file written
    std::string sideBySide;  // fix: "" without --side-by-side
    std::string format;      // "PNG", "JPEG", "NV12"
    std::string outputFormat;
    std::string way;          // how the output was made: "block rewrite", "re-encode", "PNG rewrite", ...
    std::string calibration;  // "photo", "built-in" or the --calib file
    std::string eyesSource;   // "" when the eyes were found, else the --eyes file or "--eye"
    uint32_t width = 0;   // upright, as the eyes are given
    uint32_t height = 0;
    int orientation = 1;  // the EXIF orientation tag
    std::vector<DetectedFace> faces;
    std::vector<EyeSource> sources;  // per eye
};

struct FileResult {
    ImageOutcome outcome;
    ImageFacts facts;    // for the report of the run (calibration set by the batch)
    std::string report;  // for out
    std::string errors;  // for err: warnings, then the error of a failed image
};

// Never throws: a failed image has its message in errors and wrote nothing.
// pFinder: this worker's face finder, or null without --detect.
FileResult FixFile(const Job& job, const FixContext& ctx, RedeyeRemove& remover, FaceFinder* pFinder);

}  // namespace redeye_tool

#endif
