// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The format of one input, decided once for the whole of its processing, and
// what each format does with a file: tell it by its first bytes (a raw NV12
// frame by its name), read its header (the size and orientation the memory
// estimate uses) and decode it to the picture as stored. One table holds one
// entry a format (FileFormatOf); the steps that depend on the format look it
// up there instead of branching over formats.
#ifndef REDEYE_PHOTO_FORMAT_FORMAT_H
#define REDEYE_PHOTO_FORMAT_FORMAT_H

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "photo/format/heif.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/nv12.h"
#include "photo/format/picture_metadata.h"
#include "photo/format/png_io.h"

namespace redeye_tool {

// Whether the input is read as a raw NV12 frame: its extension is .nv12 or .yuv.
bool IsRawInput(const std::string& path);

// The input's format from its path and its first bytes (a PNG's signature, a
// JPEG's start marker, a HEIF file-type box's brands, heif.h); nothing for
// anything else.
std::optional<ImageFormat> InputFormat(const std::string& path, const std::vector<uint8_t>& head);

// What a picture's header says about its size in memory.
struct PictureHeader {
    ImageFormat format = ImageFormat::Png;
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;          // decoded: 4 when the picture may have alpha
    int samplesSixteenths = 48;  // JPEG: stored samples a pixel, in sixteenths (4:2:0: 24, greyscale: 16)
    int storedSixteenths = 0;    // PNG: its samples as stored, kept beside the 8-bit picture (none for 8-bit RGB)
    bool turned = false;         // an EXIF orientation other than upright (orientation.h)
};

// How a JPEG is read: decoded to pixels, or its components decoded raw for the
// block-exact rewrite (jpeg_blocks.h). PNG and NV12 inputs have one way only.
enum class JpegReading { Pixels, Blocks };

// A file decoded as it is stored: the decoded picture (the pixel way) or the
// JPEG's components and bytes (the block way), and the frame the library works
// on (a JPEG's, either way, from its own decoded components: Nv12FromPlanes).
struct StoredPicture {
    std::optional<RgbImage> photo;
    std::optional<JpegPlanes> planes;
    std::vector<uint8_t> jpegBytes;  // the block way: the datastream to rewrite (see jpeg_stream.h)
    // The block way, a progressive file: its coefficients as one sequential
    // scan (jpeg_sequential.h), which the rewrite and the side-by-side read
    // in place of the file's scans; empty: none.
    std::vector<uint8_t> jpegSequential;
    std::optional<PngFile> png;      // a PNG as stored, to rewrite (photo is its 8-bit view)
    std::optional<HeifInfo> heif;    // a HEIC or AVIF's metadata and file (photo is its picture, decoded upright)
    Nv12Frame frame;
    int width = 0;  // the picture's own size, as stored (an odd-width photo's frame is one column wider)
    int height = 0;
    ImageFormat format = ImageFormat::Png;
    // A JPEG's bytes after its end marker, kept in a JPEG output; and whether
    // the end marker was missing (and added for the decoders).
    std::vector<uint8_t> jpegTrailer;
    bool jpegEndMarkerAdded = false;
    std::optional<uint64_t> jpegTrailerFromMpf;  // see JpegFile

    // The block way's JPEG file as it was read.
    std::vector<uint8_t> OriginalJpeg() const;
};

// What a format's write-back is given.
struct WriteBackInput {
    const StoredPicture& stored;  // its frame: the corrected one
    const Nv12Frame& before;      // the frame before the correction
    // The corrected pixels to write, upright when the format is not the
    // input's; null where the file is written without them (the block way, a
    // PNG rewritten as stored, a raw frame).
    RgbImage* pWritten;
    const PictureMetadata& metadata;  // what an input of another format says about itself
    CarryReport& carry;               // what of it went into the file, and what not
    int quality;                      // of a JPEG encoded from pixels
    Requantising requantising;        // of the blocks a block-exact rewrite encodes anew (jpeg_blocks.h)
    const std::string& correctionNote;  // the note of the eyes corrected (correction_note.h); "": none
    std::ostringstream& report;         // lines about how the file was made
};

// One format's ways with a file.
struct FileFormat {
    ImageFormat format;
    // Whether a file's first bytes are of this format (a raw frame has none to tell it by: false).
    bool (*sniff)(const std::vector<uint8_t>& head);
    // The header's size facts (turned is left false: orientationTag tells it);
    // nothing when the header cannot be read. A raw frame's come from its geometry.
    std::optional<PictureHeader> (*readHeader)(const std::vector<uint8_t>& file,
                                               const std::optional<Nv12Geometry>& geometry);
    // The file's EXIF orientation tag; kOrientationUpright (exif.h) without one.
    int (*orientationTag)(const std::vector<uint8_t>& file);
    // The picture as stored. Throws ToolError (without the file name); codec
    // warnings are appended to warnings.
    StoredPicture (*decode)(std::vector<uint8_t> file, const std::optional<Nv12Geometry>& geometry,
                            JpegReading reading, std::vector<std::string>& warnings);
    // The corrected file in this format.
    std::vector<uint8_t> (*writeBack)(const WriteBackInput& in);
};

// The table's entry for format.
const FileFormat& FileFormatOf(ImageFormat format);

}  // namespace redeye_tool

#endif
