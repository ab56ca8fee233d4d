// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The library's rules for an eye box (library_box.h).
#include "photo/base/library_box.h"

#include "detect/redeye_detect.h"
#include "remove/redeye_remove.h"

namespace redeye_tool {

// Both ends count, so 10..20 spans 11 pixels and gives 10, while 10..10 gives 0. It needs first <=
// last, or the unsigned subtraction wraps.
uint32_t EvenedSize(uint32_t first, uint32_t last)
{
    return (last - first + 1u) & ~1u;
}

bool WithinQuarterFrame(uint32_t w, uint32_t h, uint32_t frameWidth, uint32_t frameHeight)
{
    return w <= frameWidth / 4 && h <= frameHeight / 4;
}

bool PassesLibraryChecks(const SEyeBox& box, uint32_t frameWidth, uint32_t frameHeight)
{
    // This comes first because EvenedSize relies on ordered edges.
    if (box.right >= frameWidth || box.left > box.right || box.bottom >= frameHeight || box.top > box.bottom) {
        return false;
    }
    const uint32_t w = EvenedSize(box.left, box.right);
    const uint32_t h = EvenedSize(box.top, box.bottom);
    // The product is taken in 64 bits so that large sides cannot wrap below the minimum.
    if (static_cast<uint64_t>(w) * h < kMinEyeBoxArea) {
        return false;
    }
    for (int k = 0; k < kContourPointNum; ++k) {
        const uint32_t x = box.eyePositionX[k];
        const uint32_t y = box.eyePositionY[k];
        // For left 10 and right 21, w is 12 and x may reach 22.
        if (x < box.left || y < box.top || x > box.left + w || y > box.top + h) {
            return false;
        }
    }
    return true;
}

}  // namespace redeye_tool
