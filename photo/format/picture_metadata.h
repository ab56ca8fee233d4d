// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What a picture says about itself beyond its pixels, as the formats hold it
// for one another (metadata.h gathers and carries it): the colour profile,
// EXIF, XMP, texts and pixel density, and what a new file took of them.
#ifndef REDEYE_PHOTO_FORMAT_PICTURE_METADATA_H
#define REDEYE_PHOTO_FORMAT_PICTURE_METADATA_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/image_io.h"

namespace redeye_tool {

// The XMP packet's place: an APP1 segment after this name (with its zero
// byte), an iTXt chunk of this keyword.
constexpr char kXmpJpegName[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kXmpPngKeyword[] = "XML:com.adobe.xmp";
// JPEG COM text <-> a PNG text of this keyword.
constexpr char kCommentKeyword[] = "Comment";

struct PictureMetadata {
    std::vector<uint8_t> icc;  // the colour profile's bytes; empty: none
    std::string iccName;       // a PNG's name for it
    std::vector<uint8_t> exif;  // the EXIF block (a TIFF structure), orientation set upright
    bool exifThumbnailDropped = false;
    std::string xmp;  // the XMP packet
    std::optional<PixelDensity> density;
    struct Text {
        std::string keyword;
        std::string text;  // UTF-8; a JPEG comment's bytes as they are
    };
    std::vector<Text> texts;
    // What the input holds that no file of another format can: "IPTC (APP13)", "gAMA", ...
    std::vector<std::string> unknown;
};

// What went into a file of another format, and what could not: lines of the
// report ("ICC profile (iCCP)", "IPTC (APP13)").
struct CarryReport {
    std::vector<std::string> carried;
    std::vector<std::string> notCarried;
};

// pHYs counts per metre, JFIF per inch or centimetre: each rounded to the
// nearest (300 dpi is 11811 a metre and back); a shape alone stays one.
PixelDensity PerInch(const PixelDensity& density);
PixelDensity PerMetre(const PixelDensity& density);
// "density 300 dpi", "density 11811 pixels a metre", "pixel shape 2:1".
std::string DensityText(const PixelDensity& density);

// Everything metadata holds, named: what a raw NV12 frame, which holds none of it, leaves out.
std::vector<std::string> MetadataNames(const PictureMetadata& metadata);

// Latin-1 (tEXt, zTXt) as UTF-8.
std::string Latin1ToUtf8(const std::string& latin1);
bool IsUtf8(const std::string& text);

}  // namespace redeye_tool

#endif
