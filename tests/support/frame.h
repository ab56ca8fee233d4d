// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// NV12 frames for tests, addressed exactly as the library addresses them.
#ifndef REDEYE_TESTS_SUPPORT_FRAME_H
#define REDEYE_TESTS_SUPPORT_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interface/redeye_remove.h"

struct Nv12Frame {
    Nv12Frame(int width, int height, int pitch = 0);

    int width;
    int height;
    int pitch;
    std::vector<uint8_t> bytes;

    size_t LumaOffset(int x, int y) const { return static_cast<size_t>(y) * pitch + x; }
    size_t ChromaOffset(int x, int y) const
    {
        return static_cast<size_t>(width) * height + static_cast<size_t>(y / 2) * pitch + (x & ~1);
    }
    uint8_t& Y(int x, int y) { return bytes[LumaOffset(x, y)]; }
    uint8_t& Cb(int x, int y) { return bytes[ChromaOffset(x, y)]; }
    uint8_t& Cr(int x, int y) { return bytes[ChromaOffset(x, y) + 1]; }
    // Fills every byte with a position-dependent pattern.
    void FillPattern(uint32_t seed = 1);
};

// A box with its six contour points spread inside it (frame coordinates).
SEyeBox MakeEyeBox(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);

#endif
