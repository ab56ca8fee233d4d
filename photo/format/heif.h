// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// HEIC and AVIF pictures (HEIF files) through libheif: told apart by their
// file-type box, their header read without decoding, the primary picture
// decoded upright with its metadata, and a corrected picture encoded anew.
//
// A HEIF file turns its picture with transform properties (rotation and
// mirroring) that the decoder applies: the decoded picture is upright, and the
// orientation in its EXIF, which only repeats them, is not applied again.
#ifndef REDEYE_PHOTO_FORMAT_HEIF_H
#define REDEYE_PHOTO_FORMAT_HEIF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/image_io.h"
#include "photo/format/metadata.h"

namespace redeye_tool {

// HEIC (HEVC-coded) or AVIF (AV1-coded), from the brands of the file-type
// box; nothing for any other file. Needs no libheif.
std::optional<ImageFormat> HeifFormatOf(const std::vector<uint8_t>& data);
bool LooksLikeHeif(const std::vector<uint8_t>& data);

// Whether this build reads and writes HEIF files (REDEYE_WITH_HEIF); the
// functions below throw ToolError saying "HEIF support not built" when not.
bool HeifSupported();
constexpr char kHeifNotBuilt[] = "HEIF support not built (configure with libheif, Debian: libheif-dev)";

// The primary picture's size as shown (after its transforms) and whether it
// has alpha, from the file's boxes alone; nothing when they do not parse.
struct HeifHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
};
std::optional<HeifHeader> ReadHeifHeader(const std::vector<uint8_t>& data);

// A metadata item of the primary picture other than EXIF and XMP, kept as stored.
struct HeifItem {
    std::string type;         // "iptc", "mime", ...
    std::string contentType;  // a "mime" item's type
    std::vector<uint8_t> data;
};

// How the coded samples turn into colours: the file's nclx colour property.
struct HeifNclx {
    uint16_t primaries = 2;  // 2: unspecified
    uint16_t transfer = 2;
    uint16_t matrix = 6;     // BT.601
    bool fullRange = true;
};

// What a decoded HEIF file says beside its pixels.
struct HeifInfo {
    ImageFormat format = ImageFormat::Heic;
    std::vector<uint8_t> exif;  // the TIFF structure, as stored (its orientation only repeats the transforms)
    std::string xmp;
    std::vector<uint8_t> icc;
    std::vector<HeifItem> items;
    int thumbnails = 0;      // thumbnail pictures of the primary picture
    int depthImages = 0;     // depth maps, and other auxiliary pictures (alpha excluded)
    int auxiliaryImages = 0;
    int otherImages = 0;     // top-level pictures besides the primary one (a burst, ...)
    int bitDepth = 8;        // of the luma samples as stored
    std::optional<HeifNclx> nclx;
    // The file itself, kept by LoadPicture for rewriting only its changed tiles (heif_grid.h).
    std::vector<uint8_t> file;
};

struct HeifPicture {
    RgbImage picture;  // upright, 8-bit RGB (alpha when the file has it)
    HeifInfo info;
};

// Throws ToolError with libheif's reason; a picture with a side above
// kMaxFrameSide is refused before it is decoded.
HeifPicture DecodeHeif(const std::vector<uint8_t>& data);

// What a HEIF file carries beyond its pixels, as the other formats take it
// (metadata.h): the EXIF set upright (orientation 1, no EXIF thumbnail), and
// the items no other format holds named as left out.
PictureMetadata MetadataOfHeif(const HeifInfo& info);

// How a picture is written as HEIF.
struct HeifWriting {
    ImageFormat format = ImageFormat::Heic;  // Heic or Avif
    int quality = 90;                        // libheif's lossy quality, 1..100
    std::vector<uint8_t> exif;               // a TIFF structure; empty: none
    std::string xmp;
    std::vector<uint8_t> icc;
    std::vector<HeifItem> items;
    std::optional<HeifNclx> nclx;  // none: libheif's own
    // A thumbnail of the written picture, kHeifThumbnailSide across at most (none for a smaller picture).
    bool thumbnail = false;
};
constexpr int kHeifThumbnailSide = 320;
// The quality a HEIF output gets when --quality is not given: a HEIF file
// does not store the quality it was encoded at.
constexpr int kDefaultHeifQuality = 90;

// A HEIF file of the picture (upright, no transforms). Throws ToolError.
std::vector<uint8_t> EncodeHeif(const RgbImage& picture, const HeifWriting& writing);

}  // namespace redeye_tool

#endif
