// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "support/frame.h"

// Sizes and fills NV12 buffers and builds eye boxes for tests. A pitch of 0 stands for the width;
// 64 x 48 with pitch 80 takes 3072 + 24 * 80 + 2 = 4994 bytes.
Nv12Frame::Nv12Frame(int w, int h, int p) : width(w), height(h), pitch(p == 0 ? w : p)
{
    // The chroma plane starts at width * height and has (height + 1) / 2 rows of pitch bytes.
    bytes.assign(static_cast<size_t>(width) * height + static_cast<size_t>((height + 1) / 2) * pitch + 2, 0);
}

void Nv12Frame::FillPattern(uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is kept because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(state >> 24);
    }
}

SEyeBox MakeEyeBox(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    SEyeBox box = {};
    box.left = left;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    const uint32_t w = right - left;
    const uint32_t h = bottom - top;
    // For the box (10, 20) to (21, 29) the points are (10,24), (13,20), (17,20), (21,24), (17,29),
    // (13,29).
    const uint32_t xs[6] = {left, left + w / 3, left + 2 * w / 3, right, left + 2 * w / 3, left + w / 3};
    const uint32_t ys[6] = {top + h / 2, top, top, top + h / 2, bottom, bottom};
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = xs[k];
        box.eyePositionY[k] = ys[k];
    }
    return box;
}
