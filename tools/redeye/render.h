// Pictures for people to look at: before and after side by side, eye boxes outlined.
#ifndef REDEYE_TOOLS_REDEYE_RENDER_H
#define REDEYE_TOOLS_REDEYE_RENDER_H

#include <vector>

#include "tools/redeye/eye_boxes.h"
#include "tools/redeye/image_io.h"
#include "tools/redeye/removal.h"

namespace redeye_tool {

// before | gap | after, both the same size. Each eye box is outlined on both
// halves (green when corrected, amber when rejected) and its contour points
// are marked, and so is each detected face (violet); the inputs are not changed.
RgbImage SideBySide(const RgbImage& before, const RgbImage& after, const std::vector<EyeResult>& eyes,
                    const std::vector<DetectedFace>& faces = {});

}  // namespace redeye_tool

#endif
