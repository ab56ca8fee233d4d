// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The EXIF block of a picture: a TIFF structure (byte order mark, IFD0 with
// the Orientation tag, IFD1 with the thumbnail), read with bounds checks on
// every offset, for hostile files as much as for camera files. Nothing here
// allocates more than the block itself or trusts a count or an offset.
#ifndef REDEYE_PHOTO_FORMAT_EXIF_H
#define REDEYE_PHOTO_FORMAT_EXIF_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace redeye_tool {

constexpr int kOrientationUpright = 1;

// The Orientation tag (0x0112) of IFD0, 1..8; kOrientationUpright when the
// block has none, or a damaged one, or a value outside 1..8.
int ReadExifOrientation(const uint8_t* pTiff, size_t size);

// Sets IFD0's Orientation tag to upright (1) where the block has one; true
// when a byte changed. For a picture written upright in another format.
bool SetExifOrientationUpright(uint8_t* pTiff, size_t size);

// Swaps the Exif IFD's PixelXDimension and PixelYDimension (0xA002, 0xA003,
// each a single SHORT or LONG) where the block has both and each value fits
// the other's type; true when they were swapped. For a picture turned a
// quarter to be written upright.
bool SwapExifPixelDimensions(uint8_t* pTiff, size_t size);

// Unlinks IFD1 (the thumbnail's directory) from IFD0 and zeroes the thumbnail's
// bytes; true when there was one. For a picture whose thumbnail shows what it
// was before the correction.
bool DropExifThumbnail(uint8_t* pTiff, size_t size);

// Where IFD1's JPEG thumbnail lies in the block.
struct ExifThumbnail {
    size_t offset = 0;          // JPEGInterchangeFormat (0x0201): from the start of the block
    size_t length = 0;          // JPEGInterchangeFormatLength (0x0202)
    size_t lengthField = 0;     // where the length's 4-byte value is stored
    bool littleEndian = false;  // the block's byte order
};

// The thumbnail, when IFD1 names one that lies inside the block.
std::optional<ExifThumbnail> FindExifThumbnail(const uint8_t* pTiff, size_t size);

// The block with its thumbnail replaced by jpeg and the length tag updated,
// every other byte unchanged; no offset elsewhere changes, so the new
// thumbnail must fit where the old one was (it is then padded with zeros), or
// the old one must end the block (the block then grows or shrinks). Returns
// nothing and sets why when neither holds.
std::optional<std::vector<uint8_t>> ReplaceExifThumbnail(const std::vector<uint8_t>& tiff,
                                                         const ExifThumbnail& thumbnail,
                                                         const std::vector<uint8_t>& jpeg, std::string& why);

// The MP entries of an MPF index (the TIFF-structured block after "MPF\0" in
// a JPEG's APP2 segment, which lists the pictures a camera stores after the
// end marker): each picture's data offset, which counts from the block's
// start, is moved by delta where it is at least from (and stays within 32
// bits). Returns how many offsets moved.
size_t ShiftMpfOffsets(uint8_t* pBlock, size_t size, uint64_t from, int64_t delta);

// Sets the size the MPF index gives the first picture (the file's own
// datastream, from its start marker to its end marker) when the first entry
// is that picture (offset 0); true when the size changed.
bool SetMpfPrimarySize(uint8_t* pBlock, size_t size, uint32_t primarySize);

// How many pictures the MPF index lists, the first (the file itself) included.
size_t MpfPictureCount(const uint8_t* pBlock, size_t size);

// The data of a PNG file's eXIf chunk (a TIFF block), as an offset and size
// into the file; nothing when the file has none or its chunks are damaged.
struct ByteSpan {
    size_t offset = 0;
    size_t size = 0;
};
std::optional<ByteSpan> FindPngExif(const std::vector<uint8_t>& png);

}  // namespace redeye_tool

#endif
