// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// PNG files read and written back as they were stored: the pixels at their own
// bit depth and colour type, the palette, interlacing, and every chunk in its
// place. The library works on an 8-bit view of the picture; only the pixels
// whose corrected colour differs from that view are written back, at the
// file's own depth, so every other pixel keeps its stored samples exactly.
#ifndef REDEYE_PHOTO_FORMAT_PNG_IO_H
#define REDEYE_PHOTO_FORMAT_PNG_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "photo/format/image_io.h"
#include "photo/format/nv12.h"
#include "photo/format/picture_metadata.h"

namespace redeye_tool {

// The colour types of the PNG format, with its numbers.
enum class PngColour : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// How a PNG stores a pixel.
struct PngLayout {
    PngColour colour = PngColour::Rgb;
    int bitDepth = 8;  // 1, 2, 4, 8 or 16 bits a sample

    int Channels() const;
    bool operator==(const PngLayout& other) const { return colour == other.colour && bitDepth == other.bitDepth; }
    bool operator!=(const PngLayout& other) const { return !(*this == other); }
};

// One chunk of the file: its four letters, and where it lies (the length field
// at offset, then the type, length bytes of data and the CRC).
struct PngChunk {
    std::string type;
    size_t offset = 0;
    uint32_t length = 0;

    size_t DataOffset() const { return offset + 8; }
    size_t End() const { return offset + 12 + length; }
};

struct PaletteEntry {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;  // from tRNS; 255 past its end
};

// A PNG as stored. The chunks run from IHDR to IEND in file order; any bytes
// after IEND are kept as they are.
struct PngFile {
    std::vector<uint8_t> bytes;  // the file itself
    std::vector<PngChunk> chunks;
    uint32_t width = 0;
    uint32_t height = 0;
    PngLayout layout;
    bool interlaced = false;  // Adam7
    std::vector<PaletteEntry> palette;
    uint32_t indexEnd = 0;   // palette files: one past the largest index a pixel holds (may exceed the palette)
    bool hasKey = false;     // grey and RGB files: tRNS names one transparent colour
    uint16_t key[3] = {};    // that colour's samples (grey: key[0] only)
    // Rows of width * Channels() samples without gaps: one byte a sample up to
    // 8 bits (values as stored, not scaled), two bytes (big-endian) at 16.
    // Empty for 8-bit RGB, whose samples are the picture's rgb.
    std::vector<uint8_t> samples;
};

struct DecodedPng {
    PngFile file;
    // The 8-bit view the library is given: palette colours expanded, grey made
    // RGB, fewer than 8 bits scaled up, 16 bits scaled down to the nearest
    // (libpng's png_set_scale_16), transparency (an alpha channel or tRNS) as alpha.
    RgbImage picture;
};

// Throws ToolError with the byte position and libpng's reason, as DecodePng does.
DecodedPng ReadPng(std::vector<uint8_t> bytes);

// The file with the changed pixels (ChangedPixels, nv12.h) written in; picture
// is the view ReadPng gave with it. No change (or only changes of fully transparent pixels, which
// keep their stored samples): the file itself, byte for byte. notes gets a
// line for each thing a reader should know: a palette that grew, a colour type
// or bit depth that had to change, chunks that could not be kept.
// A new file from the pixels (EncodePng, image_io.h) with the metadata of a
// picture of another format in its chunks (metadata.h): iCCP, eXIf, iTXt
// for XMP, tEXt or iTXt for texts, pHYs; report says what went in and what not.
std::vector<uint8_t> EncodePng(const RgbImage& image, const PictureMetadata& metadata, CarryReport& report);

std::vector<uint8_t> CorrectedPng(const PngFile& file, const RgbImage& picture, std::vector<PixelChange> changes,
                                  std::vector<std::string>& notes);

}  // namespace redeye_tool

#endif
