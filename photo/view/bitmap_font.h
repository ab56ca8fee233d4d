// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A small built-in bitmap font (5 x 7 pixels a character) for the labels of
// the side-by-side picture: digits, lower-case letters and a few signs.
#ifndef REDEYE_PHOTO_VIEW_BITMAP_FONT_H
#define REDEYE_PHOTO_VIEW_BITMAP_FONT_H

#include <string>

#include "photo/format/image_io.h"

namespace redeye_tool {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;  // one blank column between characters

// The width of text drawn at scale (each font pixel scale x scale canvas pixels).
int TextWidth(const std::string& text, int scale);

// Draws text with its top-left corner at (x, y), clipped to the canvas. Upper
// case is drawn as lower case; a character the font lacks is drawn as a box.
void DrawText(RgbImage& canvas, int x, int y, const std::string& text, int scale, const uint8_t* colour);

}  // namespace redeye_tool

#endif
