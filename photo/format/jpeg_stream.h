// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The layout of a JPEG file's bytes, walked segment by segment without
// decoding: where the JPEG datastream ends (a motion photo stores its video
// after the end marker), whether only the final end marker is missing, and
// where the EXIF block lies.
#ifndef REDEYE_PHOTO_FORMAT_JPEG_STREAM_H
#define REDEYE_PHOTO_FORMAT_JPEG_STREAM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "photo/format/exif.h"

namespace redeye_tool {

struct JpegFile {
    // What the decoders read: the datastream up to its end marker, with one
    // added when only that is missing.
    std::vector<uint8_t> stream;
    std::vector<uint8_t> trailer;  // the bytes after the end marker, kept byte for byte
    bool endMarkerAdded = false;
    int scans = 0;  // the scans the walk met (all of them when it reached the end)
    // Where the trailer begins, counted from the start of the file's MPF index
    // (exif.h), whose offsets count from there; nothing without an index.
    std::optional<uint64_t> trailerFromMpf;
};

// Splits a JPEG file. The end marker is added only where nothing but it can be
// missing: a Huffman-coded file whose data ran out after a scan that completes
// every coefficient of every component (the decoder then still checks that the
// last scan's data is whole). A file the walk cannot follow is left to the
// decoder whole, which then reports what is wrong with it.
JpegFile SplitJpegFile(const std::vector<uint8_t>& data);

// The image size of the frame header (SOFn), read without decoding.
struct JpegSize {
    int width = 0;
    int height = 0;
};
std::optional<JpegSize> ReadJpegSize(const std::vector<uint8_t>& jpeg);

// Appends trailer (the bytes that followed a datastream) to jpeg, a
// datastream; an MPF index of jpeg that pointed into the trailer
// (trailerFromMpf) is made to point to the same bytes again, and gives the
// first picture jpeg's size. Returns how many of its offsets moved.
size_t AppendTrailer(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& trailer,
                     std::optional<uint64_t> trailerFromMpf);

// How many pictures besides the file's own an MPF index of the datastream
// lists (a camera's larger preview, a depth or gain map, ...).
size_t MpfFurtherPictures(const std::vector<uint8_t>& jpeg);

// The EXIF block (the TIFF data after "Exif\0\0") of the first APP1 segment
// that carries one, as an offset and size into jpeg.
std::optional<ByteSpan> FindJpegExif(const std::vector<uint8_t>& jpeg);

// jpeg with the EXIF block at exif (from FindJpegExif) replaced by tiff;
// nothing when the APP1 segment would exceed its 65533 bytes.
std::optional<std::vector<uint8_t>> WithExifBlock(const std::vector<uint8_t>& jpeg, const ByteSpan& exif,
                                                  const std::vector<uint8_t>& tiff);

}  // namespace redeye_tool

#endif
