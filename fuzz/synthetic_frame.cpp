// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "synthetic_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes samples by plain offset arithmetic with no bounds check, so callers clip coordinates to
// the frame first. Luma and chroma rows share one pitch.
struct Nv12Writer {
    unsigned char* pFrame;
    uint64_t pitch;
    uint64_t chromaBase;

    void Luma(uint64_t x, uint64_t y, unsigned char v) { pFrame[y * pitch + x] = v; }
    // Pair of the block whose top-left pixel is (x, y), both even.
    void Chroma(uint64_t x, uint64_t y, unsigned char cb, unsigned char cr)
    {
        unsigned char* p = pFrame + chromaBase + (y / 2) * pitch + x;
        p[0] = cb;
        p[1] = cr;
    }
};

}  // namespace

void DrawEyesIntoFrame(unsigned char* pFrame, uint32_t width, uint32_t height, int32_t pitch,
                       const std::vector<SyntheticEye>& eyes)
{
    if (width == 0 || height == 0 || pitch <= 0) {
        return;
    }
    const uint64_t nPitch = static_cast<uint64_t>(pitch);
    // Width 100, pitch 128 and height 10 put chroma at byte 1000, not at 1280.
    Nv12Writer out = {pFrame, nPitch, std::min<uint64_t>(width, nPitch) * height};

    // A face without eyes gives one skin colour, taken through the same conversion as the patches
    // so that both match.
    RgbImage skinRgb(2, 2);
    DrawFace(skinRgb, {});
    Nv12Frame skin(2, 2);
    RgbToNv12(skinRgb, skin);
    for (uint64_t y = 0; y < height; ++y) {
        std::memset(pFrame + y * out.pitch, skin.Y(0, 0), width);
    }
    for (uint64_t y = 0; y < height; y += 2) {
        for (uint64_t x = 0; x < width; x += 2) {
            out.Chroma(x, y, skin.Cb(0, 0), skin.Cr(0, 0));
        }
    }

    // Last eye first, so that where boxes overlap the earlier eye wins, as in DrawFace.
    for (auto it = eyes.rbegin(); it != eyes.rend(); ++it) {
        const SEyeBox box = EyeBoxFor(*it);
        // Rounding down to even lines up the patch's 2 x 2 chroma blocks with the frame's: left
        // 101 starts at 100, and a negative edge at 0.
        const int64_t x0 = std::max<int64_t>(static_cast<int32_t>(box.left), 0) & ~int64_t{1};
        const int64_t y0 = std::max<int64_t>(static_cast<int32_t>(box.top), 0) & ~int64_t{1};
        const int64_t x1 = std::min<int64_t>(static_cast<int32_t>(box.right), int64_t{width} - 1);
        const int64_t y1 = std::min<int64_t>(static_cast<int32_t>(box.bottom), int64_t{height} - 1);
        // A box wholly outside the frame leaves nothing to draw.
        if (x0 > x1 || y0 > y1) {
            continue;
        }
        // Both edges are inclusive, so 100 to 140 is 41 pixels.
        const int w = static_cast<int>(x1 - x0 + 1);
        const int h = static_cast<int>(y1 - y0 + 1);
        SyntheticEye local = *it;
        // Moves the eye into patch coordinates, so that it lands where it would in the full frame.
        local.centerX -= static_cast<int>(x0);
        local.centerY -= static_cast<int>(y0);
        RgbImage rgb(w, h);
        DrawFace(rgb, {local});
        Nv12Frame patch(w, h);
        RgbToNv12(rgb, patch);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                out.Luma(static_cast<uint64_t>(x0 + x), static_cast<uint64_t>(y0 + y), patch.Y(x, y));
                // One chroma pair serves four pixels. Since x0 and y0 are even, even patch
                // coordinates are even in the frame too.
                if ((x & 1) == 0 && (y & 1) == 0) {
                    out.Chroma(static_cast<uint64_t>(x0 + x), static_cast<uint64_t>(y0 + y), patch.Cb(x, y),
                               patch.Cr(x, y));
                }
            }
        }
    }
}
