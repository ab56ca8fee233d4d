// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A synthetic flash portrait with two red eyes, drawn deterministically.
#ifndef REDEYE_PHOTO_VIEW_PORTRAIT_H
#define REDEYE_PHOTO_VIEW_PORTRAIT_H

#include <vector>

#include "interface/redeye_remove.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

struct Portrait {
    RgbImage image;
    std::vector<SEyeBox> eyes;  // left eye first; boxes and contour points in image pixels
};

Portrait DrawPortrait();

}  // namespace redeye_tool

#endif
