// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// An eye's surroundings cut out of a picture and brought to a size a person
// can judge at a glance: the close-ups of the review page (`redeye review`),
// the same region before and after so that the two line up exactly.
#ifndef REDEYE_PHOTO_VIEW_EYE_CLOSE_UP_H
#define REDEYE_PHOTO_VIEW_EYE_CLOSE_UP_H

#include <cstdint>

#include "interface/redeye_remove.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

// The close-up's height: a smaller region is enlarged (by whole steps, at
// most kMaxCloseUpZoom times), a larger one reduced (by averaging whole
// blocks) until it is at most twice as high.
constexpr int kCloseUpHeight = 160;
constexpr int kMaxCloseUpZoom = 8;

struct CloseUpRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int zoom = 1;    // each pixel shown zoom x zoom times
    int reduce = 1;  // or each reduce x reduce block shown as one pixel
};

// The eye's box with half its larger side around it on every side (at least 8
// pixels), within a width x height picture; empty when the box lies outside it.
CloseUpRegion CloseUpOf(const SEyeBox& box, int width, int height);

// The region of picture, enlarged or reduced as it says.
RgbImage CloseUp(const RgbImage& picture, const CloseUpRegion& region);

}  // namespace redeye_tool

#endif
