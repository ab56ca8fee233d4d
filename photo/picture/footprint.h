// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// How much memory a picture takes while it is processed, estimated from its
// header before anything is decoded (see memory_budget.h).
#ifndef REDEYE_PHOTO_PICTURE_FOOTPRINT_H
#define REDEYE_PHOTO_PICTURE_FOOTPRINT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photo/format/format.h"
#include "photo/format/image_io.h"
#include "photo/format/nv12.h"
#include "photo/picture/picture_load.h"

namespace redeye_tool {

// The side-by-side pages (render.h) are bounded so that the estimate can count one.
// The widest side-by-side picture: a screen's width.
constexpr int kMaxSideBySideWidth = 1920;
// The highest page: the overview (at most kMaxOverviewHeight high) and the
// rows of eye cells that fit below it; a further page holds the next rows.
constexpr int kMaxOverviewHeight = 1200;
constexpr int kMaxSideBySideHeight = 2 * kMaxOverviewHeight + 32;
// The most one page takes, in bytes: what the memory estimate counts for the
// side-by-side beside the pictures it shows.
constexpr uint64_t kSideBySidePageBytes = uint64_t{kMaxSideBySideWidth} * kMaxSideBySideHeight * 3;

// The header as the input's format reads it (format.h: a PNG's IHDR, a
// JPEG's frame header, a raw frame's geometry) and whether its orientation
// turns it. Nothing when the header cannot be read or gives a side above
// kMaxFrameSide: the decoder then says why, without more memory than the file.
std::optional<PictureHeader> ReadPictureHeader(std::optional<ImageFormat> format, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry);
// The same, the format found from the path and the bytes (InputFormat, format.h).
std::optional<PictureHeader> ReadPictureHeader(const std::string& path, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry);

// What is done with the picture.
struct PictureUse {
    JpegReading reading = JpegReading::Pixels;
    bool writes = true;                 // false: only its eyes are found (redeye detect)
    std::optional<ImageFormat> output;  // none: the picture's own format
    bool detect = false;
    bool sideBySide = false;
};

// Bytes at the peak of the picture's processing: the file, the decoded
// picture (and a PNG's samples as stored), the library's frame and its copy, the face finder's images, the
// corrected picture and what its encoder holds, with a margin, a JPEG's
// sequential copy (jpeg_sequential.h), and one
// side-by-side page (render.h) however many eyes the picture has. Without a
// header, the file's bytes a few times over.
uint64_t EstimateFootprint(const std::optional<PictureHeader>& header, size_t fileBytes, const PictureUse& use);

}  // namespace redeye_tool

#endif
