// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Eye records built from a face landmark detector's eye contours, in the form
// the library expects: an eye box around the six contour points with room for
// the pupil, inside the image and the library's box limits.
#ifndef REDEYE_PHOTO_EYES_EYE_BOXES_H
#define REDEYE_PHOTO_EYES_EYE_BOXES_H

#include <cstdint>
#include <string>
#include <vector>

#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"
#include "photo/eyes/eyes.h"

namespace redeye_tool {

struct PixelPoint {
    long x = 0;
    long y = 0;
};

struct PixelRect {  // inclusive, may reach outside the image
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

constexpr int kContourPoints = 6;

// A face as the 68-point landmark scheme describes it: eyes[0] are points
// 36-41, the subject's right eye (on the left of the picture), eyes[1] points
// 42-47; each from the corner on the left of the picture, over the upper lid
// and back along the lower lid: the order around the eye the library wants.
struct DetectedFace {
    PixelRect face;
    PixelPoint eyes[2][kContourPoints];
};

// The box margin on each side, as a part of the contour's width and height.
// The eyelid contour is tight: the pupil often fills the eye opening from lid
// to lid, while the library keeps a red region only when its bounding box lies
// strictly between 15 % and 85 % of the box height (and width), after
// clearing a frame of 3 pixels along the border. A pupil as high as the
// contour needs a margin above 0.21 of it (h / (h + 2m) < 0.7); on the
// reference contours of 67 red eyes in real photos every eye the library
// corrects at all is corrected from 0.3 up to 2.0 alike, and lost below. 0.6
// leaves room for landmark error and keeps 3 pixels of margin from a contour
// 5 pixels high on. Across, the pupil sits in the middle third of the contour;
// every margin from 0 to 0.5 gave the same result, 0.25 keeps it near the box
// middle.
constexpr double kEyeMarginX = 0.25;
constexpr double kEyeMarginY = 0.6;
constexpr uint32_t kMinEyeBoxSide = 10;

// The box around points (clamped into the width x height image): their
// bounding box grown by the margins, at least kMinEyeBoxSide each way, inside
// the image, with its left and top even and, where the image allows, an even
// width and height (so the library's 2 x 2 chroma blocks are whole). The six
// points are copied in order, clamped into the image. A box beyond the
// library's limits (a quarter of the picture, 65536 pixels) keeps its full
// margins: `redeye fix` corrects such eyes in a frame of their own or at a
// reduced scale (large_eyes.h).
SEyeBox EyeBoxFromContour(const PixelPoint (&points)[kContourPoints], uint32_t width, uint32_t height,
                          double marginX = kEyeMarginX, double marginY = kEyeMarginY);

// Both eyes of every face, faces in order, the right eye (landmarks 36-41) first.
std::vector<EyeInput> EyesFromFaces(const std::vector<DetectedFace>& faces, uint32_t width, uint32_t height);

// "face 1, right eye" for eye index 0..1 of face index 0...
std::string DetectedEyeName(size_t face, int eye);

// The record of a hexagon around the circle (picture pixels) at reach times its radius.
SEyeBox PupilHexagon(const PupilCircle& pupil, double reach, uint32_t width, uint32_t height);

}  // namespace redeye_tool

#endif
