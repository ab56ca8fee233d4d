// What a picture says about itself beyond its pixels (colour profile, EXIF,
// XMP, texts, pixel density), gathered from a JPEG's markers or a PNG's
// chunks and carried into a file of the other format wherever it can hold it.
// A picture written in another format is written upright, so its carried EXIF
// says orientation 1; its thumbnail, which shows the picture before the
// correction, is left out.
#ifndef REDEYE_PHOTO_FORMAT_METADATA_H
#define REDEYE_PHOTO_FORMAT_METADATA_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/image_io.h"
#include "photo/format/png_io.h"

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

// From a decoded JPEG's markers (image_io.h).
PictureMetadata MetadataOfJpeg(const JpegInfo& info);
// From a PNG's chunks, as stored (png_io.h).
PictureMetadata MetadataOfPng(const PngFile& file);

// What went into a file of another format, and what could not: lines of the
// report ("ICC profile (iCCP)", "IPTC (APP13)").
struct CarryReport {
    std::vector<std::string> carried;
    std::vector<std::string> notCarried;
};

// The markers, profile and density of a JPEG encoded from a picture of
// another format (EncodeJpeg keeps them).
JpegInfo JpegInfoCarrying(const PictureMetadata& metadata, CarryReport& report);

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
