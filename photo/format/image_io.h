// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// RGB pictures and their PNG and JPEG files, decoded and encoded in memory.
#ifndef REDEYE_PHOTO_FORMAT_IMAGE_IO_H
#define REDEYE_PHOTO_FORMAT_IMAGE_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace redeye_tool {

enum class ImageFormat { Png, Jpeg, Nv12, Heic, Avif };

// .png, .jpg/.jpeg, .nv12/.yuv, .heic/.heif, .avif (any case); nothing for other names.
std::optional<ImageFormat> FormatFromExtension(const std::string& path);
const char* FormatName(ImageFormat format);

// How many pixels a unit of length holds across (x) and down (y), as JFIF's
// density and PNG's pHYs give it; Unit::None gives the pixels' shape alone.
struct PixelDensity {
    enum class Unit { None, Inch, Centimetre, Metre };
    Unit unit = Unit::None;
    uint32_t x = 1;
    uint32_t y = 1;
};

// What a decoded JPEG keeps for its re-encoding.
struct JpegInfo {
    bool grayscale = false;
    // Sampling factors of Y, Cb, Cr (4:2:0 is Y 2 x 2, Cb and Cr 1 x 1).
    int sampH[3] = {2, 1, 1};
    int sampV[3] = {2, 1, 1};
    unsigned restartInterval = 0;  // MCUs between restart markers; 0: none
    bool progressive = false;
    bool arithmetic = false;  // arithmetic instead of Huffman coding
    // APPn and COM markers (EXIF, ICC profile, ...), written back unchanged.
    struct Marker {
        int code;
        std::vector<uint8_t> data;
    };
    std::vector<Marker> markers;
    // The JFIF marker's density (none when the file has no JFIF marker), written
    // into the encoder's JFIF marker (Unit::None, Inch or Centimetre only).
    std::optional<PixelDensity> density;
    // A colour profile to write as APP2 ICC_PROFILE chunks (libjpeg's
    // jpeg_write_icc_profile); a decoded file's own chunks are among its markers.
    std::vector<uint8_t> iccProfile;
};

struct RgbImage {
    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}

    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;    // R, G, B a pixel, rows without gaps
    std::vector<uint8_t> alpha;  // empty, or one byte a pixel (from a PNG with transparency)
    std::optional<JpegInfo> jpeg;

    uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool LooksLikePng(const std::vector<uint8_t>& data);
bool LooksLikeJpeg(const std::vector<uint8_t>& data);

// Decoders throw ToolError with the byte position and the codec's reason
// ("byte 812: ..."); the caller adds the file name. A truncated or corrupt
// file is an error, never a partly grey picture.
// PNG (png_io.cpp, which also reads and rewrites a PNG as stored): palette,
// grey and 16-bit files are expanded to 8-bit RGB; transparency goes to alpha.
// 8-bit RGB(A) pixels come back unchanged.
RgbImage DecodePng(const std::vector<uint8_t>& data);
// How hard deflate works: libpng's default level and filter choice for the
// user's pictures; for pictures only looked at (the side-by-side review),
// zlib's fastest level with every row filtered against the one above, which
// writes them six times faster for a file about a sixth larger.
enum class PngCompression { Default, Fast };
// A new file from the pixels alone: 8-bit RGB, or RGBA when the image has alpha.
std::vector<uint8_t> EncodePng(const RgbImage& image, PngCompression compression = PngCompression::Default);

// Greyscale and YCbCr files; CMYK is refused.
RgbImage DecodeJpeg(const std::vector<uint8_t>& data, std::vector<std::string>* warnings = nullptr);

// What DecodeJpeg gives as the picture's jpeg, from the header alone.
// Throws ToolError for a header libjpeg cannot read.
JpegInfo ReadJpegInfo(const std::vector<uint8_t>& data);
// Quality 1..100. Keeps image.jpeg's colour space, sampling, restart interval,
// progressive or arithmetic coding and markers when present, else 4:2:0 YCbCr.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);

}  // namespace redeye_tool

#endif
