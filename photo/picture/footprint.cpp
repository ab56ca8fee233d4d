// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A picture's memory while it is processed, estimated from its header (footprint.h).
#include "photo/picture/footprint.h"

#include <algorithm>

#include "photo/base/frame_limits.h"
#include "photo/format/exif.h"
#include "photo/format/format.h"

namespace redeye_tool {

namespace {

// The peak per pixel, in sixteenths of a byte, was measured with
// /usr/bin/time on 10000 x 10000 pictures for each way; the estimate adds a
// quarter to it.
constexpr uint64_t kSixteenth = 16;
constexpr uint64_t kFrames = 3 * kSixteenth;       // the frame and its copy, 1.5 bytes a pixel each
constexpr uint64_t kFaceFinder = 4 * kSixteenth;   // its grey picture and the one with a border
constexpr uint64_t kJpegEncoder = 3 * kSixteenth;  // the coefficients that optimised Huffman tables need
// libheif decodes into its own planes and converts them to its own RGB
// picture, which is copied; its encoder holds the picture converted back and
// x265's or aom's frames. Measured on a 4032 x 3024 HEIC (above the
// process's 90 MB): 183 MB written as JPEG, 368 MB as HEIC or AVIF.
constexpr uint64_t kHeifDecoder = 4 * kSixteenth;
constexpr uint64_t kHeifEncoder = 14 * kSixteenth;
constexpr uint64_t kFileCopies = 3;                // the file, the output and the encoder's buffer
// One side-by-side page at a time (render.h), whatever the eyes: the page, and
// its PNG while it grows (a vector that doubles holds up to twice the file).
constexpr uint64_t kSideBySidePage = 3 * kSideBySidePageBytes;

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(const std::string& path, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry)
{
    return ReadPictureHeader(InputFormat(path, bytes), bytes, geometry);
}

std::optional<PictureHeader> ReadPictureHeader(std::optional<ImageFormat> format, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry)
{
    if (!format) {
        return std::nullopt;
    }
    const FileFormat& file = FileFormatOf(*format);
    std::optional<PictureHeader> header = file.readHeader(bytes, geometry);
    if (header && (header->width == 0 || header->height == 0 || header->width > kMaxFrameSide ||
                   header->height > kMaxFrameSide)) {
        return std::nullopt;
    }
    if (header) {
        header->turned = file.orientationTag(bytes) != kOrientationUpright;
    }
    return header;
}

uint64_t EstimateFootprint(const std::optional<PictureHeader>& header, size_t fileBytes, const PictureUse& use)
{
    const uint64_t file = kFileCopies * static_cast<uint64_t>(fileBytes);
    if (!header) {
        return file;
    }
    const uint64_t rgb = static_cast<uint64_t>(header->channels) * kSixteenth;
    const bool written = use.writes;
    const ImageFormat output = use.output.value_or(header->format);
    // A turned picture is also copied upright: a frame for the face finder, both halves of the
    // side-by-side picture, and the picture written in another format.
    const bool turned = header->turned;
    const uint64_t finder = use.detect ? kFaceFinder + (turned ? kFrames / 2 : 0) : 0;
    const uint64_t uprightHalves = turned && use.sideBySide ? 2 * rgb : 0;
    const uint64_t uprightOutput = turned && written && output != header->format ? rgb : 0;
    // The library corrects the frame upright: that frame and its copy beside the stored ones, released
    // before the outputs are made.
    const uint64_t uprightFrames = turned && written ? kFrames : 0;
    uint64_t peak = 0;  // sixteenths of a byte a pixel
    if (header->format == ImageFormat::Nv12) {
        // The file becomes the frame; a picture is made from it for a PNG or JPEG output and the side-by-side.
        const bool picture = written && (output != ImageFormat::Nv12 || use.sideBySide);
        const uint64_t after = picture ? 3 * kSixteenth + (output == ImageFormat::Jpeg ? kJpegEncoder : 0) +
                                             (use.sideBySide ? 3 * kSixteenth : 0)
                                       : 0;
        peak = kFrames + std::max({finder, uprightFrames, after});
    } else if (header->format == ImageFormat::Jpeg && use.reading == JpegReading::Blocks) {
        // The components, the frames, then the changed components with the coefficients of the
        // rewrite, or both files decoded for the side-by-side.
        const uint64_t planes = static_cast<uint64_t>(header->samplesSixteenths);
        const uint64_t rewrite = 3 * planes;
        const uint64_t sideBySide = use.sideBySide ? 6 * kSixteenth + uprightHalves : 0;
        peak = planes + kFrames + std::max({finder, uprightFrames, rewrite, sideBySide});
    } else {
        // Decoding holds the codec's rows beside the picture; then the picture, the frames and
        // the face finder's images or the corrected picture with its encoder's share.
        // A JPEG's components are decoded too, after its pixels, for the frame.
        const bool heifOutput = output == ImageFormat::Heic || output == ImageFormat::Avif;
        const uint64_t encoder = output == ImageFormat::Jpeg ? kJpegEncoder
                                 : heifOutput                ? kHeifEncoder + rgb
                                                             : (header->channels == 4 ? rgb : 0);
        const uint64_t after = written ? rgb + encoder + std::max(uprightHalves, uprightOutput) : 0;
        const uint64_t planes =
            header->format == ImageFormat::Jpeg ? static_cast<uint64_t>(header->samplesSixteenths) + kFrames / 2 : 0;
        const bool heifInput = header->format == ImageFormat::Heic || header->format == ImageFormat::Avif;
        const uint64_t decoding = heifInput ? 2 * rgb + kHeifDecoder : 2 * rgb;
        peak = std::max({decoding, rgb + planes, rgb + kFrames + std::max({finder, uprightFrames, after})}) +
               static_cast<uint64_t>(header->storedSixteenths);
    }
    // A progressive JPEG's coefficients are read once into a sequential copy (jpeg_sequential.h), which
    // the decodes and the rewrite read: coded alike, about the file's size.
    const uint64_t sequentialCopy = header->format == ImageFormat::Jpeg ? static_cast<uint64_t>(fileBytes) : 0;
    const uint64_t pixels = static_cast<uint64_t>(header->width) * header->height;
    return pixels * peak * 5 / (4 * kSixteenth) + file + sequentialCopy +
           (use.sideBySide && written ? kSideBySidePage : 0);
}

}  // namespace redeye_tool
