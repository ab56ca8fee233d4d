// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The close-ups of an eye (eye_close_up.h).
#include "photo/view/eye_close_up.h"

#include <algorithm>

namespace redeye_tool {

namespace {

// Cuts an eye with its surroundings out of a picture and scales the cut for viewing. CloseUpOf
// needs only the box and the picture's size, and settles the region with a whole-number zoom or
// reduction; CloseUp applies that to the pixels, so one region can cut matching views from several
// pictures of the same size.
constexpr int kMinMargin = 8;

}  // namespace

CloseUpRegion CloseUpOf(const SEyeBox& box, int width, int height)
{
    CloseUpRegion r;
    if (box.left >= static_cast<uint32_t>(width) || box.top >= static_cast<uint32_t>(height) || box.right < box.left ||
        box.bottom < box.top) {
        return r;
    }
    // Half the longer side, at least 8: a 40 x 20 box gets 20 pixels all round, a 6 x 6 box gets
    // 8.
    const int64_t margin =
        std::max<int64_t>(kMinMargin, std::max<int64_t>(box.right - box.left + 1, box.bottom - box.top + 1) / 2);
    // Signed 64-bit, since near the left or top edge the difference goes below zero before it is
    // clamped.
    const int64_t x0 = std::max<int64_t>(0, int64_t{box.left} - margin);
    const int64_t y0 = std::max<int64_t>(0, int64_t{box.top} - margin);
    const int64_t x1 = std::min<int64_t>(width - 1, int64_t{box.right} + margin);
    const int64_t y1 = std::min<int64_t>(height - 1, int64_t{box.bottom} + margin);
    r.x = static_cast<int>(x0);
    r.y = static_cast<int>(y0);
    r.width = static_cast<int>(x1 - x0 + 1);
    r.height = static_cast<int>(y1 - y0 + 1);
    if (r.height < kCloseUpHeight) {
        r.zoom = std::clamp(kCloseUpHeight / r.height, 1, kMaxCloseUpZoom);
    } else {
        // Rounds up, so a region up to twice kCloseUpHeight high keeps its size and one row more
        // is halved.
        r.reduce = (r.height + 2 * kCloseUpHeight - 1) / (2 * kCloseUpHeight);
    }
    return r;
}

RgbImage CloseUp(const RgbImage& picture, const CloseUpRegion& region)
{
    if (region.width <= 0 || region.height <= 0) {
        return RgbImage();
    }
    if (region.reduce > 1) {
        const int n = region.reduce;
        // Only whole cells count: 10 columns reduced by 3 give 3, and the last column is left out.
        RgbImage out(std::max(1, region.width / n), std::max(1, region.height / n));
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                int sum[3] = {0, 0, 0};
                int count = 0;
                // The region's bounds matter when a side is shorter than n; count then holds just
                // the pixels that exist.
                for (int dy = 0; dy < n && y * n + dy < region.height; ++dy) {
                    for (int dx = 0; dx < n && x * n + dx < region.width; ++dx) {
                        const uint8_t* p = picture.At(region.x + x * n + dx, region.y + y * n + dy);
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += p[c];
                        }
                        ++count;
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3.
                    out.At(x, y)[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
                }
            }
        }
        return out;
    }
    const int z = region.zoom;
    RgbImage out(region.width * z, region.height * z);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* p = picture.At(region.x + x / z, region.y + y / z);
            std::copy(p, p + 3, out.At(x, y));
        }
    }
    return out;
}

}  // namespace redeye_tool
