// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The record search for detected eyes: the library run on a few eye records
// around the same eye, and the record kept whose result leaves the least red.
//
// The library's result for an eye depends on the record it is given, the box
// and above all the six contour points: it reads the red only inside the
// contour, picks its red threshold from what the contour holds, and takes the
// colour to recolour towards from around the pupil it finds there. A detected
// eye's record is the tool's own guess (the landmarks' eyelid contour and
// eye_boxes.h's margins), often tighter than the pupil or cutting it. So for a
// detected eye the tool tries, besides the detected record:
// - the contour scaled about its centre (kContourScales: taller, larger,
//   smaller), each with the usual margins;
// - the detected contour with other box margins (kBoxMargins);
// - a hexagon around the pupil circle the library found with the best record
//   so far, at kPupilHexagonReach times its radius.
// Each candidate is one library run on a copy of the picture region around the
// eye (in a frame of its own, or at the reduced scale its size needs:
// large_eyes.h). The record kept is the one whose result leaves the fewest
// strongly red pixels (outcome.h) inside the detected contour; on a tie the one
// that changes fewest pixels visibly outside it (outcome.h), then the earliest. A candidate
// that visibly changes more than kOutsideSlack pixels more than the detected
// record outside the detected contour, within its bounding box, is not taken:
// the contour the library is given may reach past the eyelids.
// The search holds two copies of the window at a time (the window is the
// detected box with half its size again on each side, within the picture: at
// most 1.5 bytes a pixel twice), less than the face finder's images, which
// --detect has released by then and the picture's footprint counts.
// The kept record is then run once more, on the picture itself, exactly as
// `--eye` with that record would run it: what the tool applies is one library
// run's output, and the report names the record.
#ifndef REDEYE_PHOTO_CORRECT_RECORD_SEARCH_H
#define REDEYE_PHOTO_CORRECT_RECORD_SEARCH_H

#include <cstdint>
#include <vector>

#include "photo/correct/library_run.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

// Across and down, about the contour's centre.
struct ContourScale {
    double x;
    double y;
};
constexpr ContourScale kContourScales[] = {{1.0, 1.3}, {1.0, 1.6}, {1.2, 1.2}, {1.4, 1.4}, {0.8, 0.8}};
constexpr double kPupilHexagonReach[] = {1.3, 1.6, 2.0, 2.5};
struct BoxMargins {
    double x;
    double y;
};
constexpr BoxMargins kBoxMargins[] = {{0.25, 0.3}, {0.25, 1.0}, {0.25, 1.5}, {0.5, 0.6}, {0.1, 0.6}};
constexpr long kOutsideSlack = 3;

// The detected record first, then the scaled contours' records and the other
// margins' (none twice).
std::vector<SEyeBox> ContourCandidates(const SEyeBox& detected, uint32_t width, uint32_t height);


// Runs the search for the detected record and applies the kept record's result
// to frame; the result's box is the detected record, usedBox the kept one.
EyeResult CorrectDetectedEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& detected);

}  // namespace redeye_tool

#endif
