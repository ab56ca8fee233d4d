// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Close-up eyes: eye boxes beyond the library's limits, corrected by the tool
// around the library instead of refused.
//
// The library refuses a box larger than a quarter of the frame in either
// direction, and its detector a patch of more than 65536 pixels. Both limits
// concern memory and the size of a face in a camera frame, not the eye: the
// library reads and writes only inside the box. So
// - an eye whose box exceeds a quarter of the picture is processed in a frame
//   of its own, four times the box's size each way, holding the box's pixels
//   (with the same chroma pairing), and the box is copied back: the result is
//   exactly what the library computes for that patch;
// - an eye whose evened box exceeds 65536 pixels is averaged down by the
//   smallest integer factor that makes the patch fit, corrected in a frame of
//   its own, and the change of Cb and Cr is brought back to full size,
//   interpolated bilinearly between the reduced chroma pairs and applied only
//   where the reduced patch changed; luma is not touched, so the full-size
//   detail stays.
#ifndef REDEYE_PHOTO_CORRECT_LARGE_EYES_H
#define REDEYE_PHOTO_CORRECT_LARGE_EYES_H

#include "photo/correct/library_run.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

struct EyePlan {
    EyeWay way = EyeWay::InFrame;
    int scale = 1;
};

// The way the eye with this box goes. A box that lies outside the frame, is
// too small or has a contour point outside it goes in the frame, where the
// library's own checks reject it as they always do.
EyePlan PlanEye(const Nv12Frame& frame, const SEyeBox& box);

// Runs the library on one eye the planned way; frame is corrected in place.
EyeResult CorrectEye(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box);

// Runs the library on one eye in a frame of its own (at the plan's scale when
// that is reduced), whatever the size of frame: the library reads and writes
// only inside the box, so the result is what it computes for the box in any
// frame. The result's way is the plan's. frame is corrected in place.
EyeResult CorrectEyeApart(RedeyeRemove& remover, Nv12Frame& frame, const SEyeBox& box, const EyePlan& plan);

// The box with its six points moved by (-dx, -dy).
SEyeBox Moved(const SEyeBox& box, uint32_t dx, uint32_t dy);

// Copies the luma and the chroma pairs of w x h pixels (whole pairs from even
// offsets) from (fromX, fromY) of one frame to (toX, toY) of another.
void CopyWindow(const Nv12Frame& from, uint32_t fromX, uint32_t fromY, Nv12Frame& to, uint32_t toX, uint32_t toY,
                uint32_t w, uint32_t h);

// " in a frame of its own", " at 1/2 scale", or "" in the frame.
std::string WayText(const EyeResult& eye);

}  // namespace redeye_tool

#endif
