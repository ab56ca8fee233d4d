// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Deterministic synthetic eyes for end-to-end tests: skin, an eye white, an
// iris, a pupil (red or dark) with an optional flash highlight, drawn in RGB
// and turned into NV12 with full-range BT.601 and 2 x 2 chroma averaging.
#ifndef REDEYE_TESTS_SUPPORT_SYNTHETIC_EYE_H
#define REDEYE_TESTS_SUPPORT_SYNTHETIC_EYE_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/frame.h"

struct SyntheticEye {
    int centerX;
    int centerY;
    int pupilRadius;     // pixels
    bool redPupil = true;
    bool flash = true;   // a small white highlight up-left of the centre
};

struct RgbImage {
    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {}
    int width;
    int height;
    std::vector<uint8_t> pixels;  // R, G, B
    uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Fills the image with skin and draws the eyes.
void DrawFace(RgbImage& image, const std::vector<SyntheticEye>& eyes);
// Full-range BT.601, chroma averaged over each 2 x 2 block.
void RgbToNv12(const RgbImage& image, Nv12Frame& frame);
// The eye box (about three pupil diameters wide) and six contour points on the
// eye outline, in frame pixels.
SEyeBox EyeBoxFor(const SyntheticEye& eye);

// Writes the frame as a binary PPM (full-range BT.601), for looking at results.
bool WriteNv12AsPpm(Nv12Frame& frame, const std::string& path);

#endif
