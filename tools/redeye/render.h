// Pictures for people to look at: before and after side by side, eye boxes outlined.
#ifndef REDEYE_TOOLS_REDEYE_RENDER_H
#define REDEYE_TOOLS_REDEYE_RENDER_H

#include <cstdint>
#include <vector>

#include "tools/redeye/eye_boxes.h"
#include "tools/redeye/image_io.h"
#include "tools/redeye/removal.h"

namespace redeye_tool {

// The widest side-by-side picture: a screen's width.
constexpr int kMaxSideBySideWidth = 1920;

// before | gap | after, both the same size, reduced to fit kMaxSideBySideWidth;
// below, a row for each eye with its surroundings enlarged, before | after.
// Each eye box is outlined (green when corrected, yellow when partly
// corrected, orange when rejected; dashed when the eye was taken to a frame of
// its own, with one small square per step of reduction above its top-left
// corner when at a reduced scale; above its top-right corner a blue square
// when the tool finished the pupil and a black one in a white frame when it
// darkened it) and its contour points are marked, and so
// is each detected face (violet), in a width of a few canvas pixels whatever
// the scale; the inputs are not changed.
RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces = {});

}  // namespace redeye_tool

#endif
