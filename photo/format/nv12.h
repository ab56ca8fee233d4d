// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// NV12 frames addressed exactly as the library addresses them, their raw files,
// and the full-range BT.601 conversion between them and RGB pictures.
#ifndef REDEYE_PHOTO_FORMAT_NV12_H
#define REDEYE_PHOTO_FORMAT_NV12_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "photo/format/image_io.h"

namespace redeye_tool {

struct Nv12Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
};

// "WIDTHxHEIGHT" or "WIDTHxHEIGHT:PITCH" (the pitch defaults to the width), checked
// with CheckNv12Geometry. Throws UsageError.
Nv12Geometry ParseNv12Geometry(const std::string& text);

// Size in bytes of a raw NV12 file: the luma plane of width x height bytes, then
// (height + 1) / 2 chroma rows of pitch bytes. 64-bit, so nothing wraps.
uint64_t Nv12FileSize(uint32_t width, uint32_t height, uint32_t pitch);

// Throws UsageError unless every byte the library addresses lies inside a file of
// Nv12FileSize bytes: sides 1..10000, a pitch of at least the width rounded up to
// even (the last Cb/Cr pair of a row), and luma rows that end inside the file.
void CheckNv12Geometry(const Nv12Geometry& geometry);

struct Nv12Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;  // Nv12FileSize(width, height, pitch) bytes

    // Luma of (x, y) at y * pitch + x; the Cb/Cr plane from width * height, its
    // row j / 2 at base + (y / 2) * pitch + (x & ~1), Cr after Cb.
    size_t LumaOffset(uint32_t x, uint32_t y) const { return static_cast<size_t>(y) * pitch + x; }
    size_t ChromaOffset(uint32_t x, uint32_t y) const
    {
        return static_cast<size_t>(width) * height + static_cast<size_t>(y / 2) * pitch + (x & ~1u);
    }
};

// A zeroed frame of this geometry.
Nv12Frame MakeNv12Frame(const Nv12Geometry& geometry);
// Takes a raw file's bytes; throws ToolError when its size does not match.
Nv12Frame Nv12FromFile(std::vector<uint8_t> data, const Nv12Geometry& geometry);

// Full-range BT.601 (the JPEG convention), each value rounded and clamped to 0..255:
// Y = 0.299 R + 0.587 G + 0.114 B, Cb = 128 - 0.168736 R - 0.331264 G + 0.5 B,
// Cr = 128 + 0.5 R - 0.418688 G - 0.081312 B; and its inverse.
struct Ycc {
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
};
Ycc RgbToYcc(uint8_t r, uint8_t g, uint8_t b);
void YccToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* pRgb);

// The picture as a packed frame (pitch = width). Each 2 x 2 block takes the
// rounded mean of its pixels' Cb and Cr. An odd width is padded to even with a
// copy of the last column, whose pixels do not count in the chroma means.
Nv12Frame RgbToNv12(const RgbImage& image);
// The top-left width x height pixels of the frame, converted.
RgbImage Nv12ToRgb(const Nv12Frame& frame, int width, int height);
// A pixel of the picture and its corrected colour.
struct PixelChange {
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t rgb[3] = {};
};
// The pixels of image whose Y, Cb or Cr differ between before and after and
// whose colour converted back differs from their RGB bytes, in row order.
std::vector<PixelChange> ChangedPixels(const Nv12Frame& before, const Nv12Frame& after, const RgbImage& image);
// Gives the changed pixels their corrected colour; every other pixel keeps its RGB bytes.
void MergeChangedPixels(const Nv12Frame& before, const Nv12Frame& after, RgbImage& image);

}  // namespace redeye_tool

#endif
