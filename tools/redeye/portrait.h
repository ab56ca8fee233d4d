// A synthetic flash portrait with two red eyes, drawn deterministically.
#ifndef REDEYE_TOOLS_REDEYE_PORTRAIT_H
#define REDEYE_TOOLS_REDEYE_PORTRAIT_H

#include <vector>

#include "interface/redeye_remove.h"
#include "tools/redeye/image_io.h"

namespace redeye_tool {

struct Portrait {
    RgbImage image;
    std::vector<SEyeBox> eyes;  // left eye first; boxes and contour points in image pixels
};

Portrait DrawPortrait();

}  // namespace redeye_tool

#endif
